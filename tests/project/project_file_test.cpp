// The project file: reading both formats, writing the current one, damaged
// files and failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ProjectTestSupport.h"

using zqtest::FilesIn;
using zqtest::ReadText;
using zqtest::TempDir;
using zqtest::WriteText;

namespace {

// The first two records of a current-format file: the header record ending at its ";" and the
// Language record naming the current format, each followed by one empty line.
const char* const kV2Head = "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\n";
// The four records every current-format file must carry after Language, in this order. A leading
// "///" marks a value stored relative to the project folder, so "///main.c" loads as
// <folder>/main.c.
const char* const kMandatory = "IncludeDir#///inc;\n\nLibDir#;\n\nLibs#;\n\nFiles#///main.c,///src/io.s;\n\n";
// The optional records in the order the writer emits them. A file built as kV2Head + kMandatory +
// kOptional is complete.
const char* const kOptional =
    "AsemblerOptions#-O2;\n\nLinkerOptions#;\n\nC89Options#-O1,-DX=1;\n\nProcessorType#ZQc7752600703;\n\n"
    "CompileType#DBG;\n\nAsmStr#a;\n\nCStr#c;\n\nLinkStr#l;\n\nCrt0Str#0;\n\nBinStr#/opt/t/;\n\nUploadStr#u;\n\n"
    "UploadType#PROM;\n\nDebTarget#JTAG;\n\nIsDefault#FALSE;\n\n";

// Each test gets a fresh temporary folder, which TempDir removes with all its contents when the
// test ends.
class ProjectFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Replaces any earlier file of the same name and returns the full path, which tests pass
  // straight to the TProject constructor.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    WriteText(path, text);
    return path;
  }
};

}  // namespace

TEST_F(ProjectFile, WritesTheCurrentFormatAndReadsItBack) {
  TProject p;
  const std::string d = dir.Path();
  // d + "/inc" lies inside the project folder and is stored as "///inc". "/opt/tools/inc" lies
  // outside it and is stored with one ".." for each folder level of d.
  p.Lists[PL_IncludeDir] = {d + "/inc", "/opt/tools/inc"};
  p.Lists[PL_LibDir] = {};
  p.Lists[PL_Libs] = {d + "/lib/rt.a"};
  p.Lists[PL_Files] = {d + "/main.c", d + "/src/io.s"};
  // The expected text below shows how empty entries are written. The trailing one keeps its comma
  // ("-O2 -x,"), while the leading one in C89Options disappears ("-O1").
  p.Lists[PL_AsemblerOptions] = {"-O2 -x", ""};
  p.Lists[PL_C89Options] = {"", "-O1"};
  p.Lists[PL_ProcessorType] = {"ZQc7752600703"};
  p.Lists[PL_CompileType] = {"DBG"};
  p.Lists[PL_BinStr] = {"/opt/t/"};
  p.Lists[PL_IsDefault] = {"FALSE"};
  // ObjectFiles is not among the written records, so the reloaded project has it empty.
  p.Lists[PL_ObjectFiles] = {"not stored"};

  // The ".txt" given here is replaced by ".proj", Path is set to the name actually written, and no
  // ".txt" file is created.
  ASSERT_TRUE(p.WriteProjectToFile((d + "/prog.txt").c_str())) << p.ErrorText;
  EXPECT_EQ(p.Path, d + "/prog.proj");
  EXPECT_FALSE(zqtest::Exists(d + "/prog.txt"));
  // Relative levels from the temporary folder up to the root.
  std::string up;
  // One "/.." per slash in d. For example, d = "/tmp/x-ab12" gives "/../..", and "//" + up +
  // "/opt/tools/inc" becomes "///../../opt/tools/inc".
  for (char c : d)
    if (c == '/') up += "/..";
  // Every record appears in a fixed order. Optional records that were never set and the empty
  // LibDir are still written, each with an empty value.
  const std::string expected = std::string("ZQ-Project;\n\n") +
                               "Language#ZQ-Project-V2;\n\n"
                               "IncludeDir#///inc," +
                               "//" + up +
                               "/opt/tools/inc;\n\n"
                               "LibDir#;\n\n"
                               "Libs#///lib/rt.a;\n\n"
                               "Files#///main.c,///src/io.s;\n\n"
                               "AsemblerOptions#-O2 -x,;\n\n"
                               "LinkerOptions#;\n\n"
                               "C89Options#-O1;\n\n"
                               "ProcessorType#ZQc7752600703;\n\n"
                               "CompileType#DBG;\n\n"
                               "AsmStr#;\n\nCStr#;\n\nLinkStr#;\n\nCrt0Str#;\n\n"
                               "BinStr#/opt/t/;\n\n"
                               "UploadStr#;\n\nUploadType#;\n\nDebTarget#;\n\n"
                               "IsDefault#FALSE;\n\n";
  EXPECT_EQ(ReadText(d + "/prog.proj"), expected);
  // In memory the lists stay absolute after the save.
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{d + "/main.c", d + "/src/io.s"}));
  // The writer fills ProjectPath (the folder with a trailing slash) and Language (the current
  // format), although the test never set them.
  EXPECT_EQ(p.Lists[PL_ProjectPath], TValueList{d + "/"});
  EXPECT_EQ(p.Lists[PL_Language], TValueList{"ZQ-Project-V2"});

  // The constructor taking a path loads the file at once and reports problems through ErrorFlag
  // and ErrorText.
  TProject q(p.Path.c_str());
  ASSERT_FALSE(q.ErrorFlag) << q.ErrorText;
  EXPECT_EQ(q.OpenedPath, d + "/prog.proj");
  EXPECT_EQ(q.Lists[PL_IncludeDir], p.Lists[PL_IncludeDir]);
  EXPECT_EQ(q.Lists[PL_Libs], p.Lists[PL_Libs]);
  EXPECT_EQ(q.Lists[PL_Files], p.Lists[PL_Files]);
  // A record written with no value reads back as one empty entry, not as an empty list.
  EXPECT_EQ(q.Lists[PL_LibDir], TValueList{""});
  // The trailing comma written for the empty second entry reads back as that empty entry.
  EXPECT_EQ(q.Lists[PL_AsemblerOptions], (TValueList{"-O2 -x", ""}));
  EXPECT_EQ(q.Lists[PL_C89Options], TValueList{"-O1"});
  EXPECT_EQ(q.Lists[PL_BinStr], TValueList{"/opt/t/"});
  EXPECT_EQ(q.Lists[PL_IsDefault], TValueList{"FALSE"});
  EXPECT_EQ(q.Lists[PL_ProjectPath], TValueList{d + "/"});
  EXPECT_TRUE(q.Lists[PL_ObjectFiles].empty());
}

