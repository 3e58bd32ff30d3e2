// Second-generation memory image: one sparse, address-keyed store of bytes
// shared by instruction fetch and data accesses, plus the instruction word
// record and its converters.
#pragma once

#include <libelf.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Q2 {

struct sAllData;

// The one process-wide lock that serialises every access to a
// second-generation memory image, from any thread. Not recursive: internal
// byte operations assume it is held and never take it. The thread that runs
// the program may hold it over several instructions (TRunImageLock in
// DataMemoryQ2.h); its data accesses then skip taking it.
extern std::mutex MemoryImageLock;

// One byte of the image.
struct sMemory {
  uint8_t value;
  bool breakpoint;
};

// One decoded instruction word. Field bit positions in the 32-bit word:
// F2 5-0, F1 11-6, X 17-12, top 21-18, cmp 22, form 24-23, size 25, cop 31-26.
// V is the optional second word.
struct TComandRecord {
  uint32_t F2;
  uint32_t F1;
  uint32_t size;
  uint32_t cmp;
  uint32_t top;
  uint32_t form;
  uint32_t cop;
  uint32_t V;
  uint32_t X;
};

// One operand as the operand fetch delivers it to a cell.
struct TDataExchangeRecord {
  uint64_t value;
  uint64_t address;  // all ones when the operand came from no memory
  uint8_t flags;
};

class TCmdQ2;
class TCellQ2;

// The two halves of a valid instruction's direct path, chosen once for its
// operation, type and addressing form (TCmdQ2::Plan): the operand fetch,
// which also makes the record the decoder's current record, and the
// execution of the decoder's current record with the fetched operands.
using TOperandFetch = void (*)(TCmdQ2& cmd, const TComandRecord& record, TDataExchangeRecord* argument1,
                               TDataExchangeRecord* argument2);
using TDirectRun = uint32_t (*)(TCmdQ2& cmd, const TDataExchangeRecord& argument1,
                                const TDataExchangeRecord& argument2);
// Both in one call: the fetch followed by the execution.
using TDirectWord = uint32_t (*)(TCmdQ2& cmd, const TComandRecord& record, TDataExchangeRecord* argument1,
                                 TDataExchangeRecord* argument2);

// Given the record and the operands a quiet word (TDirectPlan::Quiet)
// fetched, sets what its Word sets besides the ring: the decoder's current
// record and result record and the statistics notes.
using TDirectShow = void (*)(TCmdQ2& cmd, const TComandRecord& record, const TDataExchangeRecord& argument1,
                             const TDataExchangeRecord& argument2);

// Added by a TDirectPlan::Later word to its code when it has set its notes.
constexpr uint32_t kNotesSet = 0x80000000u;

// For a write (wr): Fetch into the cell's ready slot, and the write held
// there with Run as its execution, in one call (TCellQ2::IssueDirect).
using TDirectHold = uint32_t (*)(TCellQ2& cell, const TComandRecord& record);

// A valid instruction's direct path; Fetch null: none (the decoder refuses
// the record). Word may be null: then Fetch and Run are called in turn.
struct TDirectPlan {
  TOperandFetch Fetch = nullptr;
  TDirectRun Run = nullptr;
  TDirectWord Word = nullptr;
  // For a plain word (Plain): Word with nothing set but the operands and the
  // ring, for a group whose division-by-zero byte is clear (which Word
  // would clear); Show afterwards sets the rest as Word would have.
  TDirectWord Quiet = nullptr;
  TDirectShow Show = nullptr;
  // Given for a write only.
  TDirectHold Hold = nullptr;
  // For a read (rd, rdd) and a write held to the paragraph end (wr), on
  // form 0 (operand 2 from the ring and the word): the word without the
  // notes its Word or Hold sets besides its effects (the decoder's current
  // record and result record and the statistics notes), for a group whose
  // division-by-zero byte is clear; Note afterwards sets them as Word or
  // Hold would have. Later is the read's, LaterHold the write's. A read that
  // does not find its bytes plainly present sets the notes itself and goes
  // on the general way: Later then answers with kNotesSet added to the code.
  TDirectWord Later = nullptr;
  TDirectHold LaterHold = nullptr;
  TDirectShow Note = nullptr;
  // For set and the jump, on form 0: the word without its notes, as Later
  // is for a read, for a group whose division-by-zero byte is clear; Recall
  // afterwards sets them as Word would have. The word leaves them for later
  // only where it reaches no memory, sets no error byte and no data memory
  // note and writes no register at once: a set of a general register (0 to
  // 47), which only parks its write, and a jump that does not find the next
  // address set already. Otherwise it sets the notes itself and goes on the
  // general way: it answers with kNotesSet added to the code.
  TDirectWord Silent = nullptr;
  TDirectShow Recall = nullptr;
  // Later or Silent, whichever is given: the word IssueLater runs.
  TDirectWord LaterWord = nullptr;
  // True when Plain is, Note is or Recall is given: in the quiet state the
  // word may leave its notes for later.
  bool Unnoted = false;
  // True when the fetch or the execution reaches data memory (a memory
  // operand, rd or wr): the run loop holds the image lock over such words.
  bool DataAccess = false;
  // True when Word, Quiet and Show are given and Word only computes into
  // the running group's ring (its operands come from the ring and the word
  // itself): it reaches
  // no memory, register, next paragraph address or error byte, and its
  // result code always lets the paragraph go on.
  bool Plain = false;
};

