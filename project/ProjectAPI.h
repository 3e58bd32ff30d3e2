// Open-project list with one current project, the flat C interface through
// which the plug-in shell reaches projects, the global settings record and the
// global configuration file "ZQ-DBG.conf". GTK main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "project/Project.h"

#define ZQ_PROJECT_EXPORT __attribute__((visibility("default")))

// Global settings, kept in the configuration file.
struct s_ConfigFileInformation {
  bool DebugCompile = false;
  std::string ProcessorType;
  std::string AssemblerName;
  std::string CompilerName;
  std::string LinkerName;
  std::string CompilerDir;
  std::string BinaryUtilitiesPath;
  TValueList DefaultIncludeDirs;
  TValueList DefaultLibs;
  bool UseCygWin = false;
  bool AutoRewriteMakefile = false;
  int32_t DebugTarget = 0;  // 0: functional model, otherwise the JTAG adapter
  std::string LoaderName;
  bool UploadToPROM = false;
  bool HideAdvancedDebugging = false;
};

// One node of the open-project list; the list owns the node and its project.
struct ProjList {
  TProject* Proj = nullptr;
  ProjList* Next = nullptr;
};

// Head of the open-project list.
struct ProjListBeginning {
  ProjList* First = nullptr;
};

// The current project (null when none is open) and the open-project list
// (null until the first project is registered and after ProjDeInitAll).
extern TProject* Project;
extern ProjListBeginning* PList;
// The global settings.
extern s_ConfigFileInformation ConfigFileInformation;
// Path of the configuration file; the plug-in entry points set and free it
// (Geany's configuration folder, "plugins", "ZQ-DBG", "ZQ-DBG.conf"). When it
// is null the file is "ZQ.log" in the home folder.
extern char* ConfigFile;
// Hook through which the build and upload actions pass folder and file names.
extern std::string (*PrepFileOutput)(const char*);

// The placeholder path of a new, never saved project.
extern const char* const NewProjectPath;

std::string PFileOutput(const char* text);

// What OpenResentProj found wrong with a configuration file that is there but
// could not be read (in full): the settings that were reset and where the old
// file was kept aside. Empty when there is nothing to tell. Taking the text
// clears it, so that the user is told once.
std::string TakeConfigFileNotice();

extern "C" {
ZQ_PROJECT_EXPORT bool ProjInitNew(std::string* errorText);
ZQ_PROJECT_EXPORT bool ProjInitOpen(std::string* errorText, const char* path);
ZQ_PROJECT_EXPORT void ProjDeInit();
ZQ_PROJECT_EXPORT void ProjDeInitAll();
ZQ_PROJECT_EXPORT bool ProjSave(const char* path);
ZQ_PROJECT_EXPORT bool ProjMake();
ZQ_PROJECT_EXPORT bool ProjIsInizialized();
ZQ_PROJECT_EXPORT std::string* GetName();
ZQ_PROJECT_EXPORT void SetPointer(void* project);
ZQ_PROJECT_EXPORT bool SetPointerByName(const char* path);
ZQ_PROJECT_EXPORT void CheckSlach(std::string* path);
ZQ_PROJECT_EXPORT TValueList* ProjDefineHeadder(const char* key);
ZQ_PROJECT_EXPORT bool OpenResentProj();
ZQ_PROJECT_EXPORT s_ConfigFileInformation* RestorGlobalSettingsToDefault();
ZQ_PROJECT_EXPORT std::string PFilePrintOutput(const char* text);

ZQ_PROJECT_EXPORT void GetIncludeDirs(std::string* out);
ZQ_PROJECT_EXPORT void GetLibDirs(std::string* out);
ZQ_PROJECT_EXPORT void GetLibs(std::string* out);
ZQ_PROJECT_EXPORT void GetFiles(std::string* out);
ZQ_PROJECT_EXPORT void GetObjectFiles(std::string* out);
ZQ_PROJECT_EXPORT void GetProjectPath(std::string* out);
ZQ_PROJECT_EXPORT void GetLanguage(std::string* out);
ZQ_PROJECT_EXPORT void GetAsemblerOptions(std::string* out);
ZQ_PROJECT_EXPORT void GetLinkerOptions(std::string* out);
}
