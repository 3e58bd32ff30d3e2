// 64-bit stat results in the i386 build too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "ProjectTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

namespace zqtest {

// The folder is created under $TMPDIR, or under /tmp when that is unset or empty. mkdtemp rewrites
// the six X's in place, which is why a writable copy of the pattern ending in NUL is used.
// Creation failure throws.
TempDir::TempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  boost::system::error_code ec;
  // The error_code form of remove_all reports failures through ec instead of throwing out of the
  // destructor.
  boost::filesystem::remove_all(path_, ec);
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode with truncation writes the exact bytes, including CRs and zero bytes, over any
  // earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link counts as existing on its own.
  return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { boost::filesystem::create_directories(path); }

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : boost::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Sorted, so that tests can compare the listing with a fixed vector.
  std::sort(names.begin(), names.end());
  return names;
}

// Lowers only the soft file-size limit and keeps the hard one. SIGXFSZ is ignored, so a write past
// the limit fails with an error instead of ending the process. The old limits and handler are
// saved for the destructor.
WriteLimit::WriteLimit(unsigned bytes) {
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  oldCur_ = old.rlim_cur;
  oldMax_ = old.rlim_max;
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

// Restores the saved limits and the SIGXFSZ handler.
WriteLimit::~WriteLimit() {
  struct rlimit old;
  old.rlim_cur = static_cast<rlim_t>(oldCur_);
  old.rlim_max = static_cast<rlim_t>(oldMax_);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler_);
}

void ProjectFixture::SetUp() {
  configPath = dir / "ZQ-DBG.conf";
  configBuffer_.assign(configPath.begin(), configPath.end());
  configBuffer_.push_back('\0');
  // ConfigFile points into configBuffer_, a NUL-ended copy owned by the fixture, so the pointer
  // stays valid for the whole test.
  ConfigFile = configBuffer_.data();
  ConfigFileInformation = s_ConfigFileInformation();
  Project = nullptr;
}

void ProjectFixture::TearDown() {
  // Close whatever the test left open. Closing writes the configuration
  // file: the fixture's own, in the test's folder, even when the test named
  // another one or none (no name is the home folder's file).
  ConfigFile = configBuffer_.data();
  ConfigFileInformation = s_ConfigFileInformation();
  ProjDeInitAll();
  ConfigFile = nullptr;
  const char* home = std::getenv("HOME");
  // Fails the test if a log file exists in the home folder, which would mean the configuration was
  // written outside the test's folder.
  EXPECT_FALSE(home && Exists(std::string(home) + "/ZQ.log"))
      << "a configuration file was written into " << home;
}

// Wraps the text in single quotes and writes each embedded quote as '\'' (close the quote, add an
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace zqtest
