/*
 * Implements the paged byte image behind TMemoryImage and the TMemoryQ2 wrapper that loads a
 * program into it and fetches instructions. Pages are made on first touch, start with every byte
 * absent (0xFF, state 0), and take present zeros from any zero-filled range recorded earlier.
 * Fetched instruction words are kept decoded per page, and every write or placement over their
 * bytes drops them through Forget, which moves Generation. That count lets TMemoryQ2 trust its
 * lock-free FetchCopies until a kept word is dropped or the image is cleared. TMemoryQ2's methods
 * take MemoryImageLock; the TMemoryImage methods here never do and assume the caller holds it.
 */
#include "modelQ2/MemoryQ2.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "modelQ2/AllMemQ2.h"

namespace Q2 {

std::mutex MemoryImageLock;

// ---- TMemoryImage ----------------------------------------------------------

TMemoryImage::Page* const TMemoryImage::NoPages[TMemoryImage::kLeafSize] = {};

// Reached through PageFor only when FlatPage found nothing, so below 4 GiB the page is new; above
// it the map is searched on every access. Example: addr 0x12345678 gives page 0x12345, leaf 0x48,
// slot 0x345.
TMemoryImage::Page& TMemoryImage::MakePage(uint64_t addr) {
  const uint64_t index = addr >> kPageBits;
  std::unique_ptr<Page>& page = Pages[index];
  if (!page) {
    page.reset(new Page);
    // Pages at or above 4 GiB get no table entry and are reachable only through the map.
    if (index < kFlatPages) {
      std::unique_ptr<Page*[]>& leaf = Leaves[index >> kLeafBits];
      if (!leaf) {
        leaf.reset(new Page*[kLeafSize]());
        Table[index >> kLeafBits] = leaf.get();
      }
      leaf[index & (kLeafSize - 1)] = page.get();
    }
    std::memset(page->Value, 0xFF, kPageSize);
    std::memset(page->State, 0, kPageSize);
    page->Present = 0;
    // Bytes of zero-filled ranges become present zeros as the page appears.
    const uint64_t first = addr & ~(kPageSize - 1);
    const uint64_t last = first + kPageSize;
    for (const auto& r : ZeroRanges) {
      const uint64_t from = r.first > first ? r.first : first;
      const uint64_t to = r.second < last ? r.second : last;
      for (uint64_t a = from; a < to; ++a) {
        // Overlapping ranges count a byte as present once, because only a byte not yet present
        // raises the count.
        if (!(page->State[a - first] & 1u)) ++page->Present;
        page->Value[a - first] = 0;
        page->State[a - first] = 1u;
      }
    }
  }
  return *page;
}

// A linear search over every recorded range; it is consulted only where no page exists.
bool TMemoryImage::InZeroRange(uint64_t addr) const {
  for (const auto& r : ZeroRanges)
    if (addr >= r.first && addr < r.second) return true;
  return false;
}

void TMemoryImage::PlaceZeros(uint64_t addr, uint64_t count) {
  // An empty range returns before being recorded, so it never shows in ZeroRanges.
  if (count == 0) return;
  const uint64_t end = addr + count;
  // Pages that exist already take the zeros byte by byte (present bytes
  // keep their value); the rest of the range is kept as a range.
  for (auto it = Pages.lower_bound(addr >> kPageBits); it != Pages.end() && (it->first << kPageBits) < end;
       ++it) {
    const uint64_t first = it->first << kPageBits;
    const uint64_t from = addr > first ? addr : first;
    const uint64_t to = end < first + kPageSize ? end : first + kPageSize;
    // Every kept word over the range is dropped, even where its bytes are present and keep their
    // value.
    if (from < to && it->second->Words) Forget(*it->second, from - first, to - from);
    for (uint64_t a = from; a < to; ++a) {
      const uint64_t i = a - first;
      if (it->second->State[i] & 1u) continue;
      it->second->Value[i] = 0;
      it->second->State[i] = 1u;
      ++it->second->Present;
    }
  }
  // Recorded even where pages already cover it; Count skips those parts and MakePage uses the
  // rest.
  ZeroRanges.emplace_back(addr, end);
}

const TMemoryImage::Page* TMemoryImage::PageAt(uint64_t addr) const {
  const uint64_t index = addr >> kPageBits;
  // Below 4 GiB the table answers without a map search.
  if (index < kFlatPages) return FlatPage(addr);
  auto it = Pages.find(index);
  return it == Pages.end() ? nullptr : it->second.get();
}

bool TMemoryImage::Find(uint64_t addr, sMemory* out) const {
  const Page* page = PageAt(addr);
  const uint64_t i = addr & (kPageSize - 1);
  if (!page) {
    // A zero range with no page yet reads as a present zero without making the page, which this
    // const method could not do.
    if (!InZeroRange(addr)) return false;
    if (out) *out = sMemory{0, false};
    return true;
  }
  if (!(page->State[i] & 1u)) return false;
  if (out) *out = sMemory{page->Value[i], (page->State[i] & 2u) != 0};
  return true;
}

// Unlike Find, makes the page, so even a read of an absent byte allocates it and marks the byte
// present.
uint8_t TMemoryImage::Read(uint64_t addr, bool* absent) {
  Page& page = PageFor(addr);
  const uint64_t i = addr & (kPageSize - 1);
  const bool wasAbsent = !(page.State[i] & 1u);
  if (wasAbsent) {
    page.Value[i] = 0xFF;
    page.State[i] = 1u;
    ++page.Present;
  }
  if (absent) *absent = wasAbsent;
  return page.Value[i];
}

namespace {

// Copies a run of 1 to 8 bytes; the widths the data side uses are copied
// without a library call.
inline void CopyRun(uint8_t* to, const uint8_t* from, unsigned n) {
  switch (n) {
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    case 2: std::memcpy(to, from, 2); break;
    default: std::memcpy(to, from, n); break;
  }
}

}  // namespace

// *absent is written only when some byte was absent, and then must point somewhere; it is never
// set back to false.
void TMemoryImage::ReadRun(uint64_t addr, unsigned n, uint8_t* out, bool* absent) {
  Page& page = PageFor(addr);
  const uint64_t i0 = addr & (kPageSize - 1);
  // Fast path: the whole page is present, or the run's n state bytes are.
  if (page.Present == kPageSize || AllPresent(page.State + i0, n)) {
    CopyRun(out, page.Value + i0, n);
    return;
  }
  for (unsigned k = 0; k < n; ++k) {
    const uint64_t i = i0 + k;
    if (!(page.State[i] & 1u)) {
      page.Value[i] = 0xFF;
      page.State[i] = 1u;
      ++page.Present;
      *absent = true;
    }
    out[k] = page.Value[i];
  }
}

void TMemoryImage::Write(uint64_t addr, uint8_t value) {
  Page& page = PageFor(addr);
  const uint64_t i = addr & (kPageSize - 1);
  page.Value[i] = value;
  // Forget runs before the present flag is set; the breakpoint bit is kept because the state is
  // only ORed.
  if (page.Words) Forget(page, i, 1);
  if (!(page.State[i] & 1u)) {
    page.State[i] |= 1u;
    ++page.Present;
  }
}

void TMemoryImage::WriteRun(uint64_t addr, unsigned n, const uint8_t* bytes) {
  Page& page = PageFor(addr);
  const uint64_t i0 = addr & (kPageSize - 1);
  CopyRun(page.Value + i0, bytes, n);
  if (page.Words) Forget(page, i0, n);
  if (page.Present == kPageSize || AllPresent(page.State + i0, n)) return;
  for (unsigned k = 0; k < n; ++k) {
    const uint64_t i = i0 + k;
    if (!(page.State[i] & 1u)) {
      page.State[i] |= 1u;
      ++page.Present;
    }
  }
}

// Example: i = 8, n = 4 gives words 2 to 2; if word 1 holds an 8-byte instruction, its V word is
// word 2, so first becomes 1.
void TMemoryImage::Forget(Page& page, uint64_t i, uint64_t n) {
  // A kept instruction at word w holds bytes 4w to 4w + 3, and with a V
  // word 4w + 4 to 4w + 7 too: the words of the bytes, and the word before
  // when its instruction has a V word.
  uint64_t first = i >> 2;
  const uint64_t last = (i + n - 1) >> 2;
  // No look back across pages is needed: an 8-byte word at offset 0xFFC is never kept, since
  // FetchAndKeep keeps only words whose bytes all lie on the page.
  if (first != 0 && page.Words[first - 1].Size == 8) --first;
  bool dropped = false;
  for (uint64_t w = first; w <= last; ++w) {
    if (page.Words[w].Size == 0) continue;
    page.Words[w].Size = 0;
    dropped = true;
  }
  // With nothing dropped the count stays, so copies taken outside the lock stay valid.
  if (!dropped) return;
  // The dropped words' bytes, up to the V word of the last one.
  for (uint64_t w = first; w <= last + 1 && w < kPageSize / 4; ++w) MarkKept(page, w);
  Generation.fetch_add(1);
  RefreshUnbroken();
}

bool TMemoryImage::IsKept(uint64_t addr) const {
  const uint64_t i = addr & (kPageSize - 1);
  if (i & 3u) return false;
  const Page* page = PageAt(addr);
  return page && page->Words && page->Words[i >> 2].Size != 0;
}

uint32_t TMemoryImage::ReadLE32(uint64_t addr) {
  uint32_t w = 0;
  // A word crossing a page goes byte by byte through Read, which may make the next page; either
  // way absent bytes become present 0xFF.
  if (OnOnePage(addr, 4)) {
    uint8_t b[4];
    bool absent = false;
    ReadRun(addr, 4, b, &absent);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  for (unsigned k = 0; k < 4; ++k) w |= static_cast<uint32_t>(Read(addr + k)) << (8 * k);
  return w;
}

unsigned TMemoryImage::FetchAndKeep(uint64_t addr, TComandRecord* record) {
  const uint64_t i = addr & (kPageSize - 1);
  Page* page = nullptr;
  if ((i & 3u) == 0) {
    page = &PageFor(addr);
    // Repeats Fetch's test for pages above 4 GiB, which Fetch's FlatPage cannot see.
    if (page->Words) {
      const Decoded& d = page->Words[i >> 2];
      if (d.Size != 0) {
        *record = d.Record;
        return d.Size;
      }
    }
  }
  // Reading makes the bytes present, so the later keep reflects what a byte-by-byte read would
  // leave.
  const uint32_t word = ReadLE32(addr);
  *record = TMemoryQ2::fInstructionConvertor(word);
  unsigned size = 4;
  if (TMemoryQ2::fChekIfComandeIsDouble(word)) {
    TMemoryQ2::fFillVField(record, ReadLE32(addr + 4));
    size = 8;
  }
  // Kept only when every byte lies on this page: a write elsewhere can then
  // never change it unseen.
  if (page && i + size <= kPageSize) {
    if (!page->Words) page->Words.reset(new Decoded[kPageSize / 4]());
    page->Words[i >> 2] = Decoded{*record, size};
    MarkKept(*page, i >> 2);
    if (size == 8) MarkKept(*page, (i >> 2) + 1);
  }
  return size;
}

void TMemoryImage::Place(uint64_t addr, uint8_t value) {
  Page& page = PageFor(addr);
  const uint64_t i = addr & (kPageSize - 1);
  // A present byte is left alone and its kept word survives; loading's first segment wins.
  if (page.State[i] & 1u) return;
  page.Value[i] = value;
  page.State[i] = 1u;
  ++page.Present;
  if (page.Words) Forget(page, i, 1);
}

// Example: addr 0xFFE, n = 5 places 2 bytes on one page and 3 from 0x1000; past 0xFFFFFFFF the
// address wraps to 0.
void TMemoryImage::PlaceBytes(uint32_t addr, const uint8_t* bytes, uint64_t n) {
  while (n != 0) {
    Page& page = PageFor(addr);
    const uint64_t i0 = addr & (kPageSize - 1);
    uint64_t run = kPageSize - i0;
    if (run > n) run = n;
    if (page.Words) Forget(page, i0, run);
    // No byte present also means no breakpoint bit set, so overwriting the state bytes loses
    // nothing.
    if (page.Present == 0) {
      // Nothing on the page yet: every byte of the run is placed.
      std::memcpy(page.Value + i0, bytes, run);
      std::memset(page.State + i0, 1, run);
      page.Present = static_cast<uint32_t>(run);
    } else if (page.Present != kPageSize) {
      for (uint64_t k = 0; k < run; ++k) {
        const uint64_t i = i0 + k;
        if (page.State[i] & 1u) continue;
        page.Value[i] = bytes[k];
        page.State[i] = 1u;
        ++page.Present;
      }
    }
    bytes += run;
    n -= run;
    addr = static_cast<uint32_t>(addr + run);
  }
}

void TMemoryImage::SetBreakpoint(uint64_t addr, bool flag) {
  Page& page = PageFor(addr);
  const uint64_t i = addr & (kPageSize - 1);
  if (!(page.State[i] & 1u)) {
    page.Value[i] = 0xFF;
    ++page.Present;
  }
  // The count moves only on a change of flag, so setting the same breakpoint twice counts it once.
  const bool had = (page.State[i] & 3u) == 3u;
  page.State[i] = static_cast<uint8_t>(1u | (flag ? 2u : 0u));
  if (had && !flag) BreakpointCount.fetch_sub(1, std::memory_order_relaxed);
  if (!had && flag) BreakpointCount.fetch_add(1, std::memory_order_relaxed);
  if (had != flag) RefreshUnbroken();
}

// FlatPage then answers null for every old page, while Table keeps pointing at the surviving
// leaves.
void TMemoryImage::Clear() {
  // The table's leaves stay for the next load; only their entries go.
  for (const auto& kv : Pages)
    if (kv.first < kFlatPages) Leaves[kv.first >> kLeafBits][kv.first & (kLeafSize - 1)] = nullptr;
  Pages.clear();
  ZeroRanges.clear();
  // Moves the count so every copy in TMemoryQ2's FetchCopies turns stale.
  Generation.fetch_add(1);
  BreakpointCount.store(0, std::memory_order_relaxed);
  RefreshUnbroken();
}

std::vector<uint64_t> TMemoryImage::Breakpoints() const {
  std::vector<uint64_t> out;
  // The map's page order plus the offset loop give ascending addresses.
  for (const auto& kv : Pages)
    for (uint64_t i = 0; i < kPageSize; ++i)
      if ((kv.second->State[i] & 3u) == 3u) out.push_back((kv.first << kPageBits) | i);
  return out;
}

uint64_t TMemoryImage::Count() const {
  uint64_t n = 0;
  for (const auto& kv : Pages)
    for (uint64_t i = 0; i < kPageSize; ++i) n += kv.second->State[i] & 1u;
  // Zero-filled bytes on pages not yet made count too (each byte once, even
  // where ranges overlap).
  std::vector<std::pair<uint64_t, uint64_t>> ranges(ZeroRanges);
  // Sorted by start, each range counts only from the highest end seen; example: [0, 0x1800) and
  // [0x1000, 0x2000) count the second from 0x1800.
  std::sort(ranges.begin(), ranges.end());
  uint64_t covered = 0;  // highest end counted so far
  for (const auto& r : ranges) {
    uint64_t a = r.first > covered ? r.first : covered;
    while (a < r.second) {
      const uint64_t pageEnd = (a & ~(kPageSize - 1)) + kPageSize;
      const uint64_t to = r.second < pageEnd ? r.second : pageEnd;
      // Bytes on pages that exist were already counted from their state bytes.
      if (!PageAt(a)) n += to - a;
      a = to;
    }
    if (r.second > covered) covered = r.second;
  }
  return n;
}

// ---- TMemoryQ2 ------------------------------------------------------------

TMemoryQ2::~TMemoryQ2() { DeInicialize(); }

void TMemoryQ2::DeInicializeLocked() {
  if (Loaded) Image.Clear();
  Loaded = false;
}

void TMemoryQ2::DeInicialize() {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  DeInicializeLocked();
}

namespace {

// Reads up to count bytes at offset, in bounded chunks, stopping at the end
// of the file or on a read error. Returns how many bytes were read.
uint64_t ReadSegment(int fd, uint64_t offset, uint64_t count,
                     const std::function<void(uint64_t, const uint8_t*, uint64_t)>& place) {
  // A read returning 0 or an error ends the loop with a short count, which the caller ignores.
  if (fd < 0 || count == 0) return 0;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) return 0;
  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t done = 0;
  while (done < count) {
    uint64_t want = count - done;
    if (want > chunk.size()) want = chunk.size();
    const ssize_t got = ::read(fd, chunk.data(), static_cast<size_t>(want));
    if (got <= 0) break;
    place(done, chunk.data(), static_cast<uint64_t>(got));
    done += static_cast<uint64_t>(got);
  }
  return done;
}

}  // namespace

void TMemoryQ2::fInicialize(int fd, Elf32_Phdr* programHeaders, Elf32_Ehdr* header, sAllData* allData) {
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    DeInicializeLocked();
    AllData = allData;
    // A null header or header table loads no segment; the image is still marked loaded.
    const unsigned count = header ? header->e_phnum : 0;
    for (unsigned i = 0; programHeaders && i < count; ++i) {
      const Elf32_Phdr& ph = programHeaders[i];
      if (ph.p_type != PT_LOAD) continue;
      const uint32_t base = ph.p_paddr;
      if (ph.p_filesz != 0) {
        // Bytes the file does not hold (short file, failed read) stay
        // absent and read 0xFF; the load still completes.
        ReadSegment(fd, ph.p_offset, ph.p_filesz, [&](uint64_t at, const uint8_t* bytes, uint64_t n) {
          Image.PlaceBytes(static_cast<uint32_t>(base + static_cast<uint32_t>(at)), bytes, n);
        });
      } else if (ph.p_memsz != 0) {
        // Addresses wrap at 32 bits: a range that passes the top goes on at 0.
        const uint64_t room = (uint64_t(1) << 32) - base;
        const uint64_t head = ph.p_memsz < room ? ph.p_memsz : room;
        Image.PlaceZeros(base, head);
        if (head < ph.p_memsz) Image.PlaceZeros(0, ph.p_memsz - head);
      }
    }
    Loaded = true;
  }
  // Outside the lock: only the shared counters are reset, not the image.
  if (AllData) {
    *AllData->CurrentProgramCounter = 0;
    *AllData->CurrentNextAddress = 0;
  }
}

