// The stand-in tool chain in-process, for its fuzz targets and the seed
// writer: running a tool, the sources they start from, and the check that a
// linked image loads.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/Tools.h"

namespace zqfuzz {

using ToolMain = zqtools::ToolMain;

// Runs the tool with args (args[0] is the program name); what it writes to
// its error stream goes to *err. Answers the exit status.
int RunTool(ToolMain tool, std::vector<std::string> args, std::string* err);

// The include file that the assembler target puts beside its input, under
// the name kIncludeName.
extern const char* const kIncludeName;
extern const char* const kIncludeText;

// A source with data, a global routine and jumps that the linker target
// links beside its input (assembled for the input's generation).
extern const char* const kLinkPartner;

// Sources for the seeds of both targets: name and text. The demo programs,
// the software-breakpoint handler, and one source per generation with every
// directive and operand form.
std::vector<std::pair<std::string, std::string>> SourceSeeds();

// The software-breakpoint handler's source file.
std::string TrapHandlerSource();

bool Exists(const std::string& path);

// What is wrong with the outcome of a link to image (exit status, error
// text) of a program of the generation (1 or 2): an exit status other than 0
// or 1, a temporary file left behind, an image left by a failed link, a
// failed link without a message, or an image whose symbol database does not
// read. Empty when nothing is.
std::string LinkFault(int status, const std::string& err, const std::string& image, int generation);

}  // namespace zqfuzz