TEST_F(ProjectFile, ForcesTheProjExtensionWithinTheFileName) {
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"prog.txt", "prog.proj"},
      {"prog", "prog.proj"},
      {"prog.proj", "prog.proj"},
      {"a.b.c", "a.b.proj"},
  };
  // The folder name contains a dot, to show that a dot in a folder is never taken for the
  // extension. "prog" inside "sub.d" still becomes "sub.d/prog.proj".
  zqtest::MakeDirs(dir / "sub.d");
  for (const Case& c : cases) {
    // Each case is tried in a plain folder and in the dotted one. In "a.b.c" only the part after
    // the last dot is replaced.
    for (const std::string& folder : {dir.Path(), dir / "sub.d"}) {
      SCOPED_TRACE(folder + "/" + c.given);
      TProject p;
      ASSERT_TRUE(p.WriteProjectToFile((folder + "/" + c.given).c_str()));
      EXPECT_EQ(p.Path, folder + "/" + c.written);
      EXPECT_TRUE(zqtest::Exists(p.Path));
    }
  }
}

TEST_F(ProjectFile, ReadsOrRefusesWithTheRightMessage) {
  const std::string head = kV2Head;
  const std::string man = kMandatory;
  const std::string opt = kOptional;
  // The successful cases show what the reader tolerates: extra text in the header record, a file
  // ending right after Files# or after any optional record, CRLF line ends, and records with no
  // empty lines between them. The failing cases pair each kind of damage with its exact message. A
  // 30-character header and a misspelt Language key both report the language message, and a zero
  // byte in any value counts as damage.
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // null: the load succeeds
  } cases[] = {
      {"complete file", head + man + opt, nullptr},
      {"header with more text before its ;", "ZQ-Project file;\n\nLanguage#ZQ-Project-V2;\n\n" + man,
       nullptr},
      {"file ends after Files#", head + man, nullptr},
      {"file ends after an optional record", head + man + "AsemblerOptions#-g;\n\n", nullptr},
      {"carriage returns before line feeds",
       "ZQ-Project;\r\n\r\nLanguage#ZQ-Project-V2;\r\n\r\nIncludeDir#;\r\n\r\n"
       "LibDir#;\r\n\r\nLibs#;\r\n\r\nFiles#///a.c;\r\n\r\n",
       nullptr},
      {"records without empty lines between them",
       "ZQ-Project;\nLanguage#ZQ-Project-V2;\nIncludeDir#;\nLibDir#;\nLibs#;\nFiles#///a.c;\nAsemblerOptions#-g;\n",
       nullptr},
      {"not a project file", "Hello world;\n\n", "This is not an ZQ-Project`s file."},
      {"empty file", "", "This is not an ZQ-Project`s file."},
      {"header of 30 characters", "ZQ-Project-with-a-long-header-x;\n\nLanguage#ZQ-Project-V2;\n\n" + man,
       "Specified unknown language."},
      {"two languages", "ZQ-Project;\n\nLanguage#ZQ-Project-V2,ZQ-Assembler;\n\n" + man,
       "More than one language is specified."},
      {"unknown language", "ZQ-Project;\n\nLanguage#Pascal;\n\n" + man, "Specified unknown language."},
      {"damaged language record", "ZQ-Project;\n\nLangage#ZQ-Project-V2;\n\n" + man,
       "Specified unknown language."},
      {"mandatory record missing", head + "IncludeDir#;\n\nLibDir#;\n\nLibs#;\n\n",
       "This ZQ-Project file is damaged."},
      {"mandatory record without ;", head + "IncludeDir#;\n\nLibDir#/x\n\nLibs#;\n\nFiles#///a.c;\n\n",
       "This ZQ-Project file is damaged."},
      {"optional record without ;", head + man + "AsemblerOptions#-g\n\nLinkerOptions#;\n\nC89Options#;\n\n",
       "This ZQ-Project file is damaged."},
      {"truncated inside a record", head + man + "AsemblerOptions#-g;\n\nLinkerOptions#-l",
       "This ZQ-Project file is damaged."},
      {"unknown key in place of an optional record", head + man + "AsemblerOptions#;\n\nColour#red;\n\n",
       "This ZQ-Project file is damaged."},
      {"text behind a record's ;", head + man + "AsemblerOptions#-g; and more\n\nLinkerOptions#;\n\n",
       "This ZQ-Project file is damaged."},
      // A zero byte would end a value early ("main.s" read as "ma"), and the
      // next save would write the cut value.
      {"zero byte inside a file name",
       head + "IncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#///ma" + std::string(1, '\0') + "in.s;\n\n",
       "This ZQ-Project file is damaged."},
      {"zero byte inside an option", head + man + "AsemblerOptions#-g" + std::string(1, '\0') + "x;\n\n",
       "This ZQ-Project file is damaged."},
      {"zero byte inside the language",
       "ZQ-Project;\n\nLanguage#ZQ-Project-V2" + std::string(1, '\0') + ";\n\n" + man,
       "Specified unknown language."},
      {"zero byte inside an older-format path",
       "ZQ-Project;\n\nLanguage#ZQ-Assembler;\n\nProjectPath#/p" + std::string(1, '\0') +
           "q/;\n\nPathToAssembler#as;\n\nPathToLinker#ld;\n\nPathToC89#cc;\n\nIncludeDir#;\n\nLibDir#;\n\n"
           "Libs#;\n\nFiles#/p/a.s;\n\nAsemblerOptions#;\n\nLinkerOptions#;\n\nC89Options#;\n\n",
       "This ZQ-Project file is damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same file. The temporary string from Write lives until the end of
    // the full expression, so its c_str() stays valid for the whole constructor call.
    TProject p(Write("p.proj", c.text).c_str());
    if (!c.message) {
      EXPECT_FALSE(p.ErrorFlag) << p.ErrorText;
    } else {
      EXPECT_TRUE(p.ErrorFlag);
      // The whole message must match, not just its start.
      EXPECT_EQ(p.ErrorText, c.message);
    }
  }
}