// Sparse byte store. Bytes are kept in pages so a loaded program costs a few
// pages rather than one tree node per byte; every byte still has its own
// "present" state, because a read of an absent byte reads 0xFF and makes the
// byte present.
class TMemoryImage {
 public:
  TMemoryImage() {
    for (Page* const*& leaf : Table) leaf = NoPages;
  }
  TMemoryImage(const TMemoryImage&) = delete;
  TMemoryImage& operator=(const TMemoryImage&) = delete;

  // Present entry at addr, or null.
  bool Find(uint64_t addr, sMemory* out) const;
  // Reads a byte; an absent byte becomes {0xFF, no breakpoint}. *absent
  // (when given) tells whether the byte was absent before.
  uint8_t Read(uint64_t addr, bool* absent = nullptr);
  // Writes a byte, keeping a present byte's breakpoint flag.
  void Write(uint64_t addr, uint8_t value);
  // Places a byte only where none is present (loading: first segment wins).
  void Place(uint64_t addr, uint8_t value);
  // Places n bytes at addr, addr + 1, ... (addresses wrap at 32 bits), each
  // only where none is present, as Place one by one would.
  void PlaceBytes(uint32_t addr, const uint8_t* bytes, uint64_t n);
  // True when the n bytes from addr lie on one page (so no address wraps).
  static bool OnOnePage(uint64_t addr, unsigned n) { return (addr & (kPageSize - 1)) + n <= kPageSize; }
  // Reads the n bytes (1 to 8) from addr into out, as Read byte by byte
  // would; the bytes must lie on one page. *absent becomes true when any of
  // them was absent.
  void ReadRun(uint64_t addr, unsigned n, uint8_t* out, bool* absent);
  // Writes the n bytes (1 to 8) of bytes from addr, as Write byte by byte
  // would; the bytes must lie on one page.
  void WriteRun(uint64_t addr, unsigned n, const uint8_t* bytes);
  // ReadRun and WriteRun for a fixed width; the common case (a page below
  // 4 GiB that exists, every byte present) is handled inline.
  template <unsigned N>
  void ReadRunN(uint64_t addr, uint8_t* out, bool* absent) {
    const Page* page = FlatPage(addr);
    const uint64_t i0 = addr & (kPageSize - 1);
    if (page && (page->Present == kPageSize || AllPresent(page->State + i0, N))) {
      std::memcpy(out, page->Value + i0, N);
      return;
    }
    ReadRun(addr, N, out, absent);
  }
  // ReadRunN's inline case alone: false, with nothing read or changed, when
  // it does not apply.
  template <unsigned N>
  bool ReadPresentN(uint64_t addr, uint8_t* out) const {
    const Page* page = FlatPage(addr);
    const uint64_t i0 = addr & (kPageSize - 1);
    if (!page || !(page->Present == kPageSize || AllPresent(page->State + i0, N))) return false;
    std::memcpy(out, page->Value + i0, N);
    return true;
  }
  template <unsigned N>
  void WriteRunN(uint64_t addr, const uint8_t* bytes) {
    Page* page = FlatPage(addr);
    const uint64_t i0 = addr & (kPageSize - 1);
    if (page && (page->Present == kPageSize || AllPresent(page->State + i0, N))) {
      std::memcpy(page->Value + i0, bytes, N);
      if (AnyKept<N>(*page, i0)) Forget(*page, i0, N);
      return;
    }
    WriteRun(addr, N, bytes);
  }
  // Fetches the instruction at addr: its word decoded, with the little-endian
  // V word that follows it when the word asks for one, as reading their bytes
  // one by one would (absent bytes become 0xFF). Returns the number of bytes
  // fetched, 4 or 8. A word is decoded once and kept with its page until one
  // of its bytes is written or placed again.
  unsigned Fetch(uint64_t addr, TComandRecord* record) {
    // A word fetched before and unchanged since is taken as kept.
    const uint64_t i = addr & (kPageSize - 1);
    if ((i & 3u) == 0) {
      const Page* page = FlatPage(addr);
      if (page && page->Words) {
        const Decoded& d = page->Words[i >> 2];
        if (d.Size != 0) {
          *record = d.Record;
          return d.Size;
        }
      }
    }
    return FetchAndKeep(addr, record);
  }
  // Sets or clears the breakpoint flag; an absent byte becomes {0xFF, flag}.
  void SetBreakpoint(uint64_t addr, bool flag);
  // Places zero bytes over [addr, addr + count) where none is present, as
  // placing them one by one would, but without storing them: pages not yet
  // made keep the range and fill from it when they are made. Loading time
  // and memory so do not grow with a zero-filled segment's size.
  void PlaceZeros(uint64_t addr, uint64_t count);
  void Clear();
  bool Empty() const { return Pages.empty() && ZeroRanges.empty(); }
  // Number of present bytes.
  uint64_t Count() const;
  // Addresses of the bytes whose breakpoint flag is set, ascending.
  std::vector<uint64_t> Breakpoints() const;
  // True while at least one byte carries a breakpoint; may be asked without
  // the image lock (the run thread skips its breakpoint tests while none exists).
  bool HasBreakpoints() const { return BreakpointCount.load(std::memory_order_relaxed) != 0; }
  // True when the instruction at addr is kept in decoded form: fetching it
  // then changes nothing and returns the kept record.
  bool IsKept(uint64_t addr) const;
  // Count that moves whenever a kept instruction is dropped or the image is
  // cleared: while it stays the same, every instruction kept when it was read
  // is still kept, unchanged. May be read without the image lock; it moves
  // only under it.
  uint64_t KeptGeneration() const { return Generation.load(); }
  // KeptGeneration while no byte carries a breakpoint; otherwise a value no
  // kept count ever reaches. A copy taken with the count this answers is
  // still kept and has no breakpoint to test: one load tells both. Moves
  // only under the image lock, with the count and the breakpoints.
  uint64_t UnbrokenGeneration() const { return Unbroken.load(); }

