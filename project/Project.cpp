// Project model, project file, project-relative paths and makefile generation.
#include "project/Project.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <utility>

#include "project/AtomicFile.h"
#include "project/ProjectAPI.h"

namespace {

// Starting ErrorText of both constructors. The file constructor appends an open failure's reason
// to it, and it stays until a failure replaces it.
const char* const kPresetError = "Can`t open specified file.";
// Set when a record is missing, out of order or unreadable, and when the file exceeds kFileLimit.
const char* const kDamaged = "This ZQ-Project file is damaged.";
const char* const kCantWrite = "Can`t write to the file.";
// Language value of the current format. WriteProjectToFile always stores it, so a loaded
// older-format project is converted on its next save.
const char* const kFormatV2 = "ZQ-Project-V2";
// Language value of the older format, whose records are all mandatory and whose paths are stored
// as they are.
const char* const kFormatOld = "ZQ-Assembler";

// A record of the project or configuration file may hold a long file list; it
// is read whole up to this size, which no real project reaches.
const uint32_t kRecordLimit = 16u * 1024u * 1024u;
// A project file holds its header and nineteen records: a larger file
// cannot be one that was written here.
const uint64_t kFileLimit = 21u * uint64_t{kRecordLimit};

// Pairs a record key with the index of the Lists entry it fills.
struct KeyPos {
  const char* key;
  int pos;
};

// Keys in the order DefineHeadder tries them.
const KeyPos kKeys[] = {
    {"Language#", PL_Language},
    {"ProjectPath#", PL_ProjectPath},
    {"PathToAssembler#", PL_PathToAssembler},
    {"PathToLinker#", PL_PathToLinker},
    {"PathToC89#", PL_PathToC89},
    {"IncludeDir#", PL_IncludeDir},
    {"LibDir#", PL_LibDir},
    {"Libs#", PL_Libs},
    {"Files#", PL_Files},
    {"ObjectFiles#", PL_ObjectFiles},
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
    {"IsDefault#", PL_IsDefault},
};

// Keys without "#" that DefineHeadderWithoutDots knows, in the order tried.
const KeyPos kKeysWithoutDots[] = {
    {"Language", PL_Language},
    {"ProjectPath", PL_ProjectPath},
    {"PathToAssembler", PL_PathToAssembler},
    {"PathToLinker", PL_PathToLinker},
    {"PathToC89", PL_PathToC89},
    {"IncludeDir", PL_IncludeDir},
    {"LibDir", PL_LibDir},
    {"Libs", PL_Libs},
    {"Files", PL_Files},
    {"ObjectFiles", PL_ObjectFiles},
    {"AsemblerOptions", PL_AsemblerOptions},
    {"LinkerOptions", PL_LinkerOptions},
    {"C89Options", PL_C89Options},
};

// Records of a current-format file, in file order.
const KeyPos kStoredRecords[] = {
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
    {"IsDefault#", PL_IsDefault},
};

// The four lists stored relative to the project folder.
const int kPathLists[] = {PL_IncludeDir, PL_LibDir, PL_Libs, PL_Files};

// A text shorter than prefix compares unequal.
bool BeginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// An empty list answers a static empty string that lives for the whole program, so a caller may
// keep the reference.
const std::string& FirstValue(const TValueList& values) {
  static const std::string empty;
  return values.empty() ? empty : values.front();
}

// A value the record form cannot hold: "," and ";" end a value, and a line
// break or a zero byte would not be read back.
bool StorableValue(const std::string& value) {
  // The explicit length 5 keeps the zero byte in the set; a string built from the literal alone
  // would stop before it.
  return value.find_first_of(std::string(",;\n\r\0", 5)) == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- output hooks

std::string FileOutput(const std::string& text) { return text; }
// A null text gives an empty string, which WriteProjectToFile treats as no path.
std::string FileOutput(const char* text) { return text ? std::string(text) : std::string(); }
std::string FilePrintOutput(const std::string& text) { return text; }
std::string FilePrintOutput(const char* text) { return text ? std::string(text) : std::string(); }

// ------------------------------------------------------------ shell quoting

std::string ShellQuote(const std::string& text) {
  // Each inner quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and
  // the shell reads it back as one word.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// ------------------------------------------------------------ construction

TProject::TProject()
    : ErrorFlag(false),
      ErrorText(kPresetError),
      Path(NewProjectPath),
      MaxRecordLength(10000),
      LastRecordState(RS_Ok),
      StreamDamaged(false) {}

// OpenedPath keeps the path the lists were read against; PrepareForSave resolves stored paths
// against it even after Path has changed.
TProject::TProject(const char* path)
    : ErrorFlag(false),
      ErrorText(kPresetError),
      Path(path ? path : ""),
      MaxRecordLength(10000),
      OpenedPath(path ? path : ""),
      LastRecordState(RS_Ok),
      StreamDamaged(false) {
  // The file is read whole first: a folder, a pipe or a device given as the
  // project file is refused by what it is, before anything reads from it.
  std::string bytes, why;
  // An empty path is treated like a file that does not open, so no read is tried.
  const EFileRead read = Path.empty() ? EFileRead::NotOpened : ReadWholeFile(Path, bytes, why, kFileLimit);
  if (read != EFileRead::Read) {
    // Every case but TooLarge appends to the preset text; a too large file is reported as damaged,
    // since no file written here exceeds kFileLimit.
    if (read == EFileRead::Folder)
      ErrorText += " " + Path + " is a folder, not a project file.";
    else if (read == EFileRead::NotRegular)
      ErrorText += " " + Path + " is not a regular file.";
    else if (read == EFileRead::TooLarge)
      ErrorText = kDamaged;
    else
      ErrorText += "Cannot open file.";
    ErrorFlag = true;
    return;
  }
  // Every record read below works on this in-memory copy, so the file itself is read once.
  std::istringstream file(bytes);
  auto fail = [this](const char* message) {
    ErrorText = message;
    ErrorFlag = true;
  };

  // Only ten characters are compared, so the 29 characters the buffer keeps are enough for the
  // header record.
  char header[30];
  GetNextLine(&file, header, sizeof header);
  if (std::strncmp(header, "ZQ-Project", 10) != 0) {
    fail("This is not an ZQ-Project`s file.");
    return;
  }
  // A missing or damaged record leaves one empty value, so the size test passes and the empty
  // language is then reported as unknown; "Language#a,b" gives two values and fails here.
  GetRecord(&file, "Language#", Lists[PL_Language]);
  if (Lists[PL_Language].size() != 1) {
    fail("More than one language is specified.");
    return;
  }
  const std::string& language = Lists[PL_Language].front();
  // The current format reads its remaining records in OpenFile_V2, which also derives the project
  // folder and resolves stored relative paths.
  if (language == kFormatV2) {
    OpenFile_V2(&file);
    return;
  }
  if (language != kFormatOld) {
    fail("Specified unknown language.");
    return;
  }

  // Older format: every record is mandatory and the paths are stored as they are.
  struct OneValue {
    const char* key;
    int pos;
    const char* message;
  };
  const OneValue single[] = {
      {"ProjectPath#", PL_ProjectPath, "More than one path of the project is specified."},
      {"PathToAssembler#", PL_PathToAssembler, "More than one path to assembler is specified."},
      {"PathToLinker#", PL_PathToLinker, "More than one path to linker is specified."},
      {"PathToC89#", PL_PathToC89, "More than one path to C 89 is specified."},
  };
  // Each of these must hold exactly one value; the first that does not ends the load with its own
  // message, leaving the later lists unread.
  for (const OneValue& record : single) {
    GetRecord(&file, record.key, Lists[record.pos]);
    if (Lists[record.pos].size() != 1) {
      fail(record.message);
      return;
    }
  }
  const KeyPos rest[] = {{"IncludeDir#", PL_IncludeDir},
                         {"LibDir#", PL_LibDir},
                         {"Libs#", PL_Libs},
                         {"Files#", PL_Files},
                         {"AsemblerOptions#", PL_AsemblerOptions},
                         {"LinkerOptions#", PL_LinkerOptions},
                         {"C89Options#", PL_C89Options}};
  // This loop does not stop at a failure: GetRecord records it in ErrorFlag and ErrorText and the
  // remaining records are still tried.
  for (const KeyPos& record : rest) GetRecord(&file, record.key, Lists[record.pos]);
}

TProject::~TProject() = default;

// Empties every entry of Lists.
void TProject::ResetLists() {
  for (TValueList& list : Lists) list.clear();
}

// The four path-list records must come first, in this order; their failures are collected in
// ErrorFlag before any optional record is read.
void TProject::OpenFile_V2(void* stream) {
  GetRecord(stream, "IncludeDir#", Lists[PL_IncludeDir]);
  GetRecord(stream, "LibDir#", Lists[PL_LibDir]);
  GetRecord(stream, "Libs#", Lists[PL_Libs]);
  GetRecord(stream, "Files#", Lists[PL_Files]);
  // Taken before the optional records, because GetRecord also sets ErrorFlag for an optional
  // record that is only absent at the end of the file.
  const bool mandatoryFailed = ErrorFlag;

  // Optional records may be missing at the end of the file (files written
  // before these keys existed); one that is present but damaged fails the
  // load, since a later save would drop what could not be read.
  const KeyPos optional[] = {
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
      {"IsDefault#", PL_IsDefault},
  };
  // An absent record at the end gives RS_End and leaves this flag unset; a wrong key or unreadable
  // text gives RS_Damaged. A file ending after "Files#..." reads RS_End for all fourteen optional
  // records, each list then holding one empty value, and loads without error.
  bool optionalDamaged = false;
  for (const KeyPos& record : optional) {
    if (!GetRecord(stream, record.key, Lists[record.pos]) && LastRecordState == RS_Damaged)
      optionalDamaged = true;
  }
  // Anything but exactly "TRUE" or "FALSE", including the empty value an absent record leaves,
  // becomes "TRUE", which makes makefile generation use the global configuration.
  TValueList& isDefault = Lists[PL_IsDefault];
  if (isDefault.empty() || (isDefault.front() != "TRUE" && isDefault.front() != "FALSE"))
    isDefault.assign(1, "TRUE");

  // Replaces the flag GetRecord set for absent optional records, so only mandatory or damaged
  // records count as a failure.
  ErrorFlag = mandatoryFailed || optionalDamaged;
  if (ErrorFlag) ErrorText = kDamaged;
  // Runs even after a failure, turning the "///" values of the four path lists back into absolute
  // paths.
  RestoreStoredPaths();
}

// toRelative true puts absolute paths into the "///" form against Path; false turns that form back
// into absolute paths.
void TProject::ProcPathLists(bool toRelative) {
  for (int pos : kPathLists) Proc_Strings_From_List(Lists[pos], toRelative);
}

// ProjectPath is not stored in the current format; it is the folder of Path with a trailing "/",
// e.g. "/p/demo.proj" gives "/p/".
void TProject::RestoreStoredPaths() {
  ProcPathLists(false);
  Lists[PL_ProjectPath].assign(1, Prep_Folder(Path, false) + "/");
}

// ------------------------------------------------------------ record reading

TProject::ERecordState TProject::ReadRecordText(void* stream, std::string& text, uint32_t size) {
  // Reads one record: leading white space, the text up to ";" and the rest of that line. RS_End is
  // answered only when nothing but white space remains; every other failure is RS_Damaged.
  text.clear();
  std::istream* in = static_cast<std::istream*>(stream);
  if (!in || size == 0) return RS_Damaged;
  // A failbit left by an earlier damaged record makes this and every later read damaged, so one
  // bad record fails everything behind it.
  if (in->fail()) return RS_Damaged;
  std::streambuf* buf = in->rdbuf();
  if (!buf) return RS_Damaged;
  const int eof = std::char_traits<char>::eof();

  // Blank lines and line ends in front of a record carry nothing; a key
  // never begins with white space.
  int c = buf->sgetc();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = buf->snextc();
  // eofbit alone does not set fail(), so a later call meets the end again and also answers RS_End;
  // this is how absent optional records at the end differ from damaged ones.
  if (c == eof) {
    in->setstate(std::ios::eofbit);
    return RS_End;
  }
  // The record text up to ";", at most size-1 characters.
  bool closed = false;
  while (true) {
    c = buf->sbumpc();
    if (c == eof) break;
    if (c == ';') {
      closed = true;
      break;
    }
    // At most size-1 characters are kept; the character that would exceed this is pushed back and
    // the record counts as unclosed, so with kRecordLimit a record of 16 MiB or more is damaged.
    if (text.size() + 1 >= size) {
      buf->sungetc();
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  if (!closed) {
    // Truncated or longer than the buffer: this record and everything
    // behind it cannot be trusted.
    in->setstate(c == eof ? (std::ios::eofbit | std::ios::failbit) : std::ios::failbit);
    return RS_Damaged;
  }
  // The rest of the record's line: at most 4 characters (a carriage return,
  // a few blanks); more means text behind the ";" that belongs nowhere.
  int rest = 0;
  // "Files#a.c;\r\n" leaves one rest character, the "\r"; "Files#a.c; junk\n" reaches five and
  // sets failbit.
  while (true) {
    c = buf->sbumpc();
    if (c == eof) {
      in->setstate(std::ios::eofbit);
      break;
    }
    if (c == '\n') break;
    if (++rest > 4) {
      in->setstate(std::ios::failbit);
      break;
    }
  }
  // One following empty line ("\n" or "\r\n") belongs to the record too;
  // anything else is left for the next read.
  if (!in->fail() && c == '\n') {
    c = buf->sgetc();
    if (c == '\n') {
      buf->sbumpc();
    } else if (c == '\r') {
      buf->sbumpc();
      if (buf->sgetc() == '\n')
        buf->sbumpc();
      else
        buf->sungetc();
    }
  }
  // A record always ends on its own line: a line break inside means its
  // ";" is missing and the text runs into the next record. A zero byte is
  // no text at all; read as the end of a value it would cut the value.
  if (text.find_first_of(std::string("\n\0", 2)) != std::string::npos) return RS_Damaged;
  // Text behind the ";" sets failbit but still answers RS_Ok for this record; the next read then
  // answers RS_Damaged.
  return RS_Ok;
}

// The record state is dropped: a failed read leaves whatever text was gathered. With size 30, a
// header without ";" in its first 29 characters is unclosed and the buffer keeps those 29.
void TProject::GetNextLine(void* stream, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  std::string text;
  ReadRecordText(stream, text, size);
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Prefix comparison: "Files#a.c" matches key "Files#"; a null text or key never matches.
bool TProject::CheckHeadder(const char* text, const char* key) {
  if (!text || !key) return false;
  return std::strncmp(text, key, std::strlen(key)) == 0;
}

// On success the parsed values go in front of the list. On failure kDamaged and ErrorFlag are set
// and one empty value is appended. LastRecordState tells an absent record at the end (RS_End) from
// a wrong key or bad text (RS_Damaged).
bool TProject::GetRecord(void* stream, const char* key, TValueList& values) {
  std::string text;
  LastRecordState = ReadRecordText(stream, text, kRecordLimit);
  // Because the text must start with the requested key, the records have to appear in exactly the
  // order the callers ask for them.
  if (LastRecordState == RS_Ok && CheckHeadder(text.c_str(), key)) {
    std::vector<char> record(text.begin(), text.end());
    record.push_back('\0');
    GetArgs(record.data(), values);
    return true;
  }
  if (LastRecordState == RS_Ok) LastRecordState = RS_Damaged;
  ErrorText = kDamaged;
  ErrorFlag = true;
  values.push_back(std::string());
  return false;
}

// Splits at commas whatever follows the first "#": "Libs#m,c" gives "m" and "c", "Libs#" gives one
// empty value, and "Libs#a,,b" keeps the empty middle one. Text without "#" gives one empty value.
void TProject::GetArgs(char* record, TValueList& values) {
  TValueList found;
  const char* hash = record ? std::strchr(record, '#') : nullptr;
  if (!hash) {
    found.push_back(std::string());
  } else {
    const char* p = hash + 1;
    while (true) {
      const char* comma = std::strchr(p, ',');
      if (!comma) {
        found.emplace_back(p);
        break;
      }
      found.emplace_back(p, comma);
      p = comma + 1;
    }
  }
  values.insert(values.begin(), found.begin(), found.end());
}

// ------------------------------------------------------------ record writing

void TProject::FillFealdFromList(void* stream, const char* key, const TValueList& values) {
  // Writes the key, the non-empty values, ";" and a blank line, the layout ReadRecordText reads as
  // one record.
  std::ostream* out = static_cast<std::ostream*>(stream);
  if (!out) return;
  std::string line = key ? key : "";
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    line += values[i];
    if (i + 1 != values.size()) line += ',';
  }
  line += ";\n\n";
  out->write(line.data(), static_cast<std::streamsize>(line.size()));
}

// Joins the non-empty values with commas: {"a","","b"} gives "a,b"; a list of empty values gives
// an empty string.
void TProject::FillStringFromList(std::string& out, const TValueList& values) {
  std::string joined;
  for (const std::string& value : values) {
    if (value.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += value;
  }
  out = joined;
}

// text+1 skips the option sign in front of the key; the first kKeys entry that is a prefix of the
// rest wins, e.g. "#Libs#m" selects the Libs list.
TValueList* TProject::DefineHeadder(const char* text) {
  if (!text || text[0] == '\0') return nullptr;
  for (const KeyPos& k : kKeys) {
    if (CheckHeadder(text + 1, k.key)) return &Lists[k.pos];
  }
  return nullptr;
}

// Uses the shorter key table without "#", so only its thirteen keys can be cleared; being a prefix
// test, "#Filesx" also selects Files.
TValueList* TProject::DefineHeadderWithoutDots(const char* text) {
  if (!text || text[0] == '\0') return nullptr;
  for (const KeyPos& k : kKeysWithoutDots) {
    if (CheckHeadder(text + 1, k.key)) return &Lists[k.pos];
  }
  return nullptr;
}

bool TProject::Save() {
  // A never saved project has no file yet; writing its placeholder name
  // would put a file into whatever folder the IDE runs in.
  if (Path.empty() || Path == NewProjectPath) return false;
  // The copy keeps the argument valid while WriteProjectToFile assigns Path; a pointer into Path
  // itself would not survive that assignment.
  const std::string path = Path;
  return WriteProjectToFile(path.c_str());
}

// Makes the path lists relative to the target file, writes every record of the current format in
// one atomic replace, then turns the lists back into absolute paths; ErrorFlag is cleared only on
// success.
bool TProject::WriteProjectToFile(const char* path) {
  if (FileOutput(path).empty()) {
    ErrorText = kCantWrite;
    ErrorFlag = true;
    return false;
  }
  Path = FileOutput(path);
  // Only the folder of Path matters to the relative form, so the change of extension below does
  // not affect it.
  PrepareForSave(nullptr);
  // An older-format project has no "IsDefault#" and builds with its own
  // tool chain; written empty, the record would read back as "TRUE" and
  // switch the project to the global one. It is written as "FALSE".
  TValueList& isDefault = Lists[PL_IsDefault];
  if (FirstValue(Lists[PL_Language]) == kFormatOld && FirstValue(isDefault) != "TRUE" &&
      FirstValue(isDefault) != "FALSE")
    isDefault.assign(1, "FALSE");
  Lists[PL_Language].assign(1, kFormatV2);

  // The extension is searched within the file name only.
  const size_t slash = Path.find_last_of("/\\");
  const size_t dot = Path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    Path += ".proj";
  else
    Path = Path.substr(0, dot) + ".proj";

  // Turns the lists back into absolute paths before answering, so a failed save leaves them usable
  // in memory.
  auto failed = [this](const std::string& message) {
    ErrorText = message;
    ErrorFlag = true;
    ProcPathLists(false);
    return false;
  };
  // Checked before anything is written, so an unstorable value leaves the old file as it was.
  for (const KeyPos& record : kStoredRecords) {
    for (const std::string& value : Lists[record.pos]) {
      if (!StorableValue(value))
        return failed(std::string(kCantWrite) + " The value \"" + value + "\" of " + record.key +
                      " holds \",\", \";\", a line break or a zero byte, which a project file cannot keep.");
    }
  }

  std::ostringstream out;
  out << "ZQ-Project;\n\n";
  for (const KeyPos& record : kStoredRecords) FillFealdFromList(&out, record.key, Lists[record.pos]);
  // WriteFileReplacing leaves either the old file or the whole new one on disk.
  if (!WriteFileReplacing(Path, out.str(), nullptr)) return failed(kCantWrite);

  // Also resets ProjectPath to the folder of the possibly renamed Path.
  RestoreStoredPaths();
  ErrorFlag = false;
  return true;
}

// ------------------------------------------------------------ option words

int TProject::ProcessOption(const char* word, TProject* target, const char* /*unused*/) {
  // Answers 1 for a handled word and 0 otherwise; only the three spellings listed for each word
  // are recognised.
  if (!word) return 0;
  const std::string w = word;
  if (w == "-new" || w == "-New" || w == "-NEW") return 1;
  if (w == "-make" || w == "-Make" || w == "-MAKE") {
    // The makefile is made for this project, not target, and the word counts as handled whatever
    // GenerateMakeFile answers.
    GenerateMakeFile();
    return 1;
  }
  if (w.size() < 2 || !target) return 0;
  const std::string tail = w.substr(1);
  // word+4 points at the "#" behind add or rem: "-add#Files#a.c" passes "#Files#a.c", whose first
  // character DefineHeadder skips; free is one letter longer, hence word+5.
  for (const char* add : {"add#", "ADD#", "Add#"})
    if (BeginsWith(tail, add)) return target->AddList(word + 4) ? 1 : 0;
  for (const char* rem : {"rem#", "REM#", "Rem#"})
    if (BeginsWith(tail, rem)) return target->RemList(word + 4) ? 1 : 0;
  for (const char* fr : {"free#", "FREE#", "Free#"})
    if (BeginsWith(tail, fr)) return target->FreeList(word + 5) ? 1 : 0;
  return 0;
}

namespace {

// "<c><Key>#v1,v2" -> the values behind the key's "#".
TValueList ValuesBehindKey(const char* text) {
  // Values begin behind the "#" that follows the key: "#Libs#m,c" gives "m" and "c"; without that
  // "#" the list is empty.
  TValueList values;
  const char* hash = std::strchr(text + 1, '#');
  if (!hash) return values;
  std::vector<char> record(hash, hash + std::strlen(hash) + 1);
  TProject::GetArgs(record.data(), values);
  return values;
}

}  // namespace

// The values are appended at the end of the list; duplicates are kept.
bool TProject::AddList(const char* text) {
  TValueList* list = DefineHeadder(text);
  if (!list) return false;
  const TValueList values = ValuesBehindKey(text);
  list->insert(list->end(), values.begin(), values.end());
  return true;
}

// Removes every entry equal to any given value and keeps the order of the rest; values not in the
// list are ignored and the call still answers true.
bool TProject::RemList(const char* text) {
  TValueList* list = DefineHeadder(text);
  if (!list) return false;
  const TValueList values = ValuesBehindKey(text);
  list->erase(std::remove_if(list->begin(), list->end(),
                             [&values](const std::string& v) {
                               return std::find(values.begin(), values.end(), v) != values.end();
                             }),
              list->end());
  return true;
}

// Empties the whole list; anything behind the key is ignored.
bool TProject::FreeList(const char* text) {
  TValueList* list = DefineHeadderWithoutDots(text);
  if (!list) return false;
  list->clear();
  return true;
}

// ------------------------------------------------------------ paths

std::string TProject::Rem_Folder(std::string& text, bool last) {
  // With last, "/a/b/c" answers "/c" and keeps "/a/b"; otherwise "a/b" answers "/a" and keeps "b",
  // and "/a" answers "/" and keeps "a". Text without "/" is emptied and the answer is empty.
  const size_t pos = last ? text.rfind('/') : text.find('/');
  if (pos == std::string::npos) {
    text.clear();
    return std::string();
  }
  if (last) {
    std::string result = text.substr(pos);
    text.erase(pos);
    return result;
  }
  std::string result = "/" + text.substr(0, pos);
  text.erase(0, pos + 1);
  return result;
}

// The same cut as Rem_Folder, leaving text unchanged, but text without "/" answers "/" plus the
// whole text, e.g. "proj" gives "/proj".
std::string TProject::Get_Folder(const std::string& text, bool last) {
  const size_t pos = last ? text.rfind('/') : text.find('/');
  if (pos == std::string::npos) return "/" + text;
  if (last) return text.substr(pos);
  return "/" + text.substr(0, pos);
}

// "/p/demo.proj" gives "/p", "C:\p\x" gives "C:/p", and a bare name gives an empty string;
// dropFirst first removes the leading component.
std::string TProject::Prep_Folder(const std::string& path, bool dropFirst) {
  std::string folder = path;
  CorrectSlaches(folder);
  if (dropFirst) Rem_Folder(folder, false);
  RemoveSlachAtTheEnd(folder);
  const size_t pos = folder.rfind('/');
  if (pos == std::string::npos)
    folder.clear();
  else
    folder.erase(pos);
  return folder;
}

// Answers the file name with a leading "/": "/p/src/x.c" gives "/x.c".
std::string TProject::Get_Folder_FileName(const std::string& path) {
  std::string name = path;
  CorrectSlaches(name);
  Rem_Folder(name, false);
  RemoveSlachAtTheEnd(name);
  return Get_Folder(name, true);
}

void TProject::CorrectSlaches(std::string& text) { std::replace(text.begin(), text.end(), '\\', '/'); }

void TProject::RemoveSlachAtTheEnd(std::string& text) {
  // Removes only one trailing "/".
  if (!text.empty() && text.back() == '/') text.pop_back();
}

// With Path "/h/u/proj/a.proj", "/h/u/src/x.c" becomes "///../src/x.c" and "/h/u/proj/x.c" becomes
// "///x.c". Values already starting with "///" are kept, so running this twice changes nothing.
void TProject::PrepPathAsRelateve(std::string& value) {
  CorrectSlaches(value);
  if (value.empty() || BeginsWith(value, "///")) return;
  // Only paths below the root are stored relative; the root itself, a bare
  // name, a relative path or a drive path is stored as it is and read back
  // unchanged.
  if (value[0] != '/' || value == "/" || BeginsWith(value, "//")) return;

  const std::string name = Get_Folder_FileName(value);
  std::string p = Prep_Folder(Path, false);
  std::string f = Prep_Folder(value, false);
  // Drops the leading folders both paths share, one per pass; the first pass removes the empty
  // root component of both.
  while (!p.empty() && !f.empty() && Get_Folder(p, false) == Get_Folder(f, false)) {
    Rem_Folder(p, false);
    Rem_Folder(f, false);
  }
  std::string r = f + name;
  // Each folder left in p needs one "/.." to climb out of it.
  while (!p.empty()) {
    if (r.empty() || r[0] != '/') r.insert(0, "/");
    r.insert(0, "/..");
    Rem_Folder(p, false);
  }
  if (r.empty() || r[0] != '/') r.insert(0, "/");
  value = "//" + r;
}

// Reverses PrepPathAsRelateve against the folder of Path: with Path "/h/u/proj/a.proj",
// "///../src/x.c" climbs one folder and becomes "/h/u/src/x.c". Values without "///" pass
// unchanged.
void TProject::RestorePathFromRelateve(std::string& value) {
  CorrectSlaches(value);
  CorrectSlaches(Path);
  if (!BeginsWith(value, "///")) return;
  std::string d = Prep_Folder(Path, false);
  // A bare "///" is left as an empty value.
  value.erase(0, 3);
  if (value.empty()) return;
  while (Get_Folder(value, false) == "/..") {
    Rem_Folder(value, false);
    Rem_Folder(d, true);
  }
  value = d + "/" + value;
}

void TProject::Proc_Strings_From_List(TValueList& values, bool toRelative) {
  for (std::string& value : values) {
    if (toRelative)
      PrepPathAsRelateve(value);
    else
      RestorePathFromRelateve(value);
  }
}

// Values still in "///" form are first resolved against OpenedPath, the path they were read
// against; absolute values pass that step unchanged. Every path list is then made relative to the
// target Path.
void TProject::PrepareForSave(const char* /*unused*/) {
  const std::string target = Path;
  Path = OpenedPath;
  ProcPathLists(false);
  Path = target;
  ProcPathLists(true);
}

// ------------------------------------------------------------ makefile

namespace {

const char* const kCantMake = "Cannot write makefile.";

// An empty text counts as blank.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// All-blank text gives an empty string.
std::string Trim(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// make expands "$" everywhere; "$$" gives one "$".
std::string EscapeDollar(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '$')
      out += "$$";
    else
      out += c;
  }
  return out;
}

// Characters the shell passes on unchanged outside quotes.
bool ShellSafe(const std::string& text) {
  // Letters, digits and the listed characters need no quoting; anything else, or an empty name,
  // makes ProgramWord quote the whole text.
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || std::strchr("_./+-=:,@", c))) return false;
  }
  return true;
}

// Tabs, line breaks and DEL count as control characters.
bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

enum ESourceKind { SK_Asm, SK_C, SK_Header, SK_Linker };

// The kind of a file by the extension of its file name.
ESourceKind KindOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (ext == ".s" || ext == ".asm") return SK_Asm;
  if (ext == ".c") return SK_C;
  if (ext == ".h" || ext == ".inc") return SK_Header;
  return SK_Linker;
}

// The path cut before the "." of its file name's extension.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

std::string TProject::PrepareSpacesForMakefile(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') out += '\\';
    out += c;
  }
  return out;
}

std::string* TProject::PrepareSpacesForMakefile(std::string* text) {
  if (text) *text = PrepareSpacesForMakefile(*text);
  return text;
}

// Only with UseCygWin: "C:/x" becomes "/cygdrive/C/x"; the first colon is removed wherever it
// stands.
void TProject::MakeCygWinHappy(std::string& text) {
  if (!ConfigFileInformation.UseCygWin) return;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  text.erase(colon, 1);
  text.insert(0, "/cygdrive/");
}

// ("/a/b/x", "/out/") gives "/out/x".
std::string TProject::SwitchFilePasses(const char* path, const char* prefix) {
  const std::string p = path ? path : "";
  const std::string pre = prefix ? prefix : "";
  const size_t slash = p.find_last_of("/\\");
  return pre + (slash == std::string::npos ? p : p.substr(slash + 1));
}

// MF_Verbatim keeps option text and only doubles "$", MF_ShellWord makes one quoted shell word,
// and MF_MakeName escapes a name for a rule line. Only the first problem is kept in MakeProblem,
// and the text is returned either way.
std::string TProject::MakeText(const std::string& text, bool cygWin, EMakeForm form) {
  std::string value = FileOutput(text);
  if (cygWin) MakeCygWinHappy(value);
  auto problem = [this](const std::string& what) {
    if (MakeProblem.empty()) MakeProblem = what;
  };
  switch (form) {
    case MF_Verbatim:
      if (value.find_first_of("\n\r") != std::string::npos)
        problem("The option \"" + value + "\" holds a line break, which a makefile cannot carry.");
      return EscapeDollar(value);
    case MF_ShellWord:
      if (value.find_first_of("\n\r") != std::string::npos)
        problem("The name \"" + value + "\" holds a line break, which a makefile cannot carry.");
      return EscapeDollar(ShellQuote(value));
    case MF_MakeName: break;
  }
  // make has no way to write these in a target or prerequisite name: "%"
  // makes a pattern rule, ";" starts a recipe, "|" starts order-only
  // prerequisites, "=" makes a variable, "*", "?" and "[" are expanded as
  // file name patterns (escaped, they keep their backslash, so the name no
  // longer matches the file), white space other than blanks splits names,
  // and a name ending in ")" is an archive member.
  if (HasControl(value))
    problem("make cannot take the name \"" + value +
            "\" in a rule: it holds a tab, a line break or another control character.");
  else if (value.find_first_of("%;|=*?[") != std::string::npos)
    problem("make cannot take the name \"" + value +
            "\" in a rule: it holds one of the characters % ; | = * ? [.");
  else if (!value.empty() && value.back() == ')' && value.find('(') != std::string::npos)
    problem("make cannot take the name \"" + value + "\" in a rule: it ends in \")\".");
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    if (c == '$') {
      out += "$$";
      continue;
    }
    if (c == ' ' || c == '#' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

// "/opt/zq-as" stays bare, while "/my tools/zq-as" is quoted and any "$" in it doubled.
std::string TProject::ProgramWord(const std::string& program) {
  const std::string name = Trim(FileOutput(program));
  if (name.find_first_of("\n\r") != std::string::npos) {
    if (MakeProblem.empty())
      MakeProblem = "The program \"" + name + "\" holds a line break, which a makefile cannot carry.";
  }
  return ShellSafe(name) ? name : EscapeDollar(ShellQuote(name));
}

// Every written value is followed by a blank. For MF_ShellWord and MF_MakeName the value is
// normalised in the list itself, and one that becomes empty, such as "/", is skipped.
void TProject::FillMakeFromList(void* stream, const char* prefix, TValueList& values, bool cygWin,
                                EMakeForm form) {
  std::ostream* out = static_cast<std::ostream*>(stream);
  if (!out) return;
  const std::string pre = prefix ? prefix : "";
  for (std::string& value : values) {
    if (value.empty()) continue;
    if (form != MF_Verbatim) {
      CorrectSlaches(value);
      RemoveSlachAtTheEnd(value);
      if (value.empty()) continue;
    }
    *out << pre << MakeText(value, cygWin, form) << ' ';
  }
}

// back=false saves the six lists that makefile generation extends into their copies; back=true
// puts them back, so those additions do not stay in the project.
void TProject::CopyMakeLists(bool back) {
  const std::pair<int, int> pairs[] = {
      {PL_Files, PL_FilesCopy},
      {PL_IncludeDir, PL_IncludeDirCopy},
      {PL_Libs, PL_LibsCopy},
      {PL_AsemblerOptions, PL_AsemblerOptionsCopy},
      {PL_LinkerOptions, PL_LinkerOptionsCopy},
      {PL_C89Options, PL_C89OptionsCopy},
  };
  for (const auto& p : pairs) {
    if (back)
      Lists[p.first] = Lists[p.second];
    else
      Lists[p.second] = Lists[p.first];
  }
}

// With IsDefault "TRUE" the folder is the global one from the configuration, else the first BinStr
// value, and null when BinStr is empty. PrepareForMake changes the stored folder through this
// pointer.
std::string* TProject::ToolFolderRef() {
  if (FirstValue(Lists[PL_IsDefault]) == "TRUE") return &ConfigFileInformation.BinaryUtilitiesPath;
  TValueList& bin = Lists[PL_BinStr];
  return bin.empty() ? nullptr : &bin.front();
}

void TProject::PrepareForMake() {
  CopyMakeLists(false);
  const bool global = FirstValue(Lists[PL_IsDefault]) == "TRUE";

  std::string* folder = ToolFolderRef();
  // A folder holding a slash gets a trailing "/": "/opt/zq/bin" becomes "/opt/zq/bin/"; text
  // without a slash, such as blanks, is left as it is.
  if (folder && folder->find_first_of("/\\") != std::string::npos && folder->back() != '/' &&
      folder->back() != '\\')
    *folder += '/';
  const std::string b = folder ? *folder : std::string();
  // A tool folder of blanks means the programs are found on the search
  // path; paths below it then start from the bare relative text.
  const std::string tb = IsBlank(b) ? std::string() : b;

  const std::string type = global ? ConfigFileInformation.ProcessorType : FirstValue(Lists[PL_ProcessorType]);
  // Picks the first of the two tool sets only for exactly this type; any other value gets the
  // second set.
  const bool first = type == "ZQc7752600703";
  const bool debug = global ? ConfigFileInformation.DebugCompile : FirstValue(Lists[PL_CompileType]) == "DBG";

  // A blank folder gives names such as "  zq-as", which ProgramWord trims to a bare name.
  Lists[PL_PathToAssembler].assign(1, b + "zq-as");
  Lists[PL_PathToC89].assign(1, b + (first ? "zq-lcc-k1" : "zq-lcc-k2"));
  Lists[PL_PathToLinker].assign(1, b + "zq-ld");
  Lists[PL_ProjectPath].assign(1, Prep_Folder(Path, false) + "/");

  TValueList& asmOpt = Lists[PL_AsemblerOptions];
  TValueList& cOpt = Lists[PL_C89Options];
  TValueList& linkOpt = Lists[PL_LinkerOptions];
  // Option values are shell text; the paths built from the tool folder are
  // quoted here so that a folder with blanks or quotes stays one word.
  if (debug) {
    if (first) {
      asmOpt.push_back("-g");
      cOpt.push_back("-g");
    } else {
      asmOpt.push_back("-g --enable-hardware-debugging");
      cOpt.push_back("-g -Wa--enable-hardware-debugging");
      linkOpt.push_back(ShellQuote(tb + "../lib/ZQc775K600704/soft_breakpoints.o"));
    }
  }
  if (global) {
    asmOpt.push_back("--arch=" + ConfigFileInformation.ProcessorType);
    cOpt.push_back(first ? "-target=zqp" : "-target=zqp-k2");
    cOpt.push_back("-Wa--arch=" + ConfigFileInformation.ProcessorType);
  } else if (first) {
    asmOpt.push_back("--arch=ZQc7752600703");
    cOpt.push_back("-target=zqp -Wa--arch=ZQc7752600703");
  } else {
    asmOpt.push_back("--arch=ZQc775K600704");
    cOpt.push_back("-target=zqp-k2 -Wa--arch=ZQc775K600704");
  }
  // Goes in front of all other C options; a blank folder is written unquoted as it stands.
  cOpt.insert(cOpt.begin(), "-lccdir=" + (tb.empty() ? b : ShellQuote(tb)));
  // The global defaults follow the project's own include folders and libraries.
  if (global) {
    TValueList& inc = Lists[PL_IncludeDir];
    TValueList& libs = Lists[PL_Libs];
    inc.insert(inc.end(), ConfigFileInformation.DefaultIncludeDirs.begin(),
               ConfigFileInformation.DefaultIncludeDirs.end());
    libs.insert(libs.end(), ConfigFileInformation.DefaultLibs.begin(),
                ConfigFileInformation.DefaultLibs.end());
  }
}

// Builds the whole makefile in memory and writes it next to the project file only when every value
// could be expressed. finish puts back the six saved lists on each exit after PrepareForMake.
bool TProject::GenerateMakeFile() {
  // Cleared first because only the first problem is kept.
  MakeProblem.clear();
  PrepareForMake();
  auto finish = [this](bool ok, const std::string& message) {
    if (!ok) ErrorText = message;
    CopyMakeLists(true);
    return ok;
  };
  // A project that was never saved has no folder; its makefile would land
  // in whatever folder the IDE runs in.
  if (Path.empty() || Path == NewProjectPath || Path.find_first_of("/\\") == std::string::npos)
    return finish(false, std::string(kCantMake) + " The project has not been saved to a folder yet.");

  std::string d;
  // d, the folder for objects and the image, is the project folder with the trailing "/" that
  // PrepareForMake set.
  for (std::string& value : Lists[PL_ProjectPath]) {
    if (value.empty()) continue;
    CorrectSlaches(value);
    d = value;
    break;
  }
  CorrectSlaches(Path);
  const std::string makefilePath = Prep_Folder(Path, false) + "/makefile";
  // Path "/p/demo.proj" gives projectName "demo", the image "/p/demo.imagebin" and the makefile
  // "/p/makefile".
  const std::string projectName = SwitchFilePasses(WithoutExtension(Path).c_str(), "");
  const std::string image = d + projectName + ".imagebin";

  const bool global = FirstValue(Lists[PL_IsDefault]) == "TRUE";
  const std::string type = global ? ConfigFileInformation.ProcessorType : FirstValue(Lists[PL_ProcessorType]);
  const bool first = type == "ZQc7752600703";
  const bool debug = global ? ConfigFileInformation.DebugCompile : FirstValue(Lists[PL_CompileType]) == "DBG";
  const std::string* folder = ToolFolderRef();
  const std::string b = folder ? *folder : std::string();
  const std::string tb = IsBlank(b) ? std::string() : b;

  TValueList& files = Lists[PL_Files];
  const bool anyC =
      std::any_of(files.begin(), files.end(), [](const std::string& f) { return KindOf(f) == SK_C; });
  // The start-up object goes first in the file list so that it comes first on the linker line;
  // projects without C sources get none.
  if (anyC) {
    const char* crt0 = first ? "../lib/ZQc7752600703/crt0.o"
                             : (debug ? "../lib/ZQc775K600704/crt0_dbg.o" : "../lib/ZQc775K600704/crt0.o");
    files.insert(files.begin(), tb + crt0);
  }

  TValueList& objects = Lists[PL_ObjectFiles];
  objects.clear();
  std::vector<std::pair<std::string, std::string>> asmSources, cSources;  // source, object
  for (std::string& value : files) {
    if (value.empty()) continue;
    const ESourceKind kind = KindOf(value);
    if (kind == SK_Header) continue;
    CorrectSlaches(value);
    if (kind == SK_Linker) {
      objects.push_back(value);
      continue;
    }
    // Objects go flat into d under the source's file name, so "/p/a/x.c" and "/p/b/x.s" would both
    // become "/p/x.o". Such a clash ends generation instead of writing two rules for one target.
    const std::string object = SwitchFilePasses(WithoutExtension(value).c_str(), d.c_str()) + ".o";
    for (const auto* list : {&asmSources, &cSources}) {
      for (const auto& done : *list) {
        if (done.second == object)
          return finish(false, std::string(kCantMake) + " \"" + done.first + "\" and \"" + value +
                                   "\" would both be compiled to \"" + object + "\".");
      }
    }
    // The order of the file list fixes the order of the linker inputs.
    objects.push_back(object);
    (kind == SK_Asm ? asmSources : cSources).emplace_back(value, object);
  }

  const bool cyg = ConfigFileInformation.UseCygWin;
  std::ostringstream mk;
  // The image depends on the output folder and each object, and its recipe links them with the
  // library folders, libraries and linker options.
  mk << MakeText(d + projectName, cyg, MF_MakeName) << ".imagebin : " << MakeText(d, cyg, MF_MakeName) << ' ';
  FillMakeFromList(&mk, "", objects, cyg, MF_MakeName);
  mk << "\n\t" << ProgramWord(FirstValue(Lists[PL_PathToLinker])) << ' ';
  FillMakeFromList(&mk, "", objects, false, MF_ShellWord);
  FillMakeFromList(&mk, "--library-path=", Lists[PL_LibDir], false, MF_ShellWord);
  FillMakeFromList(&mk, "--library=:", Lists[PL_Libs], false, MF_ShellWord);
  FillMakeFromList(&mk, "", Lists[PL_LinkerOptions], false, MF_Verbatim);
  mk << "--output=" << MakeText(image, false, MF_ShellWord) << '\n';

  // The output folder rule creates the folder with mkdir -p.
  mk << MakeText(d, cyg, MF_MakeName) << " :\n\tmkdir -p " << MakeText(d, cyg, MF_ShellWord) << '\n';

  // One rule per assembler source builds its object with the include folders and assembler
  // options.
  for (const auto& src : asmSources) {
    mk << MakeText(src.second, cyg, MF_MakeName) << " : " << MakeText(src.first, cyg, MF_MakeName) << "\n\t"
       << ProgramWord(FirstValue(Lists[PL_PathToAssembler])) << ' '
       << MakeText(src.first, false, MF_ShellWord) << ' ';
    FillMakeFromList(&mk, "--include-path=", Lists[PL_IncludeDir], false, MF_ShellWord);
    FillMakeFromList(&mk, "", Lists[PL_AsemblerOptions], false, MF_Verbatim);
    mk << "--output=" << MakeText(src.second, false, MF_ShellWord) << '\n';
  }
  for (const auto& src : cSources) {
    mk << MakeText(src.second, cyg, MF_MakeName) << " : " << MakeText(src.first, cyg, MF_MakeName) << "\n\t"
       << ProgramWord(FirstValue(Lists[PL_PathToC89])) << ' ';
    FillMakeFromList(&mk, "", Lists[PL_C89Options], false, MF_Verbatim);
    mk << "-c " << MakeText(src.first, false, MF_ShellWord) << ' ';
    FillMakeFromList(&mk, "-I", Lists[PL_IncludeDir], false, MF_ShellWord);
    mk << "-o " << MakeText(src.second, false, MF_ShellWord) << '\n';
  }

  // clean removes the image and each compiled object, but not the linker inputs taken unchanged
  // from the file list.
  mk << "\nclean : \n\trm -f " << MakeText(image, cyg, MF_ShellWord);
  for (const auto* list : {&asmSources, &cSources})
    for (const auto& src : *list) mk << ' ' << MakeText(src.second, cyg, MF_ShellWord);

  // A problem in any value stops the write, so an existing makefile stays as it was.
  if (!MakeProblem.empty()) return finish(false, std::string(kCantMake) + " " + MakeProblem);
  if (!WriteFileReplacing(makefilePath, mk.str(), nullptr)) return finish(false, kCantMake);
  return finish(true, std::string());
}