TEST_F(ProjectFile, NormalisesValuesWhileReading) {
  const std::string d = dir.Path();
  {
    SCOPED_TRACE("file ends after Files#");
    // Optional records missing from a current-format file are filled with defaults while the file
    // is read.
    TProject p(Write("p.proj", std::string(kV2Head) + kMandatory).c_str());
    ASSERT_FALSE(p.ErrorFlag);
    // "///inc" is resolved against the folder holding p.proj.
    EXPECT_EQ(p.Lists[PL_IncludeDir], TValueList{d + "/inc"});
    EXPECT_EQ(p.Lists[PL_Files], (TValueList{d + "/main.c", d + "/src/io.s"}));
    // A mandatory record with no value gives one empty entry.
    EXPECT_EQ(p.Lists[PL_Libs], TValueList{""});
    // Optional records absent from the file still get one empty entry each.
    for (int pos : {PL_AsemblerOptions, PL_C89Options, PL_ProcessorType, PL_BinStr, PL_DebTarget})
      EXPECT_EQ(p.Lists[pos], TValueList{""}) << pos;
    // A missing IsDefault record loads as "TRUE".
    EXPECT_EQ(p.Lists[PL_IsDefault], TValueList{"TRUE"});
  }
  struct Case {
    const char* isDefault;
    const char* loaded;
  } cases[] = {{"yes", "TRUE"}, {"FALSE", "FALSE"}, {"TRUE", "TRUE"}, {"", "TRUE"}, {"false", "TRUE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isDefault);
    // Every optional record is present but empty, and only the IsDefault value changes from case
    // to case.
    TProject p(
        Write("p.proj", std::string(kV2Head) + kMandatory +
                            "AsemblerOptions#;\n\nLinkerOptions#;\n\n"
                            "C89Options#;\n\nProcessorType#;\n\nCompileType#;\n\nAsmStr#;\n\nCStr#;\n\n"
                            "LinkStr#;\n\nCrt0Str#;\n\nBinStr#;\n\nUploadStr#;\n\nUploadType#;\n\n"
                            "DebTarget#;\n\nIsDefault#" +
                            c.isDefault + ";\n\n")
            .c_str());
    ASSERT_FALSE(p.ErrorFlag) << p.ErrorText;
    EXPECT_EQ(p.Lists[PL_IsDefault], TValueList{c.loaded});
  }
}

TEST_F(ProjectFile, EmptyValuesBetweenCommasAreReadButNotWrittenBack) {
  const std::string d = dir.Path();
  const std::string path = Write("p.proj", std::string(kV2Head) +
                                               "IncludeDir#;\n\nLibDir#;\n\nLibs#;\n\n"
                                               "Files#///a.c,,///b.c;\n\n");
  TProject p(path.c_str());
  ASSERT_FALSE(p.ErrorFlag);
  // The empty value between the two commas is kept in place, and both "///" values are resolved
  // against the folder.
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{d + "/a.c", "", d + "/b.c"}));
  // Save writes back to the path the project was loaded from, and on that write the empty middle
  // entry is dropped.
  ASSERT_TRUE(p.Save());
  // The surrounding "\n" and ";" make the search match the whole Files record, not just part of
  // it.
  EXPECT_NE(ReadText(path).find("\nFiles#///a.c,///b.c;\n"), std::string::npos);
}

