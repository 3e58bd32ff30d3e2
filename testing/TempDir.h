// A fresh temporary folder for one test, removed with everything in it when the
// object goes out of scope. Put one into each test's fixture:
//   class MyTest : public ::testing::Test { protected: zqtest::TempDir dir; };
//   ... writeElf(img, dir.file("prog.elf")) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtest {

class TempDir {
 public:
  // Creates <$TMPDIR or /tmp>/zq-<prefix>-XXXXXX. If it cannot be created,
  // path() is empty and ok() false.
  explicit TempDir(const std::string& prefix = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // path() + "/" + name (no check, nothing created).
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole file contents; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);
// Writes (replaces) a file; false on failure.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zqtest
