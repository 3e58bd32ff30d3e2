// zq-as on arbitrary source text, assembled for both generations (the
// second with the debugging words, linked with the software-breakpoint
// handler), with a file to include beside it. Whatever the text holds, the
// assembler ends soon with status 0 or 1; a failure leaves no object and
// names the source line (or the tool) on every message line; an object it
// writes reads back in the linker, and an image the linker makes from it
// loads in the symbol database.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTools.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace {

// The trap handler object that second-generation debug builds link.
const std::string& TrapHandler() {
  static const std::string object = [] {
    const std::string path = zqfuzz::File("soft_breakpoints.o");
    std::string err;
    if (zqfuzz::RunTool(zqtools::assemblerMain,
                        {"zq-as", std::string("--arch=") + zqtools::kArchQ2, "--output=" + path,
                         zqfuzz::TrapHandlerSource()},
                        &err) != 0)
      zqfuzz::Finding("the software-breakpoint handler does not assemble: " + err);
    return path;
  }();
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string source = zqfuzz::File("input.s");
  static const std::string object = zqfuzz::File("input.o");
  static const std::string image = zqfuzz::File("input.imagebin");
  static const bool ready = [] {
    std::ofstream include(zqfuzz::File(zqfuzz::kIncludeName), std::ios::binary | std::ios::trunc);
    include << zqfuzz::kIncludeText;
    return static_cast<bool>(include.flush());
  }();
  if (!ready || !zqfuzz::WriteBytes(source, data, size)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  zqfuzz::QuietOutput quiet;
  for (const bool first : {true, false}) {
    const std::string arch = first ? zqtools::kArchQ1 : zqtools::kArchQ2;
    std::vector<std::string> args = {"zq-as", "--arch=" + arch, "-g", "--output=" + object, source};
    if (!first) args.push_back("--enable-hardware-debugging");
    std::remove(object.c_str());
    std::string err;
    const int status = zqfuzz::RunTool(zqtools::assemblerMain, args, &err);
    const std::string context = " (" + arch + ")\n" + err + "--- source:\n" + text;
    if (status != 0 && status != 1) zqfuzz::Finding("zq-as exits with " + std::to_string(status) + context);
    if (status == 1) {
      if (zqfuzz::Exists(object)) zqfuzz::Finding("a failed assembly leaves an object" + context);
      if (err.empty()) zqfuzz::Finding("a failed assembly says nothing" + context);
      size_t start = 0;
      while (start < err.size()) {
        const size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end - start);
        if (line.rfind("/", 0) != 0 && line.rfind("zq-as: ", 0) != 0)
          zqfuzz::Finding("a message names neither a source line nor the tool: " + line + context);
        if (end == std::string::npos) break;
        start = end + 1;
      }
      continue;
    }
    zqtools::ObjectFile read;
    std::string error;
    if (!zqtools::readObject(object, &read, &error))
      zqfuzz::Finding("the object does not read back: " + error + context);

    std::vector<std::string> link = {"zq-ld", object};
    if (!first) link.push_back(TrapHandler());
    link.push_back("--output=" + image);
    std::remove(image.c_str());
    const int linked = zqfuzz::RunTool(zqtools::linkerMain, link, &err);
    const std::string fault = zqfuzz::LinkFault(linked, err, image, first ? 1 : 2);
    if (!fault.empty()) zqfuzz::Finding(fault + context + "--- zq-ld:\n" + err);
  }
  return 0;
}
