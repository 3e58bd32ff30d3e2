// The project file reader on arbitrary files. A file that loads is saved in
// the current format and read back: the stored lists must come back as they
// were loaded (only the tool-chain choice is written in its one meaning), so
// opening and saving a project never changes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "project/Project.h"

namespace {

const struct {
    const char* key;
    int pos;
} kStored[] = {
    {"Language#", PL_Language},         {"IncludeDir#", PL_IncludeDir},   {"LibDir#", PL_LibDir},
    {"Libs#", PL_Libs},                 {"Files#", PL_Files},             {"AsemblerOptions#", PL_AsemblerOptions},
    {"LinkerOptions#", PL_LinkerOptions}, {"C89Options#", PL_C89Options}, {"ProcessorType#", PL_ProcessorType},
    {"CompileType#", PL_CompileType},   {"AsmStr#", PL_AsmStr},           {"CStr#", PL_CStr},
    {"LinkStr#", PL_LinkStr},           {"Crt0Str#", PL_Crt0Str},         {"BinStr#", PL_BinStr},
    {"UploadStr#", PL_UploadStr},       {"UploadType#", PL_UploadType},   {"DebTarget#", PL_DebTarget},
};

// The path lists are stored relative to the project folder; the conversion
// drops one trailing "/" of a value, which names the same place.
TValueList Comparable(const TValueList& values, int pos) {
    if (pos != PL_IncludeDir && pos != PL_LibDir && pos != PL_Libs && pos != PL_Files) return values;
    TValueList out;
    for (std::string v : values) {
        if (v.size() > 1 && v.back() == '/') v.pop_back();
        out.push_back(v);
    }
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
    static const std::string saved = zqfuzz::File("saved.proj");
    if (!zqfuzz::WriteBytes(input, data, size)) return 0;
    zqfuzz::QuietOutput quiet;
    TProject loaded(input.c_str());
    if (loaded.ErrorFlag) return 0;
    const std::string file = zqfuzz::ReadText(input);
    const bool olderFormat = loaded.Lists[PL_Language].size() == 1 && loaded.Lists[PL_Language][0] == "ZQ-Assembler";
    const std::string choice = !loaded.Lists[PL_IsDefault].empty() && loaded.Lists[PL_IsDefault][0] == "TRUE" ? "TRUE" : "FALSE";

    TProject copy(input.c_str());
    if (!copy.WriteProjectToFile(saved.c_str())) return 0;  // a value the format cannot keep: refused, reported
    TProject reread(saved.c_str());
    if (reread.ErrorFlag) zqfuzz::Finding("a saved project does not read back: " + reread.ErrorText + "\n" + file);
    for (const auto& record : kStored) {
        if (record.pos == PL_Language) continue;
        TValueList expected = loaded.Lists[record.pos];
        if (olderFormat && record.pos != PL_IncludeDir && record.pos != PL_LibDir && record.pos != PL_Libs &&
            record.pos != PL_Files && record.pos != PL_AsemblerOptions && record.pos != PL_LinkerOptions &&
            record.pos != PL_C89Options)
            continue;  // keys the older format lacks
        if (Comparable(reread.Lists[record.pos], record.pos) != Comparable(expected, record.pos))
            zqfuzz::Finding(std::string(record.key) + " changed from " + Show(expected) + " to " +
                            Show(reread.Lists[record.pos]) + "\n" + file);
    }
    if (reread.Lists[PL_IsDefault] != TValueList{choice})
        zqfuzz::Finding("IsDefault# became " + Show(reread.Lists[PL_IsDefault]) + ", in effect was " + choice + "\n" + file);
    return 0;
}
