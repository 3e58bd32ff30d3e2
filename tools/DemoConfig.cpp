// zq-democonf: writes the plug-in's configuration file for a fresh host
// configuration folder, with the given projects listed as open, through the
// project code's own writer; the host then starts with those projects open.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "project/ProjectAPI.h"
#include "tools/Tools.h"

namespace zqtools {
namespace {

bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0) {
      struct stat st;
      if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
  }
  return true;
}

}  // namespace

int demoConfigMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc < 3) {
    err << "usage: zq-democonf CONFIG-FOLDER PROJECT.proj...\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/plugins/ZQ-DBG";
  if (!makeFolders(folder)) {
    err << "zq-democonf: cannot create " << folder << "\n";
    return 1;
  }
  const std::string file = folder + "/ZQ-DBG.conf";
  ConfigFile = strdup(file.c_str());
  if (!ConfigFile) return 1;
  RestorGlobalSettingsToDefault();
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    std::string error;
    // Answers true when the project could not be opened.
    if (ProjInitOpen(&error, argv[i])) {
      err << "zq-democonf: " << argv[i] << ": " << error << "\n";
      status = 1;
    }
  }
  if (status == 0) {
    ProjDeInitAll();
    out << "zq-democonf: wrote " << file << "\n";
  }
  free(ConfigFile);
  ConfigFile = nullptr;
  return status;
}

}  // namespace zqtools
