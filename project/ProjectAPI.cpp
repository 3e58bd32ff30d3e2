// Open-project list, project C interface, global settings and the global
// configuration file.
#include "project/ProjectAPI.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "project/AtomicFile.h"

TProject* Project = nullptr;
ProjListBeginning* PList = nullptr;
s_ConfigFileInformation ConfigFileInformation;
char* ConfigFile = nullptr;
std::string (*PrepFileOutput)(const char*) = PFileOutput;
extern const char* const NewProjectPath = "Add new project here";

namespace {

const char* const kHeader142 = "Geany zq-dbg plugin v1.4.2";
const char* const kHeader14 = "Geany zq-dbg plugin v1.4";
const char* const kHeader11 = "Geany zq-dbg plugin v1.1";

void Register(TProject* project) {
  if (!PList) PList = new ProjListBeginning;
  ProjList* node = new ProjList;
  node->Proj = project;
  ProjList** tail = &PList->First;
  while (*tail) tail = &(*tail)->Next;
  *tail = node;
  Project = project;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME")) {
    if (*home) return home;
  }
  // No HOME in the environment: the account's home folder.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return std::string();
}

// The configuration file; empty when there is none to use.
std::string ConfigPath() {
  if (ConfigFile) return ConfigFile;
  const std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home + "/ZQ.log";
}