TEST_F(ProjectFile, ReadsALongFileListWhole) {
  // Far beyond the 10000-character record buffer of earlier versions.
  TProject p;
  // 600 names of over 60 characters each put well over 20000 characters into one record.
  for (int i = 0; i < 600; ++i)
    p.Lists[PL_Files].push_back(dir.Path() + "/sources/module_with_a_long_name_" + std::to_string(i) + ".c");
  ASSERT_TRUE(p.WriteProjectToFile((dir / "big.proj").c_str()));
  // Confirms that the written record really is that long before it is read back.
  ASSERT_GT(ReadText(p.Path).size(), 20000u);
  TProject q(p.Path.c_str());
  ASSERT_FALSE(q.ErrorFlag) << q.ErrorText;
  EXPECT_EQ(q.Lists[PL_Files], p.Lists[PL_Files]);
}

TEST_F(ProjectFile, ReadsTheOlderFormat) {
  // The older format names ZQ-Assembler as its language and carries ProjectPath and three tool
  // paths. Its values are absolute rather than "///" relative, it ends with C89Options, and it has
  // none of the later optional records.
  const std::string old =
      "ZQ-Project;\n\nLanguage#ZQ-Assembler;\n\nProjectPath#/old/place/;\n\nPathToAssembler#/t/zq-as;\n\n"
      "PathToLinker#/t/zq-ld;\n\nPathToC89#/t/lcc;\n\nIncludeDir#/old/place/inc;\n\nLibDir#;\n\n"
      "Libs#/old/lib/rt.a;\n\nFiles#/old/place/a.s,b.c;\n\nAsemblerOptions#-g;\n\nLinkerOptions#;\n\n"
      "C89Options#-O2;\n\n";
  TProject p(Write("old.proj", old).c_str());
  ASSERT_FALSE(p.ErrorFlag) << p.ErrorText;
  // Older-format values are taken as they stand, with no "///" resolution.
  EXPECT_EQ(p.Lists[PL_ProjectPath], TValueList{"/old/place/"});
  EXPECT_EQ(p.Lists[PL_PathToC89], TValueList{"/t/lcc"});
  // A value without a leading slash, such as "b.c", stays unchanged.
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{"/old/place/a.s", "b.c"}));
  EXPECT_EQ(p.Lists[PL_Libs], TValueList{"/old/lib/rt.a"});
  // Unlike in the current format, records absent from an older file stay as empty lists. They are
  // not filled with "TRUE" or with one empty entry.
  EXPECT_TRUE(p.Lists[PL_IsDefault].empty());
  EXPECT_TRUE(p.Lists[PL_BinStr].empty());

  // Without "IsDefault#" it builds with its own tool chain, not the global one.
  struct SettingsGuard {
    // Copies the global settings so that the destructor can restore them when the test ends,
    // whatever the steps below change.
    s_ConfigFileInformation saved = ConfigFileInformation;
    ~SettingsGuard() { ConfigFileInformation = saved; }
  } settingsGuard;
  // Every global setting contains "/global/", so any use of it would show up in the makefile.
  ConfigFileInformation.BinaryUtilitiesPath = "/global/tools/";
  ConfigFileInformation.ProcessorType = "ZQc7752600703";
  ConfigFileInformation.DefaultLibs = {"/global/lib/default.a"};
  // The makefile is written into the project's folder, which here is the temporary folder.
  ASSERT_TRUE(p.GenerateMakeFile()) << p.ErrorText;
  const std::string makefileBefore = ReadText(dir / "makefile");
  EXPECT_EQ(makefileBefore.find("/global/"), std::string::npos) << makefileBefore;

  // Saved, it becomes a current-format file that reads back the same paths
  // and the same tool-chain choice, so it builds exactly as before.
  ASSERT_TRUE(p.Save());
  // An older project with no IsDefault is saved as "FALSE", which keeps its own tool chain.
  EXPECT_NE(ReadText(p.Path).find("IsDefault#FALSE;"), std::string::npos) << ReadText(p.Path);
  TProject q(p.Path.c_str());
  ASSERT_FALSE(q.ErrorFlag) << q.ErrorText;
  // After the save, the file reads back in the current format.
  EXPECT_EQ(q.Lists[PL_Language], TValueList{"ZQ-Project-V2"});
  EXPECT_EQ(q.Lists[PL_Files], p.Lists[PL_Files]);
  EXPECT_EQ(q.Lists[PL_Libs], p.Lists[PL_Libs]);
  EXPECT_EQ(q.Lists[PL_IsDefault], TValueList{"FALSE"});
  ASSERT_TRUE(q.GenerateMakeFile()) << q.ErrorText;
  // The makefile generated from the reloaded file must match the first one byte for byte.
  EXPECT_EQ(ReadText(dir / "makefile"), makefileBefore);

  // Each single-value key of the older format, when given a second value, has its own message.
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"ProjectPath#", "More than one path of the project is specified."},
      {"PathToAssembler#", "More than one path to assembler is specified."},
      {"PathToLinker#", "More than one path to linker is specified."},
      {"PathToC89#", "More than one path to C 89 is specified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text = old;
    // Inserting just behind the key gives two values, for example "ProjectPath#/x,/old/place/;".
    const size_t at = text.find(c.key) + std::strlen(c.key);
    text.insert(at, "/x,");
    TProject bad(Write("bad.proj", text).c_str());
    EXPECT_TRUE(bad.ErrorFlag);
    EXPECT_EQ(bad.ErrorText, c.message);
  }
  {
    SCOPED_TRACE("older format without C89Options#");
    // The text is cut from C89Options# onward, so the file ends after LinkerOptions. The older
    // format needs that last record.
    const std::string text = old.substr(0, old.find("C89Options#"));
    TProject bad(Write("bad.proj", text).c_str());
    EXPECT_TRUE(bad.ErrorFlag);
    EXPECT_EQ(bad.ErrorText, "This ZQ-Project file is damaged.");
  }
}

