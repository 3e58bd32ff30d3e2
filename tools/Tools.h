// Stand-ins for the target tool chain: assembler, linker, C compiler drivers
// and loader, each a function with the program's command line and its two
// output streams, so that the programs in this folder are thin wrappers and
// tests can run the tools in-process. Each answers the program's exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zqtools {

using ToolMain = int (*)(int argc, char** argv, std::ostream& out, std::ostream& err);

// Runs a tool in-process with the command line args (args[0] is the program
// name). What it writes to its output and error streams is added to *out and
// *err, either of which may be null. Answers the tool's exit status.
int runTool(ToolMain tool, std::vector<std::string> args, std::string* out, std::string* err);

// zq-as: assembles one source file into an object file.
int assemblerMain(int argc, char** argv, std::ostream& out, std::ostream& err);
// zq-ld: links object files, in the order given, into a program image.
int linkerMain(int argc, char** argv, std::ostream& out, std::ostream& err);
// zq-lcc-k1 / zq-lcc-k2: there is no C compiler in this tool chain.
int compilerMain(int argc, char** argv, std::ostream& out, std::ostream& err);
// zq-ploader: checks that an image loads and tells where it would go.
int loaderMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace zqtools

namespace zqtools {
// zq-democonf: a configuration folder for the host with the given projects open
// (the last one current), or, with --current-files, the source files of the
// project that a configuration folder makes current.
int demoConfigMain(int argc, char** argv, std::ostream& out, std::ostream& err);
}  // namespace zqtools
