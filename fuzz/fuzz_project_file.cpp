// The project file reader on arbitrary files. A file that loads is saved in
// the current format and read back, and that once more: the second round must
// give the same stored lists as the first, and the tool-chain choice the
// loaded project built with must survive, so opening and saving a project
// never changes it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "project/Project.h"

namespace {

const struct {
  const char* key;
  int pos;
} kStored[] = {
    {"Language#", PL_Language},
    {"IncludeDir#", PL_IncludeDir},
    {"LibDir#", PL_LibDir},
    {"Libs#", PL_Libs},
    {"Files#", PL_Files},
    {"AsemblerOptions#", PL_AsemblerOptions},
    {"LinkerOptions#", PL_LinkerOptions},
    {"C89Options#", PL_C89Options},
    {"ProcessorType#", PL_ProcessorType},
    {"CompileType#", PL_CompileType},
    {"AsmStr#", PL_AsmStr},
    {"CStr#", PL_CStr},
    {"LinkStr#", PL_LinkStr},
    {"Crt0Str#", PL_Crt0Str},
    {"BinStr#", PL_BinStr},
    {"UploadStr#", PL_UploadStr},
    {"UploadType#", PL_UploadType},
    {"DebTarget#", PL_DebTarget},
};

// Empty values carry nothing (every user of the lists skips them, and a save
// leaves them out), so lists are compared without them.
TValueList NonEmpty(const TValueList& values) {
  TValueList out;
  for (const std::string& v : values)
    if (!v.empty()) out.push_back(v);
  return out;
}

std::string Show(const TValueList& values) {
  std::string text = "[";
  for (const std::string& v : values) text += "\"" + v + "\" ";
  return text + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = zqfuzz::File("input.proj");
  static const std::string first = zqfuzz::File("first.proj");
  static const std::string second = zqfuzz::File("second.proj");
  if (!zqfuzz::WriteBytes(input, data, size)) return 0;
  zqfuzz::QuietOutput quiet;
  TProject loaded(input.c_str());
  if (loaded.ErrorFlag) return 0;
  const std::string file = zqfuzz::ReadText(input);
  const std::string choice =
      !loaded.Lists[PL_IsDefault].empty() && loaded.Lists[PL_IsDefault][0] == "TRUE" ? "TRUE" : "FALSE";

  // The first save may spell a hand-edited value differently (paths in
  // their stored form, "\\" as "/", empty values left out); from then on a
  // save and a reload must give the same project every time.
  if (!loaded.WriteProjectToFile(first.c_str())) return 0;  // a value the format cannot keep: refused
  TProject once(first.c_str());
  if (once.ErrorFlag) zqfuzz::Finding("a saved project does not read back: " + once.ErrorText + "\n" + file);
  if (once.Lists[PL_IsDefault] != TValueList{choice})
    zqfuzz::Finding("IsDefault# became " + Show(once.Lists[PL_IsDefault]) + ", in effect was " + choice +
                    "\n" + file);
  if (!once.WriteProjectToFile(second.c_str()))
    zqfuzz::Finding("a reread project cannot be saved again\n" + file);
  TProject twice(second.c_str());
  if (twice.ErrorFlag)
    zqfuzz::Finding("a project saved twice does not read back: " + twice.ErrorText + "\n" + file);
  for (const auto& record : kStored) {
    if (NonEmpty(twice.Lists[record.pos]) != NonEmpty(once.Lists[record.pos]))
      zqfuzz::Finding(std::string(record.key) + " changed from " + Show(once.Lists[record.pos]) + " to " +
                      Show(twice.Lists[record.pos]) + " on a second save and reload of\n" + file);
  }
  if (twice.Lists[PL_IsDefault] != once.Lists[PL_IsDefault])
    zqfuzz::Finding("IsDefault# changed on a second save\n" + file);
  return 0;
}