TEST_F(ProjectFile, AFileThatDoesNotOpenKeepsThePresetText) {
  TProject p((dir / "missing.proj").c_str());
  EXPECT_TRUE(p.ErrorFlag);
  // The whole message is compared exactly.
  EXPECT_EQ(p.ErrorText, "Can`t open specified file.Cannot open file.");
  // A null file name is refused as well; only the flag is checked here.
  TProject none(nullptr);
  EXPECT_TRUE(none.ErrorFlag);
}

TEST_F(ProjectFile, SaveWithoutAFileNameWritesNothing) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Working inside the temporary folder means a file written under an empty or relative name would
  // land there, where the final FilesIn check sees it.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  TProject fresh;
  EXPECT_FALSE(fresh.Save());  // never saved: "Add new project here" is no file name
  TProject empty;
  // Path is cleared, so Save has no name to write to.
  empty.Path.clear();
  EXPECT_FALSE(empty.Save());
  EXPECT_FALSE(empty.WriteProjectToFile(""));
  // Neither call may create any file, not even a temporary one.
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(ProjectFile, AFailedWriteLeavesTheOldFileIntact) {
  const std::string path = dir / "p.proj";
  TProject p;
  p.Lists[PL_Files] = {dir / "main.c"};
  ASSERT_TRUE(p.WriteProjectToFile(path.c_str()));
  const std::string before = ReadText(path);

  p.Lists[PL_Files].push_back(dir / "second.c");
  {
    // While the limit is in scope, this process cannot write more than 64 bytes to a file, so the
    // save fails partway. The destructor lifts the limit.
    zqtest::WriteLimit limit(64);
    EXPECT_FALSE(p.Save());
  }
  EXPECT_TRUE(p.ErrorFlag);
  EXPECT_EQ(p.ErrorText, "Can`t write to the file.");
  // The file on disk still holds the last good save.
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"p.proj"});  // no temporary file left behind
  // The in-memory lists keep their absolute paths after a failed save.
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{dir / "main.c", dir / "second.c"}));

  // A folder that does not exist.
  EXPECT_FALSE(p.WriteProjectToFile((dir / "no/such/p.proj").c_str()));
  EXPECT_EQ(p.ErrorText, "Can`t write to the file.");
  // Path already holds the new name even though the write failed.
  EXPECT_EQ(p.Path, dir / "no/such/p.proj");
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{dir / "main.c", dir / "second.c"}));

  // A successful write clears the error flag left by the failed ones.
  ASSERT_TRUE(p.WriteProjectToFile(path.c_str()));
  EXPECT_FALSE(p.ErrorFlag);
}

