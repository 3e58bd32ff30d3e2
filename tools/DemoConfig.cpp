// zq-democonf: writes the plug-in's configuration file for a fresh host
// configuration folder, with the given projects listed as open, through the
// project code's own writer; the host then starts with those projects open,
// the last one given current. With --current-files it reads a configuration
// folder as the plug-in does at start and lists the source files of the
// project that becomes current, one path a line, so that scripts/run.sh
// opens the files of the current project whatever the configuration holds.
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

std::string configFile(const std::string& configFolder) {
  return configFolder + "/plugins/ZQ-DBG/ZQ-DBG.conf";
}

// The source files of the project that the configuration makes current.
int currentFiles(const std::string& configFolder, std::ostream& out, std::ostream& err) {
  const std::string file = configFile(configFolder);
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    err << "zq-democonf: no configuration file " << file << "\n";
    return 1;
  }
  ConfigFile = strdup(file.c_str());
  if (!ConfigFile) return 1;
  // Read as at the plug-in's start; the file is not written back.
  const bool opened = OpenResentProj();
  if (opened) {
    if (TValueList* files = ProjDefineHeadder("Files#"))
      for (const std::string& f : *files)
        if (!f.empty()) out << f << "\n";
  }
  while (ProjIsInizialized()) ProjDeInit();
  delete PList;
  PList = nullptr;
  free(ConfigFile);
  ConfigFile = nullptr;
  return 0;
}

}  // namespace

int demoConfigMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc == 3 && std::strcmp(argv[1], "--current-files") == 0) return currentFiles(argv[2], out, err);
  if (argc < 3) {
    err << "usage: zq-democonf CONFIG-FOLDER PROJECT.proj...   (the last project is current)\n"
           "       zq-democonf --current-files CONFIG-FOLDER\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/plugins/ZQ-DBG";
  if (!makeFolders(folder)) {
    err << "zq-democonf: cannot create " << folder << "\n";
    return 1;
  }
  const std::string file = configFile(argv[1]);
  ConfigFile = strdup(file.c_str());
  if (!ConfigFile) return 1;
  RestorGlobalSettingsToDefault();
  // The demo is there to be debugged: show the full debugging interface.
  ConfigFileInformation.HideAdvancedDebugging = false;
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
