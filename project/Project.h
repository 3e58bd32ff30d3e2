// Project model: one project as a fixed set of value lists, its ".proj" file
// (current format written, current and older format read), the file lists kept
// relative to the project folder on disk, and the makefile of the project.
// Everything here runs on the GTK main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One project setting: an ordered list of text values.
typedef std::vector<std::string> TValueList;

// Positions of the value lists of TProject. The keyless positions hold the
// copies that makefile generation takes before it adds make-time values.
enum EProjectList {
  PL_IncludeDir = 0,       // "IncludeDir#"
  PL_IncludeDirCopy,       // copy of PL_IncludeDir while the makefile is made
  PL_LibDir,               // "LibDir#"
  PL_Libs,                 // "Libs#"
  PL_LibsCopy,             // copy of PL_Libs
  PL_Files,                // "Files#"
  PL_FilesCopy,            // copy of PL_Files
  PL_ObjectFiles,          // "ObjectFiles#"
  PL_ProjectPath,          // "ProjectPath#"
  PL_PathToAssembler,      // "PathToAssembler#"
  PL_PathToLinker,         // "PathToLinker#"
  PL_PathToC89,            // "PathToC89#"
  PL_Language,             // "Language#"
  PL_AsemblerOptionsCopy,  // copy of PL_AsemblerOptions
  PL_LinkerOptionsCopy,    // copy of PL_LinkerOptions
  PL_C89OptionsCopy,       // copy of PL_C89Options
  PL_AsemblerOptions,      // "AsemblerOptions#"
  PL_LinkerOptions,        // "LinkerOptions#"
  PL_C89Options,           // "C89Options#"
  PL_ProcessorType,        // "ProcessorType#"
  PL_CompileType,          // "CompileType#"
  PL_AsmStr,               // "AsmStr#"
  PL_CStr,                 // "CStr#"
  PL_LinkStr,              // "LinkStr#"
  PL_Crt0Str,              // "Crt0Str#"
  PL_BinStr,               // "BinStr#"
  PL_UploadStr,            // "UploadStr#"
  PL_UploadType,           // "UploadType#"
  PL_DebTarget,            // "DebTarget#"
  PL_IsDefault,            // "IsDefault#"
  PL_Count
};

// How FillMakeFromList writes a value into the makefile.
enum EMakeForm {
  MF_MakeName,   // target or prerequisite: make's own escapes
  MF_ShellWord,  // path inside a recipe: one single-quoted shell word
  MF_Verbatim    // option text: handed to the shell as written
};

// Text output hooks: every path written into a project file or makefile and
// the console text of the shell pass through these. They return the text unchanged.
std::string FileOutput(const std::string& text);
std::string FileOutput(const char* text);
std::string FilePrintOutput(const std::string& text);
std::string FilePrintOutput(const char* text);

// One single-quoted shell word that the shell passes on unchanged, whatever
// it holds ("'" written as '\''). A makefile recipe needs make's own "$"
// escaping on top.
std::string ShellQuote(const std::string& text);

class TProject {
 public:
  TValueList Lists[PL_Count];
  bool ErrorFlag;
  std::string ErrorText;
  std::string Path;
  int32_t MaxRecordLength;
  std::string OpenedPath;

  // A new, empty project with the placeholder path "Add new project here".
  TProject();
  // Reads the project file at path; test ErrorFlag afterwards (ErrorText holds the message).
  explicit TProject(const char* path);
  ~TProject();

  // --- project file ---------------------------------------------------
  bool Save();
  bool WriteProjectToFile(const char* path);
  // stream: std::istream* positioned after the "Language#" record.
  void OpenFile_V2(void* stream);

  // Record operations. A stream is an std::istream* when reading and an
  // std::ostream* when writing.
  void GetNextLine(void* stream, char* buffer, uint32_t size);
  static bool CheckHeadder(const char* text, const char* key);
  bool GetRecord(void* stream, const char* key, TValueList& values);
  static void GetArgs(char* record, TValueList& values);
  static void FillFealdFromList(void* stream, const char* key, const TValueList& values);
  static void FillStringFromList(std::string& out, const TValueList& values);
  // "#" followed by a key with its "#" (more text may follow) -> that list, or null.
  TValueList* DefineHeadder(const char* text);

  // Option words (kept for the command-line style interface).
  int ProcessOption(const char* word, TProject* target, const char* unused);
  bool AddList(const char* text);
  bool RemList(const char* text);
  bool FreeList(const char* text);
  TValueList* DefineHeadderWithoutDots(const char* text);

  // --- project-relative paths ------------------------------------------
  static std::string Rem_Folder(std::string& text, bool last);
  static std::string Get_Folder(const std::string& text, bool last);
  static std::string Prep_Folder(const std::string& path, bool dropFirst);
  static std::string Get_Folder_FileName(const std::string& path);
  static void CorrectSlaches(std::string& text);
  static void RemoveSlachAtTheEnd(std::string& text);
  void PrepPathAsRelateve(std::string& value);
  void RestorePathFromRelateve(std::string& value);
  void Proc_Strings_From_List(TValueList& values, bool toRelative);
  void PrepareForSave(const char* unused);

  // --- makefile --------------------------------------------------------
  bool GenerateMakeFile();
  void PrepareForMake();
  // stream: std::ostream*.
  void FillMakeFromList(void* stream, const char* prefix, TValueList& values, bool cygWin, EMakeForm form);
  static std::string PrepareSpacesForMakefile(const std::string& text);
  static std::string* PrepareSpacesForMakefile(std::string* text);
  static void MakeCygWinHappy(std::string& text);
  static std::string SwitchFilePasses(const char* path, const char* prefix);

 private:
  // Outcome of reading one record, so that a damaged record can be told
  // from the end of the file.
  enum ERecordState { RS_Ok, RS_End, RS_Damaged };
  ERecordState ReadRecordText(void* stream, std::string& text, uint32_t size);
  ERecordState LastRecordState;
  bool StreamDamaged;

  void ResetLists();
  void RestoreStoredPaths();
  void ProcPathLists(bool toRelative);
  void CopyMakeLists(bool back);
  // Where the tool folder of the makefile is kept (global settings or "BinStr#"); null when unset.
  std::string* ToolFolderRef();
  // The text as written into the makefile in the given form; a text that
  // make cannot carry is noted in MakeProblem, which refuses the makefile.
  std::string MakeText(const std::string& text, bool cygWin, EMakeForm form);
  std::string ProgramWord(const std::string& program);
  std::string MakeProblem;
};
