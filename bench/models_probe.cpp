// Plain program run by bench/callgrind_models.sh: runs one of the processor
// models on a small looping program for a given number of passes, or loads a
// 1 MiB second-generation segment a given number of times. The script runs it
// twice with different counts and divides the difference of the host
// instructions by the difference of the model's work.
//
//   models_probe q1add|q1mem|q2add|q2mem <passes> [stat|trace] [words=<n>]
//   models_probe q2load <loads>
//   models_probe q2loadrss 1
// words: the second-generation loop paragraph's length, 4 to 16 (default 16).
// q2loadrss loads the segment into a new model once and prints the resident
// memory the load added, in KiB.
// Works in the current folder (the first-generation run writes its data
// memory files there).
#include <fcntl.h>
#include <libelf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Stat.h"
#include "modelQ2/ModelQ2.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct OpenImage {
  int Fd = -1;
  Elf* File = nullptr;
  bool Open(const std::string& path) {
    elf_version(EV_CURRENT);
    Fd = ::open(path.c_str(), O_RDONLY);
    File = Fd >= 0 ? elf_begin(Fd, ELF_C_READ, nullptr) : nullptr;
    return File != nullptr;
  }
  ~OpenImage() {
    if (File != nullptr) elf_end(File);
    if (Fd >= 0) ::close(Fd);
  }
};

// First generation: paragraph 0 puts the count into the ring; paragraph 1
// counts it down (the count's decrement, two other instructions and the
// conditional jump back) until it reaches zero.
int RunQ1(bool memory, uint32_t passes, bool stat, bool trace) {
  namespace q = zqtest::q1;
  q::Program p;
  p.paragraph(0, {{q::Insn().cop(3).top(3).sfx(2).v(passes)},
                  {q::Insn()},
                  {q::Insn()},
                  {q::Insn().cop(30).top(0).sfx(2).v(1).cmp(1)}});
  const q::Insn dec = q::Insn().cop(6).top(2).sfx(2).f1(4).v(1);    // subl ring[4] - 1
  const q::Insn loop = q::Insn().cop(30).top(2).sfx(2).f1(2).v(1);  // jne 1 on the count's flags
  if (memory) {
    const q::Insn rd = q::Insn().cop(33).top(3).sfx(2).v(0x100);               // rdq (0x100)
    const q::Insn wr = q::Insn().cop(34).top(3).sfx(2).f1(2).v(0x108).cmp(1);  // wrq ring[2] -> (0x108)
    p.paragraph(1, {{dec}, {rd}, {loop}, {wr}});
  } else {
    const q::Insn add = q::Insn().cop(5).top(2).sfx(0).f1(2).f2(3);  // addl
    p.paragraph(1, {{dec}, {add}, {loop}, {q::Insn(add).cmp(1)}});
  }
  std::array<std::vector<uint8_t>, 4> cells;
  for (uint32_t c = 0; c < 4; ++c) cells[c] = p.cellBytes(c);
  const std::string path = "q1.imagebin";
  if (!zqtest::writeElf(zqtest::q1Image(cells, std::vector<uint8_t>(512, 0)), path)) return 2;
  OpenImage image;
  if (!image.Open(path)) return 2;
  TModel m;
  char port[2] = {'0', '\0'};
  m.PeripheryArgument = port;
  m.fSetElfPath(path.c_str());
  m.ElfDescriptor = image.Fd;
  m.ElfHandle = image.File;
  m.ElfHeader = elf32_getehdr(image.File);
  m.ElfProgramHeaders = elf32_getphdr(image.File);
  m.LoardPerephery();
  m.fLoadBin();
  m.fInicialize();
  m.Trace = trace;
  if (trace) {
    m.Display = 7;
    m.ShowValues = true;
  }
  if (stat) Stat_Collector.Init();
  // Outside the debugger the run thread ends by itself with the program.
  m.fStartThread();
  m.fWaitForExecutionIsOver();
  Stat_Enabled = false;
  int32_t next = 0;
  const int32_t current = m.GetCurrentProcessorState(&next);
  m.fKillThreadTCP();
  if (current != 1) {
    std::fprintf(stderr, "models_probe: the loop ended at paragraph %d\n", current);
    return 1;
  }
  return 0;
}

// Hands the image at path, opened, to the model.
bool AttachImage(const char* path, OpenImage& image, TModelQ2& m) {
  if (!image.Open(path)) return false;
  m.ElfDescriptor = image.Fd;
  m.ElfHandle = image.File;
  m.ElfHeader = elf32_getehdr(image.File);
  m.ElfProgramHeaders = elf32_getphdr(image.File);
  return true;
}

// Writes the program as a second-generation image at path, opens it and
// hands it to the model, which loads it on fLoadBin.
bool AttachQ2(const zqtest::q2::Program& p, const std::string& path, OpenImage& image, TModelQ2& m) {
  zqtest::ElfImage img = zqtest::q2Image();
  for (const zqtest::q2::Segment& s : p.segments())
    img.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
  return zqtest::writeElf(img, path) && AttachImage(path.c_str(), image, m);
}