 private:
  static constexpr unsigned kPageBits = 12;
  static constexpr uint64_t kPageSize = uint64_t(1) << kPageBits;
  // A fetched instruction kept in decoded form; Size 0: nothing kept.
  struct Decoded {
    TComandRecord Record;
    uint32_t Size;
  };
  struct Page {
    uint8_t Value[kPageSize];
    uint8_t State[kPageSize];  // bit 0 present, bit 1 breakpoint
    uint32_t Present;          // bytes whose bit 0 is set
    // Instructions fetched from word-aligned offsets of this page (whole on
    // the page), one per word; made at the first fetch from the page.
    std::unique_ptr<Decoded[]> Words;
    // Bit w set when a kept instruction holds bytes of word w (the one
    // kept at w, or one with a V word kept at w - 1), so a write tests just
    // the words it touches, mostly in one bitmap word.
    uint64_t Kept[kPageSize / 4 / 64] = {};
  };
  // The page holding addr when it lies below 4 GiB and exists; else null.
  Page* FlatPage(uint64_t addr) const {
    const uint64_t index = addr >> kPageBits;
    return index < kFlatPages ? Table[index >> kLeafBits][index & (kLeafSize - 1)] : nullptr;
  }
  // True when bit 0 is set in each of the n (1 to 8) state bytes.
  static bool AllPresent(const uint8_t* state, unsigned n) {
    uint64_t bits = 0;
    std::memcpy(&bits, state, n);
    const uint64_t mask = 0x0101010101010101ull >> (8 * (8 - n));
    return (bits & mask) == mask;
  }
  // True when a kept instruction holds any of the N (1 to 8) bytes from
  // offset i (what Forget would drop): the bits of the words they touch,
  // one bitmap word for an offset that is a multiple of N.
  template <unsigned N>
  static bool AnyKept(const Page& page, uint64_t i) {
    const uint64_t first = i >> 2;
    if ((i & (N - 1)) == 0) return (page.Kept[first >> 6] >> (first & 63)) & (N == 8 ? 3u : 1u);
    const uint64_t last = (i + N - 1) >> 2;
    uint64_t bits = page.Kept[first >> 6] >> (first & 63);
    if ((last >> 6) != (first >> 6)) bits |= page.Kept[last >> 6] << (64 - (first & 63));
    return (bits & ((uint64_t(2) << (last - first)) - 1)) != 0;
  }
  // Sets word w's bit in Kept from Words.
  static void MarkKept(Page& page, uint64_t w) {
    const bool held = page.Words[w].Size != 0 || (w != 0 && page.Words[w - 1].Size == 8);
    const uint64_t bit = uint64_t(1) << (w & 63);
    page.Kept[w >> 6] = held ? page.Kept[w >> 6] | bit : page.Kept[w >> 6] & ~bit;
  }
  // The page holding addr, made when absent.
  Page& PageFor(uint64_t addr) {
    if (Page* page = FlatPage(addr)) return *page;
    return MakePage(addr);
  }
  Page& MakePage(uint64_t addr);
  // Fetch from the bytes; keeps the decoded instruction where it can.
  unsigned FetchAndKeep(uint64_t addr, TComandRecord* record);
  // Drops the kept instructions that hold any of the n bytes from offset i.
  void Forget(Page& page, uint64_t i, uint64_t n);
  uint32_t ReadLE32(uint64_t addr);
  const Page* PageAt(uint64_t addr) const;
  // True when addr lies in a zero-filled range that no page holds yet.
  bool InZeroRange(uint64_t addr) const;
  // Pages, owned and in address order; pages of the 32-bit space are also
  // reachable through a two-level table so a byte access costs no tree
  // search: Table[i >> kLeafBits][i & (kLeafSize - 1)] for page number i.
  // A leaf of the table (one per 4 MiB of addresses) is made with the first
  // page it holds; until then its entry is NoPages, a leaf without pages
  // that is never written. So a new image costs a few kilobytes, however
  // large the space it may use.
  std::map<uint64_t, std::unique_ptr<Page>> Pages;
  static constexpr uint64_t kFlatPages = uint64_t(1) << (32 - kPageBits);
  static constexpr unsigned kLeafBits = 10;
  static constexpr uint64_t kLeafSize = uint64_t(1) << kLeafBits;
  static constexpr uint64_t kLeaves = kFlatPages >> kLeafBits;
  static Page* const NoPages[kLeafSize];
  Page* const* Table[kLeaves];
  // The leaves made, owned; they stay for the next load once made.
  std::unique_ptr<Page*[]> Leaves[kLeaves];
  // Zero-filled ranges [first, second) in placing order; a page made later
  // takes their bytes as present zeros.
  std::vector<std::pair<uint64_t, uint64_t>> ZeroRanges;
  // Bytes whose breakpoint flag is set.
  std::atomic<uint64_t> BreakpointCount{0};
  std::atomic<uint64_t> Generation{0};
  // UnbrokenGeneration's answer; kBroken while a breakpoint is set.
  static constexpr uint64_t kBroken = ~uint64_t(0);
  std::atomic<uint64_t> Unbroken{0};
  // Sets Unbroken from the count and the breakpoints (image lock held).
  void RefreshUnbroken() { Unbroken.store(BreakpointCount.load() != 0 ? kBroken : Generation.load()); }
};