TEST_F(ProjectFile, RefusesValuesTheFileCannotKeep) {
  const std::string path = dir / "p.proj";
  TProject p;
  p.Lists[PL_Files] = {dir / "main.c"};
  ASSERT_TRUE(p.WriteProjectToFile(path.c_str()));
  const std::string before = ReadText(path);
  // A comma separates values, a ";" ends a record and a line break ends a line, so a value
  // containing any of them could not be read back unchanged.
  for (const std::string& bad : {dir / "a,b.c", dir / "a;b.c", dir / "a\nb.c"}) {
    SCOPED_TRACE(bad);
    p.Lists[PL_Files] = {dir / "main.c", bad};
    EXPECT_FALSE(p.Save());
    EXPECT_TRUE(p.ErrorFlag);
    // rfind with position 0 checks that ErrorText starts with the message; the rest of the text
    // names the offending record.
    EXPECT_EQ(p.ErrorText.rfind("Can`t write to the file.", 0), 0u);
    EXPECT_NE(p.ErrorText.find("Files#"), std::string::npos);
    EXPECT_EQ(ReadText(path), before);
    // The refused save leaves the path absolute in memory.
    EXPECT_EQ(p.Lists[PL_Files][1], bad);  // still absolute in memory
  }
  // The same rule holds for options: "-Wa,-g" contains a comma.
  p.Lists[PL_C89Options] = {"-Wa,-g"};
  p.Lists[PL_Files] = {dir / "main.c"};
  EXPECT_FALSE(p.Save());
  EXPECT_NE(p.ErrorText.find("C89Options#"), std::string::npos);
}