// Second generation: one paragraph of the given number of words (4 to 16)
// that jumps back to itself, run pass by pass. The add loop is getq/addl
// pairs, setq words to fill it and the jump; the memory loop is
// getq/wrq/rdq triples, rdq words to fill it and the jump (8 words: 2
// writes, 3 reads).
std::vector<zqtest::q2::Insn> LoopQ2(bool memory, unsigned length) {
  namespace enc = zqtest::q2;
  std::vector<enc::Insn> words;
  const unsigned body = length - 1;  // all but the jump
  if (memory) {
    for (unsigned i = 0; words.size() + 3 <= body; ++i) {
      const uint32_t a = 0x800 + 8 * i;
      words.push_back(enc::Insn().cop(3).top(3).v(i + 1));     // getq
      words.push_back(enc::Insn().cop(34).top(3).f1(1).v(a));  // wrq
      words.push_back(enc::Insn().cop(33).top(3).v(a));        // rdq
    }
    while (words.size() < body) words.push_back(enc::Insn().cop(33).top(3).v(0x800));  // rdq
  } else {
    for (unsigned i = 0; words.size() + 3 <= body; ++i) {
      words.push_back(enc::Insn().cop(3).top(3).v(i + 1));     // getq
      words.push_back(enc::Insn().cop(5).top(2).f1(1).f2(2));  // addl
    }
    while (words.size() < body) words.push_back(enc::Insn().cop(4).top(3).f1(1).f2(1));  // setq GPR1
  }
  words.push_back(enc::Insn().cop(30).top(0).v(0).cmp(1));  // jmp 0
  return words;
}

int RunQ2(bool memory, uint32_t passes, bool stat, bool trace, unsigned length) {
  namespace enc = zqtest::q2;
  enc::Program p;
  p.at(0, LoopQ2(memory, length));
  OpenImage image;
  TModelQ2 m;
  if (!AttachQ2(p, "q2.elf", image, m)) return 2;
  m.fLoadBin();
  m.fInicialize();
  m.DebuggerMode = true;
  m.Trace = trace;
  if (trace) {
    m.Display = 7;
    m.ShowValues = true;
  }
  if (stat) Stat_Collector.Init();
  for (uint32_t i = 0; i < passes; ++i) {
    if (!m.fExecuteParAndCheck()) {
      std::fprintf(stderr, "models_probe: the loop stopped after %u passes\n", i);
      return 1;
    }
  }
  Stat_Enabled = false;
  return 0;
}

// Writes the image of a 1 MiB segment at address 0 to path. A child process
// builds and writes it, so that the memory the building takes and gives
// back is not there for the model to reuse (nor to tidy up) when it loads.
bool WriteSegmentImage(const char* path) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    zqtest::q2::Program p;
    std::vector<uint8_t> bytes(1024 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7u);
    p.raw(0, bytes);
    zqtest::ElfImage img = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : p.segments())
      img.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    _exit(zqtest::writeElf(img, path) ? 0 : 2);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loads the segment into one new model the given number of times (0: the
// model is made and given the image but loads nothing).
int LoadQ2(uint32_t loads) {
  if (!WriteSegmentImage("load.elf")) return 2;
  OpenImage image;
  TModelQ2 m;
  if (!AttachImage("load.elf", image, m)) return 2;
  for (uint32_t i = 0; i < loads; ++i) {
    m.Memory.DeInicialize();
    m.fLoadBin();
  }
  return 0;
}

// Resident memory of the process in KiB (0 when it cannot be read).
uint64_t ResidentKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

// The first load of a new model: prints the resident memory it added.
int LoadRssQ2() {
  if (!WriteSegmentImage("load.elf")) return 2;
  OpenImage image;
  TModelQ2 m;
  if (!AttachImage("load.elf", image, m)) return 2;
  const uint64_t before = ResidentKiB();
  m.fLoadBin();
  const uint64_t after = ResidentKiB();
  std::printf("%llu\n", static_cast<unsigned long long>(after > before ? after - before : 0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: models_probe q1add|q1mem|q2add|q2mem|q2load|q2loadrss <count> [stat|trace] [words=<n>]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  bool stat = false;
  bool trace = false;
  unsigned length = 16;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "stat")
      stat = true;
    else if (option == "trace")
      trace = true;
    else if (option.compare(0, 6, "words=") == 0)
      length = static_cast<unsigned>(std::strtoul(argv[i] + 6, nullptr, 10));
  }
  if (length < 4 || length > 16) {
    std::fprintf(stderr, "models_probe: words must be 4 to 16\n");
    return 2;
  }
  NullBuffer sink;
  std::streambuf* saved = std::cout.rdbuf(&sink);
  int rc = 2;
  if (mode == "q1add" || mode == "q1mem")
    rc = RunQ1(mode == "q1mem", count, stat, trace);
  else if (mode == "q2add" || mode == "q2mem")
    rc = RunQ2(mode == "q2mem", count, stat, trace, length);
  else if (mode == "q2load")
    rc = LoadQ2(count);
  else if (mode == "q2loadrss")
    rc = LoadRssQ2();
  std::cout.rdbuf(saved);
  return rc;
}