class TMemoryQ2 {
 public:
  TMemoryQ2() = default;
  ~TMemoryQ2();
  TMemoryQ2(const TMemoryQ2&) = delete;
  TMemoryQ2& operator=(const TMemoryQ2&) = delete;

  // Replaces the image by the loadable segments of the open program image.
  void fInicialize(int fd, Elf32_Phdr* programHeaders, Elf32_Ehdr* header, sAllData* allData);
  void DeInicialize();

  static TComandRecord fInstructionConvertor(uint32_t word);
  static uint32_t fInstructionDeConvertor(TComandRecord record);
  static bool fChekIfComandeIsDouble(uint32_t word) { return (word >> 25) & 1u; }
  static void fFillVField(TComandRecord* record, uint32_t value) { record->V = value; }
  bool fChekIfComandeIsEndOfPar() const { return CurrentRecord.cmp == 1; }

  uint8_t Read(uint64_t address);
  void WriteBP(uint64_t address, bool flag);
  // Fetches the instruction (and its V word) at *position and advances it.
  // Used by the thread that runs the model (it keeps copies of the kept
  // instructions it fetched, taken without the image lock while nothing kept
  // has been dropped since).
  TComandRecord fReadCmdFromBuf(Elf32_Ehdr* /*header*/, int64_t* position) {
    const uint64_t p = static_cast<uint64_t>(*position);
    if (const TKeptWord* copy = KeptWord(p)) {
      *position = static_cast<int64_t>(p + copy->Size);
      return copy->Record;
    }
    return FetchLocked(position);
  }

