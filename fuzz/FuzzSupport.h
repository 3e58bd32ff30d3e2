// Shared pieces of the fuzz targets: one temporary folder per process, file
// writing, a silenced standard output stream and the report of a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqfuzz {

// The process's temporary folder (made on first use, removed at exit).
const std::string& Folder();
// Folder() + "/" + name.
std::string File(const std::string& name);
// Writes the bytes to path, replacing the file; false on failure.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);
std::string ReadText(const std::string& path);

// While it lives, std::cout writes into nothing (the libraries report there).
class QuietOutput {
 public:
  QuietOutput();
  ~QuietOutput();

 private:
  void* saved_;
};

// A broken property: prints what and stops the run so libFuzzer keeps the input.
[[noreturn]] void Finding(const std::string& what);

}  // namespace zqfuzz