TComandRecord TMemoryQ2::fInstructionConvertor(uint32_t word) {
  TComandRecord r;
  // Example: a word 0x02000000 sets only bit 25, giving size 1, so a V word follows.
  r.F2 = word & 0x3Fu;
  r.F1 = (word >> 6) & 0x3Fu;
  r.X = (word >> 12) & 0x3Fu;
  r.top = (word >> 18) & 0xFu;
  r.cmp = (word >> 22) & 1u;
  r.form = (word >> 23) & 3u;
  r.size = (word >> 25) & 1u;
  r.cop = (word >> 26) & 0x3Fu;
  r.V = 0;
  return r;
}

uint32_t TMemoryQ2::fInstructionDeConvertor(TComandRecord r) {
  // Sums modulo 2^32; fields are not masked (callers keep them in range).
  return r.F2 + (r.F1 << 6) + (r.X << 12) + (r.top << 18) + (r.cmp << 22) + (r.form << 23) + (r.size << 25) +
         (r.cop << 26);
}

uint8_t TMemoryQ2::Read(uint64_t address) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  return Image.Read(address);
}

void TMemoryQ2::WriteBP(uint64_t address, bool flag) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  Image.SetBreakpoint(address, flag);
}

TComandRecord TMemoryQ2::FetchLocked(int64_t* position) {
  // Instruction words are little-endian whatever the image's data encoding.
  const uint64_t p = static_cast<uint64_t>(*position);
  TComandRecord r;
  unsigned size;
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    // The count is read under the same lock as the fetch, so the copy matches the record exactly.
    size = Image.Fetch(p, &r);
    if (Image.IsKept(p)) {
      if (!FetchCopies) FetchCopies.reset(new TKeptWord[kFetchCopies]);
      // Slots repeat every 256 words; example p = 0x1000 takes slot 0 and its 8-byte successor at
      // 0x1008 is looked for in slot 2.
      TKeptWord& copy = FetchCopies[(p >> 2) & (kFetchCopies - 1)];
      // Resetting clears Planned and Plan, which belonged to whatever word the slot held before.
      copy = TKeptWord{};
      copy.Address = p;
      copy.Generation = Image.KeptGeneration();
      copy.Record = r;
      copy.Size = size;
      copy.Following = &FetchCopies[((p + size) >> 2) & (kFetchCopies - 1)];
    }
  }
  *position = static_cast<int64_t>(p + size);
  return r;
}

void TMemoryQ2::DumpCurPos() {
  // Marks the current program counter as the paragraph's start, when shared data was given.
  if (AllData) *AllData->CurrentParagraphStart = *AllData->CurrentProgramCounter;
}

}  // namespace Q2
