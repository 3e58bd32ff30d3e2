/*
 * Writes 32-bit ELF files from an ElfImage description through libelf, with every offset computed
 * here rather than by libelf. writeElf first plans the section table: the image's own sections,
 * then one ".segN" section per non-empty segment to hold its bytes, then .shstrtab. It then lays
 * these out after the headers, hands headers and data to libelf, and only after libelf has
 * finished writes the raw header patches and any truncation. The append and put helpers encode
 * integers in either byte order for the other builders. writeElf64 emits a bare 64-bit header, and
 * the remaining functions build ready-made image descriptions.
 */
#include "testing/ElfWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zqtest {

void appendU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

namespace {

// Emits the low `bytes` bytes of value, most significant first for big endian; e.g. 0x1234 with 2
// bytes gives 34 12 little, 12 34 big.
void appendN(std::vector<uint8_t>& out, uint64_t value, unsigned bytes, ByteOrder order) {
  for (unsigned i = 0; i < bytes; ++i) {
    unsigned shift = order == ByteOrder::Little ? 8 * i : 8 * (bytes - 1 - i);
    out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

// Align 0 and 1 both mean no alignment; e.g. 213 aligned to 4 gives 216.
uint32_t alignUp(uint32_t value, uint32_t align) {
  if (align <= 1) return value;
  return (value + align - 1) / align * align;
}

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string elfError(const char* what) {
  const char* msg = elf_errmsg(-1);
  return std::string(what) + ": " + (msg ? msg : "unknown libelf error");
}

// Writes `bytes` at `offset` of an open file; false on failure.
bool patchFile(int fd, off_t offset, const std::vector<uint8_t>& bytes) {
  // A short write counts as failure, the same as an error return.
  return pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}

// Entry sizes fixed by the ELF32 format for the file header, program header and section header.
constexpr uint32_t kEhdrSize = 52;
constexpr uint32_t kPhdrSize = 32;
constexpr uint32_t kShdrSize = 40;

}  // namespace

void appendU16(std::vector<uint8_t>& out, uint16_t value, ByteOrder order) { appendN(out, value, 2, order); }
void appendU32(std::vector<uint8_t>& out, uint32_t value, ByteOrder order) { appendN(out, value, 4, order); }
void appendU64(std::vector<uint8_t>& out, uint64_t value, ByteOrder order) { appendN(out, value, 8, order); }

// Bytes that would land past the end of out are dropped; the vector is never grown.
void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value, ByteOrder order) {
  std::vector<uint8_t> b;
  appendU32(b, value, order);
  for (size_t i = 0; i < 4 && offset + i < out.size(); ++i) out[offset + i] = b[i];
}

std::vector<uint8_t> wordBytes(const std::vector<uint32_t>& words, ByteOrder order) {
  std::vector<uint8_t> out;
  out.reserve(words.size() * 4);
  for (uint32_t w : words) appendU32(out, w, order);
  return out;
}

// Linear search returning the first section with that name, or nullptr; the pointer is invalidated
// if sections is resized.
Section* ElfImage::section(const std::string& name) {
  for (Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

const Section* ElfImage::section(const std::string& name) const {
  for (const Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

bool writeElf(const ElfImage& image, const std::string& path, std::string* error, ElfLayout* layoutOut) {
  if (elf_version(EV_CURRENT) == EV_NONE) {
    setError(error, elfError("elf_version"));
    return false;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    setError(error, "cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  bool ok = false;
  Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
  ElfLayout layout;
  // do/while(false) lets each failed step break straight to cleanup with ok still false.
  do {
    if (!elf) {
      setError(error, elfError("elf_begin"));
      break;
    }
    // The writer places everything itself (ELF_F_LAYOUT), so offsets and sizes
    // are exactly the ones computed here.
    elf_flagelf(elf, ELF_C_SET, ELF_F_LAYOUT);
    Elf32_Ehdr* eh = elf32_newehdr(elf);
    if (!eh) {
      setError(error, elfError("elf32_newehdr"));
      break;
    }
    eh->e_ident[EI_CLASS] = ELFCLASS32;
    eh->e_ident[EI_DATA] = image.order == ByteOrder::Little ? ELFDATA2LSB : ELFDATA2MSB;
    eh->e_ident[EI_VERSION] = EV_CURRENT;
    eh->e_ident[EI_OSABI] = ELFOSABI_NONE;
    eh->e_type = image.type;
    eh->e_machine = image.machine;
    eh->e_version = EV_CURRENT;
    eh->e_entry = image.entry;
    eh->e_flags = image.flags;
    eh->e_ehsize = kEhdrSize;

    const uint32_t nseg = static_cast<uint32_t>(image.segments.size());
    // Section table: index 0 null, then named sections, then segment bytes, then .shstrtab.
    std::vector<uint8_t> shstr{0};
    // Returns the name's offset in shstr; names are not deduplicated, and the leading NUL keeps
    // offset 0 as the empty name.
    auto addName = [&shstr](const std::string& name) {
      uint32_t off = static_cast<uint32_t>(shstr.size());
      shstr.insert(shstr.end(), name.begin(), name.end());
      shstr.push_back(0);
      return off;
    };
    struct Planned {
      uint32_t name;
      uint32_t type, flags, addr, align;
      const std::vector<uint8_t>* bytes;
      uint32_t offset;
    };
    std::vector<Planned> plan;
    for (const Section& s : image.sections)
      plan.push_back({addName(s.name), s.type, s.flags, s.addr, s.align, &s.bytes, 0});
    // Maps a segment to its plan entry; empty segments stay -1 and get no section.
    std::vector<int> segSection(nseg, -1);
    for (uint32_t i = 0; i < nseg; ++i) {
      const Segment& g = image.segments[i];
      if (g.bytes.empty()) continue;
      // Segment permissions become section flags, e.g. R|X gives ALLOC|EXECINSTR and R|W gives
      // ALLOC|WRITE.
      uint32_t flags = kShfAlloc;
      if (g.flags & kPfX) flags |= kShfExecinstr;
      if (g.flags & kPfW) flags |= kShfWrite;
      segSection[i] = static_cast<int>(plan.size());
      plan.push_back(
          {addName(".seg" + std::to_string(i)), kShtProgbits, flags, g.paddr, g.align, &g.bytes, 0});
    }
    uint32_t shstrName = addName(".shstrtab");
    // E.g. 2 image sections and 3 non-empty segments give plan size 5 and nsec 7.
    const uint32_t nsec = static_cast<uint32_t>(plan.size()) + 2;  // null + plan + .shstrtab

    // Offsets.
    uint32_t off = kEhdrSize;
    layout.phoff = nseg ? off : 0;
    off += nseg * kPhdrSize;
    off = alignUp(off, 4);
    uint32_t shoff = off;
    off += nsec * kShdrSize;
    uint32_t shstrOff = off;
    off += static_cast<uint32_t>(shstr.size());
    for (Planned& p : plan) {
      off = alignUp(off, p.align);
      p.offset = off;
      off += static_cast<uint32_t>(p.bytes->size());
    }
    eh->e_phoff = layout.phoff;
    eh->e_shoff = shoff;
    eh->e_phentsize = kPhdrSize;
    eh->e_shentsize = kShdrSize;

    bool failed = false;
    // The data descriptor points at the caller's bytes, so the image must stay alive until
    // elf_update; empty sections get no descriptor and size 0.
    auto addScn = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t align,
                      const std::vector<uint8_t>& bytes, uint32_t offset) -> Elf_Scn* {
      Elf_Scn* scn = elf_newscn(elf);
      if (!scn) return nullptr;
      if (!bytes.empty()) {
        Elf_Data* d = elf_newdata(scn);
        if (!d) return nullptr;
        d->d_buf = const_cast<uint8_t*>(bytes.data());
        d->d_size = bytes.size();
        d->d_type = ELF_T_BYTE;
        d->d_align = 1;
        d->d_off = 0;
        d->d_version = EV_CURRENT;
      }
      Elf32_Shdr* sh = elf32_getshdr(scn);
      if (!sh) return nullptr;
      sh->sh_name = name;
      sh->sh_type = type;
      sh->sh_flags = flags;
      sh->sh_addr = addr;
      sh->sh_offset = offset;
      sh->sh_size = static_cast<uint32_t>(bytes.size());
      sh->sh_addralign = align;
      return scn;
    };
    for (const Planned& p : plan) {
      if (!addScn(p.name, p.type, p.flags, p.addr, p.align, *p.bytes, p.offset)) {
        setError(error, elfError("section"));
        failed = true;
        break;
      }
    }
    if (failed) break;
    Elf_Scn* strScn = addScn(shstrName, SHT_STRTAB, 0, 0, 1, shstr, shstrOff);
    if (!strScn) {
      setError(error, elfError(".shstrtab"));
      break;
    }
    // .shstrtab was created last, so libelf gives it index nsec-1.
    eh->e_shstrndx = static_cast<Elf32_Half>(elf_ndxscn(strScn));

    if (nseg) {
      Elf32_Phdr* ph = elf32_newphdr(elf, nseg);
      if (!ph) {
        setError(error, elfError("elf32_newphdr"));
        break;
      }
      for (uint32_t i = 0; i < nseg; ++i) {
        const Segment& g = image.segments[i];
        // A segment without a section points at off, the end of all laid-out data; an explicit
        // g.offset only changes p_offset, not the recorded segmentOffsets entry.
        uint32_t at = segSection[i] >= 0 ? plan[segSection[i]].offset : off;
        // Without overrides, p_filesz is the byte count and p_memsz equals p_filesz.
        uint32_t filesz = g.fileSize ? *g.fileSize : static_cast<uint32_t>(g.bytes.size());
        ph[i].p_type = g.type;
        ph[i].p_offset = g.offset ? *g.offset : at;
        ph[i].p_vaddr = g.vaddr;
        ph[i].p_paddr = g.paddr;
        ph[i].p_filesz = filesz;
        ph[i].p_memsz = g.memSize ? *g.memSize : filesz;
        ph[i].p_flags = g.flags;
        ph[i].p_align = g.align;
        layout.segmentOffsets.push_back(at);
      }
      // Without the dirty flag libelf would not write the program header table that was filled in.
      elf_flagphdr(elf, ELF_C_SET, ELF_F_DIRTY);
    }
    // The first image.sections.size() plan entries are the image's sections in order, so their
    // offsets line up with image.sections.
    for (size_t i = 0; i < image.sections.size(); ++i) layout.sectionOffsets.push_back(plan[i].offset);

    if (elf_update(elf, ELF_C_WRITE) < 0) {
      setError(error, elfError("elf_update"));
      break;
    }
    ok = true;
  } while (false);
  // libelf is closed before the raw patches so its own write cannot overwrite them.
  if (elf) elf_end(elf);

  // Patches go straight into the file: 28 is e_phoff and 44 is e_phnum in an ELF32 header, then
  // optional truncation; fileSize is taken from the final file.
  if (ok) {
    std::vector<uint8_t> b;
    if (image.phoff) {
      appendU32(b, *image.phoff, image.order);
      ok = patchFile(fd, 28, b);
    }
    if (ok && image.phnum) {
      b.clear();
      appendU16(b, *image.phnum, image.order);
      ok = patchFile(fd, 44, b);
    }
    if (ok && image.truncateAt) ok = ftruncate(fd, static_cast<off_t>(*image.truncateAt)) == 0;
    if (!ok) setError(error, "cannot patch " + path + ": " + std::strerror(errno));
    struct stat st;
    if (ok && fstat(fd, &st) == 0) layout.fileSize = static_cast<uint64_t>(st.st_size);
  }
  // A close failure is reported only when nothing failed before, so the first error message is
  // kept.
  if (close(fd) != 0 && ok) {
    setError(error, "cannot close " + path + ": " + std::strerror(errno));
    ok = false;
  }
  // layoutOut is written only on success.
  if (ok && layoutOut) *layoutOut = layout;
  return ok;
}

// Produces only a 64-bit ELF header of type ET_EXEC, with no sections or segments.
bool writeElf64(const std::string& path, uint16_t machine, ByteOrder order, std::string* error) {
  if (elf_version(EV_CURRENT) == EV_NONE) {
    setError(error, elfError("elf_version"));
    return false;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    setError(error, "cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  bool ok = false;
  Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
  if (!elf) {
    setError(error, elfError("elf_begin"));
  } else if (Elf64_Ehdr* eh = elf64_newehdr(elf)) {
    eh->e_ident[EI_CLASS] = ELFCLASS64;
    eh->e_ident[EI_DATA] = order == ByteOrder::Little ? ELFDATA2LSB : ELFDATA2MSB;
    eh->e_ident[EI_VERSION] = EV_CURRENT;
    eh->e_type = ET_EXEC;
    eh->e_machine = machine;
    eh->e_version = EV_CURRENT;
    ok = elf_update(elf, ELF_C_WRITE) >= 0;
    if (!ok) setError(error, elfError("elf_update"));
  } else {
    setError(error, elfError("elf64_newehdr"));
  }
  if (elf) elf_end(elf);
  if (close(fd) != 0 && ok) {
    setError(error, "cannot close " + path + ": " + std::strerror(errno));
    ok = false;
  }
  return ok;
}

// Segments 0-3 are the four cell programs (R|X) in order, and segment 4 is data memory (R|W).
ElfImage q1Image(const std::array<std::vector<uint8_t>, 4>& cellPrograms,
                 const std::vector<uint8_t>& dataMemory, ByteOrder order) {
  ElfImage img;
  img.machine = kMachineQ1;
  img.order = order;
  for (const auto& prog : cellPrograms) {
    Segment s;
    s.flags = kPfR | kPfX;
    s.bytes = prog;
    img.segments.push_back(s);
  }
  Segment d;
  d.flags = kPfR | kPfW;
  d.bytes = dataMemory;
  img.segments.push_back(d);
  return img;
}

// An image with no sections or segments, only machine and byte order set.
ElfImage q2Image(ByteOrder order, uint16_t machine) {
  ElfImage img;
  img.machine = machine;
  img.order = order;
  return img;
}

// Identity-mapped PT_LOAD; with memSize unset, writeElf uses the file size as the memory size.
Segment loadSegment(uint32_t paddr, std::vector<uint8_t> bytes, std::optional<uint32_t> memSize) {
  Segment s;
  s.type = kPtLoad;
  s.paddr = paddr;
  s.vaddr = paddr;
  s.bytes = std::move(bytes);
  s.memSize = memSize;
  return s;
}

}  // namespace zqtest