// One line of at most limit-1 characters (a carriage return before the line
// feed is dropped). False at the end of the file, for a longer line and for a
// line holding a zero byte (a path or a setting would be cut there), which
// leave the stream failed.
bool ReadLine(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  if (in.fail()) return false;
  std::streambuf* buf = in.rdbuf();
  const int eof = std::char_traits<char>::eof();
  int c = buf->sbumpc();
  if (c == eof) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  while (c != eof && c != '\n') {
    if (line.size() + 1 >= limit || c == '\0') {
      in.setstate(std::ios::failbit);
      return false;
    }
    line.push_back(static_cast<char>(c));
    c = buf->sbumpc();
  }
  if (c == eof) in.setstate(std::ios::eofbit);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

const char* BoolWord(bool value) { return value ? "TRUE" : "FALSE"; }

// Reads lines 2 to 16 of the configuration file into settings. False when the
// settings part is damaged; the fields not read keep what settings held.
bool ReadSettings(std::istream& in, s_ConfigFileInformation& settings, bool withHideLine) {
  std::string line;
  TProject scratch;
  auto text = [&](std::string& field) {
    if (!ReadLine(in, line, 1000)) return false;
    field = line;
    return true;
  };
  auto flag = [&](bool& field) {
    if (!ReadLine(in, line, 1000)) return false;
    field = line == "TRUE";
    return true;
  };
  auto record = [&](const char* key, TValueList& field) {
    TValueList values;
    if (!scratch.GetRecord(&in, key, values)) return false;
    field = values;
    return true;
  };
  if (!text(settings.AssemblerName) || !text(settings.BinaryUtilitiesPath) || !text(settings.CompilerName) ||
      !text(settings.CompilerDir) || !flag(settings.DebugCompile) ||
      !record("Includes#", settings.DefaultIncludeDirs))
    return false;
  if (!ReadLine(in, line, 1000)) return false;
  settings.DebugTarget = line == "JTAG" ? 1 : 0;
  if (!flag(settings.UseCygWin) || !record("Libs#", settings.DefaultLibs) || !text(settings.LinkerName) ||
      !text(settings.LoaderName) || !flag(settings.UploadToPROM) || !text(settings.ProcessorType) ||
      !flag(settings.AutoRewriteMakefile))
    return false;
  if (withHideLine) return flag(settings.HideAdvancedDebugging);
  settings.HideAdvancedDebugging = true;
  return true;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\n\r") != std::string::npos; }

// Why the settings cannot be written as lines and records; empty when they can.
std::string SettingsProblem(const s_ConfigFileInformation& s) {
  const std::string* texts[] = {&s.AssemblerName, &s.BinaryUtilitiesPath, &s.CompilerName, &s.CompilerDir,
                                &s.LinkerName,    &s.LoaderName,          &s.ProcessorType};
  for (const std::string* t : texts)
    if (HasLineBreak(*t)) return "the setting \"" + *t + "\" holds a line break";
  for (const TValueList* list : {&s.DefaultIncludeDirs, &s.DefaultLibs})
    for (const std::string& v : *list)
      if (v.find_first_of(",;\n\r") != std::string::npos)
        return "the value \"" + v + "\" holds \",\", \";\" or a line break";
  return std::string();
}

// The message about the configuration file that start-up left for the user.
std::string ConfigNotice;
// A configuration file that could not be read and could not be kept aside
// either: it is not replaced while it stays the configuration file.
std::string UntouchableConfig;

// Keeps a copy of the configuration file beside it before anything replaces
// it: path.bak, or path.bak.2, path.bak.3, ... when an earlier backup holds
// other bytes. A backup that already holds the same bytes is used again, so
// that starting twice on the same file makes one backup. Answers the
// backup's path, or an empty text with the reason.
std::string KeepAside(const std::string& path, std::string& why) {
  std::string bytes;
  if (ReadWholeFile(path, bytes, why) != EFileRead::Read) return std::string();
  for (int n = 1; n <= 100; ++n) {
    const std::string backup = path + ".bak" + (n == 1 ? std::string() : "." + std::to_string(n));
    struct stat st;
    if (::lstat(backup.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        why = std::string(std::strerror(errno)) + " (" + backup + ")";
        return std::string();
      }
      return WriteFileReplacing(backup, bytes, &why) ? backup : std::string();
    }
    std::string earlier, ignored;
    if (ReadWholeFile(backup, earlier, ignored) == EFileRead::Read && earlier == bytes) return backup;
  }
  why = "the names " + path + ".bak to " + path + ".bak.100 are taken";
  return std::string();
}

// A configuration file that exists but could not be read (all: nothing of it
// was taken; otherwise only a part) is kept aside before the settings written
// at shutdown replace it, and the user is told what happened.
void ConfigNotRead(const std::string& path, bool all) {
  std::string text =
      all ? "The settings of ZQ-DBG were reset to their defaults, because its configuration file " + path +
                " could not be read."
          : "The configuration file " + path +
                " of ZQ-DBG is damaged: the settings that could not be read from it were reset to "
                "their defaults, and the projects it lists may not all be open.";
  std::string why;
  const std::string backup = KeepAside(path, why);
  if (!backup.empty()) {
    text += " The old file is kept as " + backup + ".";
  } else {
    text += " The old file could not be kept aside (" + why +
            "), so it is left as it is and the settings will not be saved.";
    UntouchableConfig = path;
  }
  ConfigNotice = text;
}

void Getter(std::string* out, int list) {
  try {
    if (Project && out) TProject::FillStringFromList(*out, Project->Lists[list]);
  } catch (...) {
  }
}

}  // namespace

std::string PFileOutput(const char* text) { return FileOutput(text); }

std::string TakeConfigFileNotice() {
  std::string text;
  text.swap(ConfigNotice);
  return text;
}

extern "C" {

bool ProjInitNew(std::string* errorText) {
  try {
    TProject* project = new TProject();
    Register(project);
    if (errorText) *errorText = project->ErrorText;
    return project->ErrorFlag;
  } catch (...) {
    if (errorText) *errorText = "Out of memory.";
    return true;
  }
}

bool ProjInitOpen(std::string* errorText, const char* path) {
  try {
    std::unique_ptr<TProject> project(new TProject(path));
    if (errorText) *errorText = project->ErrorText;
    if (project->ErrorFlag) return true;
    Register(project.release());
    return false;
  } catch (...) {
    if (errorText) *errorText = "Out of memory.";
    return true;
  }
}

void ProjDeInit() {
  if (!Project || !PList || !PList->First) return;
  // The current project itself; a project that is not in the list stands
  // for the first one with the same path.
  ProjList** link = &PList->First;
  while (*link && (*link)->Proj != Project) link = &(*link)->Next;
  if (!*link) {
    link = &PList->First;
    while (*link && (*link)->Proj->Path != Project->Path) link = &(*link)->Next;
  }
  if (!*link) return;
  ProjList* node = *link;
  *link = node->Next;
  delete node->Proj;
  delete node;
  Project = PList->First ? PList->First->Proj : nullptr;
}

void ProjDeInitAll() {
  std::ostringstream out;
  std::string problem;
  try {
    const s_ConfigFileInformation& s = ConfigFileInformation;
    problem = SettingsProblem(s);
    out << kHeader142 << '\n'
        << s.AssemblerName << '\n'
        << s.BinaryUtilitiesPath << '\n'
        << s.CompilerName << '\n'
        << s.CompilerDir << '\n'
        << BoolWord(s.DebugCompile) << '\n';
    TProject::FillFealdFromList(&out, "Includes#", s.DefaultIncludeDirs);
    out << (s.DebugTarget != 0 ? "JTAG" : "FuncModel") << '\n' << BoolWord(s.UseCygWin) << '\n';
    TProject::FillFealdFromList(&out, "Libs#", s.DefaultLibs);
    out << s.LinkerName << '\n'
        << s.LoaderName << '\n'
        << BoolWord(s.UploadToPROM) << '\n'
        << s.ProcessorType << '\n'
        << BoolWord(s.AutoRewriteMakefile) << '\n'
        << BoolWord(s.HideAdvancedDebugging) << '\n'
        << "@Projects@\n";
  } catch (...) {
    problem = "out of memory";
  }

  Project = nullptr;
  if (PList) {
    ProjList* node = PList->First;
    while (node) {
      ProjList* next = node->Next;
      try {
        // A path with a line break cannot be listed; it would read back as two bogus lines.
        if (node->Proj && node->Proj->Path != NewProjectPath && !HasLineBreak(node->Proj->Path))
          out << node->Proj->Path << '\n';
      } catch (...) {
        problem = "out of memory";
      }
      delete node->Proj;
      delete node;
      node = next;
    }
    delete PList;
    PList = nullptr;
  }

  try {
    const std::string path = ConfigPath();
    if (path.empty()) return;
    std::string why;
    if (!UntouchableConfig.empty() && path == UntouchableConfig) {
      why = "it could not be read at start and could not be kept aside";
    } else if (problem.empty()) {
      out << "@END@";
      if (WriteFileReplacing(path, out.str(), &why)) return;
    } else {
      why = problem;
    }
    std::ostringstream line;
    line << "Can`t write the configuration file " << path << ": " << why << ".\n";
    std::cout << line.str();
  } catch (...) {
  }
}

bool ProjSave(const char* path) {
  try {
    if (!Project) return false;
    if (path) Project->Path = path;
    return Project->Save();
  } catch (...) {
    return false;
  }
}

bool ProjMake() {
  try {
    if (!Project) return false;
    return Project->GenerateMakeFile();
  } catch (...) {
    // The failure's reason replaces whatever the project last reported.
    try {
      if (Project) Project->ErrorText = "Cannot write makefile.";
    } catch (...) {
    }
    return false;
  }
}

bool ProjIsInizialized() { return Project != nullptr; }

std::string* GetName() { return Project ? &Project->Path : nullptr; }

void SetPointer(void* project) { Project = static_cast<TProject*>(project); }

bool SetPointerByName(const char* path) {
  try {
    if (!path || !PList) return false;
    std::string wanted = path;
    TProject::CorrectSlaches(wanted);
    for (ProjList* node = PList->First; node; node = node->Next) {
      if (!node->Proj) continue;
      std::string have = node->Proj->Path;
      TProject::CorrectSlaches(have);
      if (have == wanted) {
        Project = node->Proj;
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

void CheckSlach(std::string* path) {
  if (Project && path) TProject::CorrectSlaches(*path);
}

TValueList* ProjDefineHeadder(const char* key) {
  try {
    if (!Project || !key) return nullptr;
    const std::string text = std::string("#") + key;
    TValueList* list = Project->DefineHeadder(text.c_str());
    if (list && list->empty()) list->push_back(std::string());
    return list;
  } catch (...) {
    return nullptr;
  }
}

bool OpenResentProj() {
  try {
    RestorGlobalSettingsToDefault();
    auto newProject = []() {
      std::string ignored;
      ProjInitNew(&ignored);
    };
    ConfigNotice.clear();
    UntouchableConfig.clear();
    const std::string path = ConfigPath();
    std::ifstream in;
    if (!path.empty()) in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
      // No file yet is the first start; a file that is there but does
      // not open is one that could not be read.
      struct stat st;
      if (!path.empty() && ::stat(path.c_str(), &st) == 0) ConfigNotRead(path, true);
      newProject();
      return false;
    }
    std::string line;
    if (!ReadLine(in, line, 1000) || (line != kHeader142 && line != kHeader14 && line != kHeader11)) {
      in.close();
      ConfigNotRead(path, true);
      newProject();
      return false;
    }
    // A damaged settings part leaves the fields it could not read at their
    // defaults and reopens no project.
    s_ConfigFileInformation settings = ConfigFileInformation;
    const bool sound = ReadSettings(in, settings, line == kHeader142);
    ConfigFileInformation = settings;

    bool opened = false;
    // Whether something of the file was left unread (a damaged line, or
    // text where the projects section should begin); a file that ends
    // after its settings or in its projects section lost nothing.
    bool damaged = !sound;
    if (sound && ReadLine(in, line, 10000)) {
      if (line == "@Projects@") {
        while (ReadLine(in, line, 10000) && line != "@END@") {
          std::string ignored;
          ProjInitOpen(&ignored, line.c_str());
          if (Project) opened = true;
        }
        if (in.fail() && !in.eof()) damaged = true;
      } else {
        damaged = true;
      }
    } else if (sound && !in.eof()) {
      damaged = true;
    }
    if (damaged) {
      in.close();
      ConfigNotRead(path, false);
    }
    if (!opened) newProject();
    return opened;
  } catch (...) {
    return Project != nullptr;
  }
}

s_ConfigFileInformation* RestorGlobalSettingsToDefault() {
  s_ConfigFileInformation& s = ConfigFileInformation;
  try {
    s.DebugCompile = true;
    s.ProcessorType = "ZQc775K600704";
    s.AssemblerName = "zq-as";
    s.CompilerName = "zq-lcc";
    s.LinkerName = "zq-ld";
    s.CompilerDir = " ";
    s.BinaryUtilitiesPath = " ";
    s.DefaultIncludeDirs.clear();
    s.DefaultLibs.clear();
    s.UseCygWin = false;
    s.AutoRewriteMakefile = true;
    s.DebugTarget = 0;
    s.LoaderName = "zq-ploader";
    s.UploadToPROM = false;
    s.HideAdvancedDebugging = true;
  } catch (...) {
  }
  return &s;
}

std::string PFilePrintOutput(const char* text) {
  try {
    return FilePrintOutput(text);
  } catch (...) {
    return std::string();
  }
}

void GetIncludeDirs(std::string* out) { Getter(out, PL_IncludeDir); }
void GetLibDirs(std::string* out) { Getter(out, PL_LibDir); }
void GetLibs(std::string* out) { Getter(out, PL_Libs); }
void GetFiles(std::string* out) { Getter(out, PL_Files); }
void GetObjectFiles(std::string* out) { Getter(out, PL_ObjectFiles); }
void GetProjectPath(std::string* out) { Getter(out, PL_ProjectPath); }
void GetLanguage(std::string* out) { Getter(out, PL_Language); }
void GetAsemblerOptions(std::string* out) { Getter(out, PL_AsemblerOptions); }
void GetLinkerOptions(std::string* out) { Getter(out, PL_LinkerOptions); }

}  // extern "C"
