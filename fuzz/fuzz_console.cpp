// The console command language through the debugger's C interface: a
// session on a small first-generation program with symbols, then up to a few
// console lines from the input, each handed to the worker as the console
// entry line does, and the session ended. No crash, no hang, no leak, no
// undefined behaviour, whatever the lines say.
//
// Lines that could name a file outside the fuzzer's own folder (any "/" or
// "..") are not run: console words write dump and statistics files under
// the names they are given.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "debugger/DebuggerApi.h"
#include "fuzz/FuzzImages.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxLines = 6;
constexpr size_t kMaxLine = 200;
// What one console line may take before the fuzzer stops the target, as the
// user would press Stop on a program that runs on.
constexpr auto kLineDeadline = std::chrono::milliseconds(100);
constexpr auto kStopDeadline = std::chrono::milliseconds(5000);

bool WaitForWorker(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Thfree.load()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string image = [] {
    // The sessions' UART bridge listens on a port the system picks, never on
    // the default port that the user's own debugging session holds.
    if (::setenv("ZQ_UART_PORT", "0", 1) != 0) zqfuzz::Finding("cannot set ZQ_UART_PORT");
    const std::string path = zqfuzz::File("console.imagebin");
    if (!zqfuzz::WriteLoopImageQ1(path)) zqfuzz::Finding("cannot write the console image");
    // Files the console words write land in the fuzzer's folder.
    if (::chdir(zqfuzz::Folder().c_str()) != 0) zqfuzz::Finding("cannot enter the fuzz folder");
    return path;
  }();

  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != std::string::npos || text.find("..") != std::string::npos) return 0;
  std::vector<std::string> lines;
  size_t from = 0;
  while (from <= text.size() && lines.size() < kMaxLines) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, std::min(end - from, kMaxLine)));
    from = end + 1;
  }

  zqfuzz::QuietOutput quiet;
  if (!Init(image.c_str())) zqfuzz::Finding("the console image does not load");
  for (const std::string& line : lines) {
    if (!Inicialized.load()) break;  // quit ended the session
    PlPutCMD(line);
    if (!WaitForWorker(kLineDeadline)) {
      std::vector<char> file(PlFileBufferSize, '\0');
      unsigned long stopLine = 0;
      bool flag = false;
      PlStop(file.data(), &stopLine, &flag);
      if (!WaitForWorker(kStopDeadline))
        zqfuzz::Finding("the worker did not end a request after Stop: " + line);
    }
  }
  DeInit();
  return 0;
}
