// The stand-in tool chain in-process, for its fuzz targets and the seed
// writer: running a tool, the sources they start from, and the check that a
// linked image loads.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zqfuzz {

using ToolMain = int (*)(int, char**, std::ostream&, std::ostream&);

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

// Whether path holds an image of the generation (1 or 2) whose symbol
// database reads; *why says what is wrong when not.
bool ImageLoads(const std::string& path, int generation, std::string* why);

}  // namespace zqfuzz