TEST_F(ProjectFile, SavingKeepsALinkAndThePermissions) {
  zqtest::MakeDirs(dir / "real");
  const std::string real = dir / "real/p.proj";
  TProject p;
  ASSERT_TRUE(p.WriteProjectToFile(real.c_str()));
  // A mode other than the usual default, so a save that replaced the file with default permissions
  // would be caught.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = dir / "link.proj";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

  // The project is opened and saved through the symbolic link.
  TProject q(link.c_str());
  ASSERT_FALSE(q.ErrorFlag);
  q.Lists[PL_AsemblerOptions] = {"-changed"};
  ASSERT_TRUE(q.Save());
  struct stat st;
  // lstat looks at the link itself, which must still be a link and not a regular file left in its
  // place.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // stat follows the link: the real file keeps its permissions and receives the new content.
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(ReadText(real).find("AsemblerOptions#-changed;"), std::string::npos);
}

// The key starts after the first character and must end at a '#'. Text after that '#' is ignored.
// The result is the address of the matching list, or null for a missing '#', an unknown key, an
// empty string or null. ObjectFiles is found although it is never written to the file.
TEST(ProjectLists, DefineHeadderFindsTheKeyBehindTheFirstCharacter) {
  TProject p;
  EXPECT_EQ(p.DefineHeadder("#Files#"), &p.Lists[PL_Files]);
  EXPECT_EQ(p.DefineHeadder("#Files#a.c,b.c"), &p.Lists[PL_Files]);
  EXPECT_EQ(p.DefineHeadder("#IsDefault#"), &p.Lists[PL_IsDefault]);
  EXPECT_EQ(p.DefineHeadder("#ObjectFiles#"), &p.Lists[PL_ObjectFiles]);
  EXPECT_EQ(p.DefineHeadder("Files#"), nullptr);
  EXPECT_EQ(p.DefineHeadder("#Files"), nullptr);
  EXPECT_EQ(p.DefineHeadder("#Colour#"), nullptr);
  EXPECT_EQ(p.DefineHeadder(""), nullptr);
  EXPECT_EQ(p.DefineHeadder(nullptr), nullptr);
}

TEST(ProjectLists, OptionWordsChangeTheTargetsLists) {
  TProject p;
  EXPECT_EQ(p.ProcessOption("-new", &p, nullptr), 1);
  EXPECT_EQ(p.ProcessOption("-add#Files#a.c,b.c,a.c", &p, nullptr), 1);
  EXPECT_EQ(p.Lists[PL_Files], (TValueList{"a.c", "b.c", "a.c"}));
  EXPECT_EQ(p.ProcessOption("-Rem#Files#a.c", &p, nullptr), 1);
  EXPECT_EQ(p.Lists[PL_Files], TValueList{"b.c"});
  EXPECT_EQ(p.ProcessOption("-ADD#Libs#m.a", &p, nullptr), 1);
  EXPECT_EQ(p.ProcessOption("-free#Files", &p, nullptr), 1);
  EXPECT_TRUE(p.Lists[PL_Files].empty());
  EXPECT_EQ(p.Lists[PL_Libs], TValueList{"m.a"});
  EXPECT_EQ(p.ProcessOption("-add#Colour#red", &p, nullptr), 0);
  EXPECT_EQ(p.ProcessOption("-free#IsDefault", &p, nullptr), 0);  // not among the keys without "#"
  EXPECT_EQ(p.ProcessOption("-other", &p, nullptr), 0);
}
