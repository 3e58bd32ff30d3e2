// The global configuration file reader on arbitrary settings parts. The
// settings read are written back by the shutdown path and read again: they
// must come back the same, and the listed project must be reopened both
// times. The project list itself is fixed (one project of our own), so that
// no input names a file outside the fuzzer's folder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "project/ProjectAPI.h"

namespace {

struct Snapshot {
  s_ConfigFileInformation settings;
  std::string project;
};

Snapshot Take() {
  Snapshot s;
  s.settings = ConfigFileInformation;
  s.project = Project ? Project->Path : std::string();
  return s;
}

// A record of no values reads back as one empty value, which every user of
// the lists skips; the lists are compared without empty values.
TValueList NonEmpty(const TValueList& values) {
  TValueList out;
  for (const std::string& v : values)
    if (!v.empty()) out.push_back(v);
  return out;
}

std::string Differs(const s_ConfigFileInformation& a, const s_ConfigFileInformation& b) {
  if (a.DebugCompile != b.DebugCompile) return "DebugCompile";
  if (a.ProcessorType != b.ProcessorType) return "ProcessorType";
  if (a.AssemblerName != b.AssemblerName) return "AssemblerName";
  if (a.CompilerName != b.CompilerName) return "CompilerName";
  if (a.LinkerName != b.LinkerName) return "LinkerName";
  if (a.CompilerDir != b.CompilerDir) return "CompilerDir";
  if (a.BinaryUtilitiesPath != b.BinaryUtilitiesPath) return "BinaryUtilitiesPath";
  if (NonEmpty(a.DefaultIncludeDirs) != NonEmpty(b.DefaultIncludeDirs)) return "DefaultIncludeDirs";
  if (NonEmpty(a.DefaultLibs) != NonEmpty(b.DefaultLibs)) return "DefaultLibs";
  if (a.UseCygWin != b.UseCygWin) return "UseCygWin";
  if (a.AutoRewriteMakefile != b.AutoRewriteMakefile) return "AutoRewriteMakefile";
  if (a.DebugTarget != b.DebugTarget) return "DebugTarget";
  if (a.LoaderName != b.LoaderName) return "LoaderName";
  if (a.UploadToPROM != b.UploadToPROM) return "UploadToPROM";
  if (a.HideAdvancedDebugging != b.HideAdvancedDebugging) return "HideAdvancedDebugging";
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string config = zqfuzz::File("ZQ-DBG.conf");
  static const std::string project = zqfuzz::File("listed.proj");
  static char* configPath = nullptr;
  if (!configPath) {
    configPath = strdup(config.c_str());
    const std::string text =
        "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#///main.c;\n\n";
    zqfuzz::WriteBytes(project, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  ConfigFile = configPath;

  std::string text(reinterpret_cast<const char*>(data), size);
  const size_t list = text.find("@Projects@");
  if (list != std::string::npos) text.erase(list);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "@Projects@\n" + project + "\n@END@";
  if (!zqfuzz::WriteBytes(config, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return 0;

  zqfuzz::QuietOutput quiet;
  const bool opened = OpenResentProj();
  // A file that could not be read is kept aside with its bytes unchanged;
  // the backup is removed so that every input starts without one.
  const std::string backup = config + ".bak";
  if (!TakeConfigFileNotice().empty() && zqfuzz::ReadText(backup) != text)
    zqfuzz::Finding("the backup of an unreadable configuration file differs from it:\n" + text);
  ::unlink(backup.c_str());
  const Snapshot first = Take();
  ProjDeInitAll();
  const bool reopened = OpenResentProj();
  TakeConfigFileNotice();
  ::unlink(backup.c_str());
  const Snapshot second = Take();
  ProjDeInitAll();
  const std::string field = Differs(first.settings, second.settings);
  if (!field.empty()) zqfuzz::Finding("the setting " + field + " changed on save and reload of:\n" + text);
  if (opened && (!reopened || first.project != second.project))
    zqfuzz::Finding("the listed project was not reopened after save and reload of:\n" + text);
  return 0;
}
