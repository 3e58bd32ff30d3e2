// Helpers shared by the project tests: a fresh temporary folder per test,
// file reading and writing, a guard that makes file writes fail, and a guard
// that leaves the project globals as it found them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/ProjectAPI.h"

namespace zqtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "zqproj");
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& dir);

// While it lives, a file write of more than a few bytes fails (file size limit,
// the signal it raises ignored). Works for every user, root included.
class WriteLimit {
 public:
  explicit WriteLimit(unsigned bytes = 16);
  ~WriteLimit();

 private:
  unsigned long long oldCur_;
  unsigned long long oldMax_;
  void (*oldHandler_)(int);
};

// Base fixture: a temporary folder, the configuration file inside it, no open
// project and default settings before and after each test.
class ProjectFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir;
  std::string configPath;

 private:
  std::vector<char> configBuffer_;
};

// Shell-style single quoting for commands the tests run themselves.
std::string Quote(const std::string& text);

}  // namespace zqtest
