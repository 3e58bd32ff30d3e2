// Builds a demo program with the stand-in tool chain, as its project's
// makefile does, for the tests that run the demos.
#pragma once

#include <string>
#include <vector>

#include "tools/Tools.h"

namespace zqdemo {

// Assembles main.s and routines.s of the demo folder and links them into
// output. A debug build has line information and, in the second generation
// (q2), hardware debugging and the trap handler (trapHandler, assembled for
// trapArch). Answers false, with the tools' errors in err, when a tool fails.
inline bool BuildDemo(const std::string& folder, const std::string& arch, bool q2, bool debug,
                      const std::string& trapHandler, const std::string& trapArch,
                      const std::string& objectsPrefix, const std::string& output, std::string* err) {
  std::vector<std::string> objects;
  for (const char* f : {"main", "routines"}) {
    std::vector<std::string> args = {"zq-as", folder + "/" + f + ".s", "--arch=" + arch};
    if (debug) args.push_back("-g");
    if (debug && q2) args.push_back("--enable-hardware-debugging");
    objects.push_back(objectsPrefix + f + ".o");
    args.push_back("--output=" + objects.back());
    if (zqtools::runTool(zqtools::assemblerMain, args, nullptr, err) != 0) return false;
  }
  if (debug && q2) {
    objects.push_back(objectsPrefix + "soft_breakpoints.o");
    if (zqtools::runTool(zqtools::assemblerMain,
                         {"zq-as", trapHandler, "--arch=" + trapArch, "--output=" + objects.back()}, nullptr,
                         err) != 0)
      return false;
  }
  std::vector<std::string> args = {"zq-ld"};
  args.insert(args.end(), objects.begin(), objects.end());
  args.push_back("--output=" + output);
  return zqtools::runTool(zqtools::linkerMain, args, nullptr, err) == 0;
}

}  // namespace zqdemo
