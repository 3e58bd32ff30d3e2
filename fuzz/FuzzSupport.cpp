/*
 * Helpers shared by the fuzz targets: a temporary folder per process and paths inside it,
 * whole-file writing and reading, a silenced std::cout, and an abort on a finding. QuietOutput
 * swaps cout's buffer for one that discards everything and restores the saved buffer when
 * destroyed.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "testing/TempDir.h"

namespace zqfuzz {

namespace {

class NullBuffer : public std::streambuf {
 protected:
  // Reports every character as written, so std::cout never enters a failed state while it is
  // silenced.
  int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

const std::string& Folder() {
  static zqtest::TempDir dir("fuzz");
  return dir.path();
}

std::string File(const std::string& name) { return Folder() + "/" + name; }

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

QuietOutput::QuietOutput() {
  static NullBuffer null;
  saved_ = std::cout.rdbuf(&null);
}

QuietOutput::~QuietOutput() {
  std::cout.rdbuf(static_cast<std::streambuf*>(saved_));
  // Resets the format flags to their defaults, so precision or base changes made while silenced do
  // not carry over.
  std::cout.copyfmt(std::ios(nullptr));
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zqfuzz
