/*
 * Runs a tool function in-process. It builds a null-terminated argv pointing into its own copy of
 * args, collects both streams in string buffers and appends them to the caller's strings.
 */
#include <sstream>

#include "tools/Tools.h"

namespace zqtools {

int runTool(ToolMain tool, std::vector<std::string> args, std::string* out, std::string* err) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::ostringstream output, errors;
  const int status = tool(static_cast<int>(args.size()), argv.data(), output, errors);
  if (out != nullptr) *out += output.str();
  if (err != nullptr) *err += errors.str();
  return status;
}

}  // namespace zqtools