  // A copy of a kept instruction as fetched, with the image's kept count at
  // that time; Address all ones: empty. The run loop adds the instruction's
  // direct path the first time it runs the copy; it goes with the copy.
  struct TKeptWord {
    uint64_t Address = ~uint64_t(0);
    uint64_t Generation = 0;
    TComandRecord Record{};
    uint32_t Size = 0;
    bool Planned = false;
    TDirectPlan Plan;
    // The slot that holds the copy of the word that follows this one, if
    // any copy of it is kept (a slot of the same table, which lives as long
    // as this memory): where KeptWord(Address + Size) looks.
    TKeptWord* Following = nullptr;
  };
  // The copy of the kept instruction at p, or null. A copy is what a fetch
  // under the lock would return as long as no kept instruction has been
  // dropped since it was taken: such a fetch changes nothing, so taking the
  // copy is the same as fetching at the moment the count was read. Used by
  // the thread that runs the model only.
  TKeptWord* KeptWord(uint64_t p) {
    if (!FetchCopies) return nullptr;
    return KeptWordIn(&FetchCopies[(p >> 2) & (kFetchCopies - 1)], p);
  }
  // KeptWord(p) given the slot where it looks (a kept word's Following for
  // the address after it).
  TKeptWord* KeptWordIn(TKeptWord* slot, uint64_t p) {
    return slot->Address == p && slot->Generation == Image.KeptGeneration() ? slot : nullptr;
  }
  // KeptWordIn while no breakpoint is set: null also when one is (as
  // KeptWordIn's copy, when there is one, is then to be tested for it).
  TKeptWord* UnbrokenWordIn(TKeptWord* slot, uint64_t p) {
    return slot->Address == p && slot->Generation == Image.UnbrokenGeneration() ? slot : nullptr;
  }
  void DumpCurPos();
  // A slot that never holds a copy: KeptWordIn and UnbrokenWordIn answer
  // null for it (its count is one no image ever reaches).
  TKeptWord* NoCopy() { return &Empty; }

  TComandRecord CurrentRecord{};
  TMemoryImage Image;
  bool Loaded = false;
  sAllData* AllData = nullptr;

 private:
  void DeInicializeLocked();
  // Fetches under the image lock, keeping a copy of a kept instruction.
  TComandRecord FetchLocked(int64_t* position);

  // Copies of kept instructions; slots are chosen by word address.
  static constexpr unsigned kFetchCopies = 256;
  std::unique_ptr<TKeptWord[]> FetchCopies;  // made at the first kept fetch
  TKeptWord Empty = [] {
    TKeptWord w;
    w.Generation = ~uint64_t(0) - 1;
    return w;
  }();
};

}  // namespace Q2
