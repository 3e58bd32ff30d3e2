#include "symbols/GuardedRead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;

// No child of this process is left, running or ended.
bool NoChildLeft() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A pipe whose read end answers at once, empty or not.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    for (int d : fd)
      if (d >= 0) ::close(d);
  }
  // What has been written so far.
  std::string Written() const {
    std::string text;
    char c = 0;
    while (::read(fd[0], &c, 1) == 1) text += c;
    return text;
  }
};

TEST(RunsToItsEndApart, AnswersWhetherTheWorkReturnedAndLeavesNoChild) {
  struct Case {
    const char* what;
    std::function<void()> work;
    std::chrono::milliseconds limit;
    bool returned;
  };
  const Case cases[] = {
      {"returns", [] {}, 20s, true},
      {"throws", [] { throw std::runtime_error("no"); }, 20s, false},
      {"aborts", [] { std::abort(); }, 20s, false},
      {"ends the process before returning", [] { ::_exit(0); }, 20s, false},
      // Killed at the limit; a wait that outlived it would hang the test.
      {"never ends",
       [] {
         for (;;) ::pause();
       },
       100ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunsToItsEndApart(c.work, c.limit), c.returned);
    EXPECT_TRUE(NoChildLeft());
  }
}

// A process that lets the system reap its children (SIGCHLD ignored) gets no
// exit status from waitpid: the answer must not depend on one.
TEST(RunsToItsEndApart, AnswersTheSameWhenChildrenAreReapedBySystem) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved = {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  const bool returned = RunsToItsEndApart([] {}, 20s);
  const bool aborted = RunsToItsEndApart([] { std::abort(); }, 20s);
  ::sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(NoChildLeft());
}

// The child is a copy of a host process: the host's crash handler must not
// run in it, and what it writes to std::cout (which may lead into the
// host's console) must not come out.
TEST(RunsToItsEndApart, TheChildRunsNoHandlerOfThisProcessAndWritesNothing) {
  static Pipe handlerRan;
  struct sigaction handler = {};
  handler.sa_handler = [](int) {
    const char c = 'h';
    static_cast<void>(::write(handlerRan.fd[1], &c, 1));
  };
  struct sigaction saved = {};
  ASSERT_EQ(::sigaction(SIGSEGV, &handler, &saved), 0);
  const bool crashed = RunsToItsEndApart([] { ::raise(SIGSEGV); }, 20s);
  ::sigaction(SIGSEGV, &saved, nullptr);
  EXPECT_FALSE(crashed) << "the child outlived its crash";
  EXPECT_EQ(handlerRan.Written(), "");

  // A stream buffer that writes every character straight into a pipe.
  struct Through : std::streambuf {
    int fd;
    explicit Through(int d) : fd(d) {}
    int overflow(int c) override {
      const char ch = static_cast<char>(c);
      return c == traits_type::eof() || ::write(fd, &ch, 1) == 1 ? traits_type::not_eof(c)
                                                                 : traits_type::eof();
    }
  };
  Pipe console;
  Through through(console.fd[1]);
  std::streambuf* const savedBuffer = std::cout.rdbuf(&through);
  const bool wrote = RunsToItsEndApart([] { std::cout << "from the child" << std::endl; }, 20s);
  std::cout.rdbuf(savedBuffer);
  std::cout.clear();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(console.Written(), "");
}

class ReadDwarfTreeGuardedTest : public ::testing::Test {
 protected:
  zqtest::TempDir dir{"guardedread"};
  std::stringstream out;
  std::streambuf* savedBuf = nullptr;
  TElf probe;

  void SetUp() override {
    savedBuf = std::cout.rdbuf(out.rdbuf());
    std::cout.copyfmt(std::ios(nullptr));
  }
  void TearDown() override {
    std::cout.rdbuf(savedBuf);
    std::cout.copyfmt(std::ios(nullptr));
    Close();
  }
  void Open(const std::string& path) {
    Close();
    ASSERT_TRUE(probe.fRunElfPath(path.c_str()));
    ASSERT_TRUE(probe.fPreLoadBin());
  }
  void Close() {
    if (probe.ElfHandle) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1) ::close(probe.ElfDescriptor);
    probe = TElf();
  }
};

// A sound image reads as the constructor reads it, messages and all.
TEST_F(ReadDwarfTreeGuardedTest, ASoundImageReadsAsTheConstructorReadsIt) {
  zqtest::DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  zqtest::Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-lcc 2.1").string(DW_AT_name, "main.c").addr(DW_AT_low_pc, 0x1000);
  zqtest::Die intType = cu.child(DW_TAG_base_type);
  intType.string(DW_AT_name, "int").data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "counter")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, zqtest::Expr().addr(0x2000));
  zqtest::ElfImage image = zqtest::q2Image(dw.order());
  dw.addTo(image);
  const std::string path = dir.file("sound.imagebin");
  ASSERT_TRUE(zqtest::writeElf(image, path));
  // And one without debugging information.
  const std::string plain = dir.file("plain.imagebin");
  ASSERT_TRUE(zqtest::writeElf(zqtest::q2Image(), plain));
  for (const std::string& name : {path, plain}) {
    SCOPED_TRACE(name);
    Open(name);
    bool directOk = true;
    TDWarfTree direct(probe.ElfHandle, 2, probe.ElfProgramHeaders, &directOk);
    const std::string directSaid = out.str();
    out.str("");
    Open(name);
    bool ok = true;
    std::unique_ptr<TDWarfTree> tree(ReadDwarfTreeGuarded(probe.ElfHandle, 2, probe.ElfProgramHeaders, &ok));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ok, directOk);
    EXPECT_EQ(out.str(), directSaid);
    out.str("");
    EXPECT_EQ(tree->compUnitsByName.size(), direct.compUnitsByName.size());
    ASSERT_EQ(tree->variablesByName.size(), direct.variablesByName.size());
    for (const auto& v : direct.variablesByName) {
      auto it = tree->variablesByName.find(v.first);
      ASSERT_NE(it, tree->variablesByName.end()) << v.first;
      EXPECT_EQ(it->second->locValue, v.second->locValue) << v.first;
    }
    EXPECT_EQ(tree->typesByName.size(), direct.typesByName.size());
  }
  EXPECT_TRUE(NoChildLeft());
}

// Images on which the DWARF library frees memory twice (it ends a process
// that reads them): found by fuzzing, kept byte for byte. The guarded read
// answers null, and this process goes on.
TEST_F(ReadDwarfTreeGuardedTest, ImagesTheLibraryDiesOnReadAsUnreadable) {
  for (const char* name :
       {"image-rnglists-double-free-1.imagebin", "image-rnglists-double-free-2.imagebin"}) {
    SCOPED_TRACE(name);
    Open(std::string(ZQ_FOUND_IMAGES) + "/" + name);
    bool ok = true;
    std::unique_ptr<TDWarfTree> tree(
        ReadDwarfTreeGuarded(probe.ElfHandle, probe.fCheckProcModel(), probe.ElfProgramHeaders, &ok));
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(NoChildLeft());
  }
}

}  // namespace
