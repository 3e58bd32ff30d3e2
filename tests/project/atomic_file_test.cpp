// The atomic writer with a filler of its own, as the tool chain uses it:
// the filler may write the temporary file by name, and its failure or
// exception leaves the old file intact and no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "project/AtomicFile.h"
#include "support/ProjectTestSupport.h"

using zqtest::FilesIn;
using zqtest::ReadText;
using zqtest::TempDir;
using zqtest::WriteText;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string path = dir / "out.bin";
  void SetUp() override { WriteText(path, "old contents"); }
};

TEST_F(AtomicFile, AFillerMayWriteTheTemporaryFileByName) {
  std::string why;
  ASSERT_TRUE(ReplaceFileThrough(
      path,
      [](int, const std::string& temp, std::string*) {
        // Reopened and truncated by name, as a writer that takes a path does.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::write(fd, "new", 3) == 3;
        return ::close(fd) == 0 && ok;
      },
      &why))
      << why;
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST_F(AtomicFile, AFailingOrThrowingFillerLeavesTheOldFile) {
  // Each filler writes part of the file first.
  auto partly = [](int fd) { return ::write(fd, "half", 4) == 4; };
  std::string why;
  EXPECT_FALSE(ReplaceFileThrough(
      path,
      [&](int fd, const std::string&, std::string* reason) {
        *reason = "the image does not fit";
        partly(fd);
        return false;
      },
      &why));
  EXPECT_EQ(why, "the image does not fit");
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"});

  EXPECT_THROW(ReplaceFileThrough(
                   path,
                   [&](int fd, const std::string&, std::string*) -> bool {
                     partly(fd);
                     throw std::runtime_error("out of memory");
                   },
                   &why),
               std::runtime_error);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

}  // namespace
