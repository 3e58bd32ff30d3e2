// The open-project list behind the project C interface, the global settings
// and the configuration file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ProjectTestSupport.h"

using zqtest::ReadText;
using zqtest::WriteText;

namespace {

// Adds two helpers to the shared fixture, which supplies the folder dir and the path configPath.
// One helper writes a project file into dir, and the other reads back the paths of the open
// projects in list order.
class ProjectApi : public zqtest::ProjectFixture {
 protected:
  // A small saved project file in the test folder.
  std::string SavedProject(const std::string& name, const std::string& file = "main.c") {
    // The project lists the single file dir/file. Saving is expected to succeed, and the helper
    // returns p.Path rather than dir/name, so tests compare against the path the project itself
    // records.
    TProject p;
    p.Lists[PL_Files] = {dir / file};
    EXPECT_TRUE(p.WriteProjectToFile((dir / name).c_str()));
    return p.Path;
  }
  // Walks PList from First along Next and collects each project's Path. With no list at all the
  // result is empty.
  static std::vector<std::string> OpenPaths() {
    std::vector<std::string> paths;
    if (PList)
      for (ProjList* n = PList->First; n; n = n->Next) paths.push_back(n->Proj->Path);
    return paths;
  }
};

// Captures std::cout for the life of the object.
class CoutCapture {
 public:
  // buffer_ is declared before old_, so it is constructed first and already has a buffer when cout
  // is switched to it. rdbuf hands back the previous buffer, which old_ keeps for the destructor.
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() {
    std::cout.rdbuf(old_);
    // Sets cout's format flags back to dec and skipws, the standard defaults, so a flag changed
    // while output was captured does not reach later output.
    std::cout.flags(std::ios::fmtflags(std::ios::dec | std::ios::skipws));
  }
  std::string Text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// One settings block in the 1.4.2 form, with one value per line in the order checked in
// ConfigurationFileIsReadAndWrittenBack. List values take the form Name#a,b; and are followed by
// an empty line. JTAG is read as DebugTarget 1, while the default is 0.
const char* const kSettings142 =
    "Geany zq-dbg plugin v1.4.2\n"
    "my-as\n"
    "/opt/zq/bin/\n"
    "my-lcc\n"
    "/opt/zq/lcc\n"
    "FALSE\n"
    "Includes#/opt/zq/inc,/usr/inc;\n\n"
    "JTAG\n"
    "TRUE\n"
    "Libs#/opt/zq/lib/rt.a;\n\n"
    "my-ld\n"
    "my-loader\n"
    "TRUE\n"
    "ZQc7752600703\n"
    "FALSE\n"
    "FALSE\n";

}  // namespace

TEST_F(ProjectApi, NewProjectsJoinTheListAndBecomeCurrent) {
  EXPECT_FALSE(ProjIsInizialized());
  EXPECT_EQ(GetName(), nullptr);
  std::string error;
  // ProjInitNew and ProjInitOpen return false on success and true on failure. The new project
  // still leaves this message in error, and the test pins it as it stands.
  EXPECT_FALSE(ProjInitNew(&error));
  EXPECT_EQ(error, "Can`t open specified file.");
  ASSERT_TRUE(ProjIsInizialized());
  ASSERT_NE(PList, nullptr);
  // A new project becomes both the first list entry and the current Project. Its name is the
  // placeholder text rather than a path.
  EXPECT_EQ(PList->First->Proj, Project);
  EXPECT_EQ(*GetName(), "Add new project here");

  const std::string path = SavedProject("one.proj");
  EXPECT_FALSE(ProjInitOpen(&error, path.c_str()));
  EXPECT_EQ(*GetName(), path);
  // Each opened project is appended, so the list keeps the order of opening.
  EXPECT_EQ(OpenPaths(), (std::vector<std::string>{"Add new project here", path}));

  // A failed open changes neither the list nor the current project.
  WriteText(dir / "bad.proj", "nonsense");
  EXPECT_TRUE(ProjInitOpen(&error, (dir / "bad.proj").c_str()));
  EXPECT_EQ(error, "This is not an ZQ-Project`s file.");
  EXPECT_TRUE(ProjInitOpen(&error, (dir / "none.proj").c_str()));
  // For a missing file the two messages are joined with no space between them.
  EXPECT_EQ(error, "Can`t open specified file.Cannot open file.");
  // A null path also counts as a failure.
  EXPECT_TRUE(ProjInitOpen(&error, nullptr));
  EXPECT_EQ(OpenPaths().size(), 2u);
  EXPECT_EQ(*GetName(), path);
}

// What is not a sound project file is refused with a message that says
// why, and the open projects stay as they were.
TEST_F(ProjectApi, OpeningWhatIsNoProjectFileSaysWhy) {
  // good is opened first, so each refused case can be checked to leave exactly that one project
  // open.
  const std::string good = SavedProject("good.proj");
  std::string error;
  ASSERT_FALSE(ProjInitOpen(&error, good.c_str()));
  zqtest::MakeDirs(dir / "folder.proj");
  // Creates a named pipe with owner read and write permission.
  ASSERT_EQ(::mkfifo((dir / "pipe.proj").c_str(), 0600), 0);
  std::string cut = ReadText(good);
  // Puts a NUL byte two characters into the stored file name. The result is a file that the reader
  // has to report as damaged instead of cutting the name short.
  cut.insert(cut.find("main.c") + 2, 1, '\0');  // "ma\0in.c"
  WriteText(dir / "zero.proj", cut);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "folder.proj",
       "Can`t open specified file. " + (dir / "folder.proj") + " is a folder, not a project file."},
      // Opening a pipe would wait for a writer for ever.
      {dir / "pipe.proj", "Can`t open specified file. " + (dir / "pipe.proj") + " is not a regular file."},
      {dir / "zero.proj", "This ZQ-Project file is damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(ProjInitOpen(&error, c.path.c_str()));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(OpenPaths(), std::vector<std::string>{good});
  }
  // Refusing the damaged file only reads it, so its bytes are still exactly cut.
  EXPECT_EQ(ReadText(dir / "zero.proj"), cut);
}

TEST_F(ProjectApi, SwitchingAndClosingProjects) {
  std::string error;
  const std::string a = SavedProject("a.proj");
  const std::string b = SavedProject("b.proj");
  ASSERT_FALSE(ProjInitOpen(&error, a.c_str()));
  TProject* first = Project;
  ASSERT_FALSE(ProjInitOpen(&error, b.c_str()));
  TProject* second = Project;

  // SetPointerByName returns true and makes that project current when a listed project has the
  // given path.
  EXPECT_TRUE(SetPointerByName(a.c_str()));
  EXPECT_EQ(Project, first);
  std::string backslashed = b;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // Backslashes in the name match forward slashes, so b written with backslashes still finds the
  // second project.
  EXPECT_TRUE(SetPointerByName(backslashed.c_str()));
  EXPECT_EQ(Project, second);
  // An unknown name returns false and leaves the current project as it was.
  EXPECT_FALSE(SetPointerByName((dir / "c.proj").c_str()));
  EXPECT_EQ(Project, second);
  SetPointer(first);
  EXPECT_EQ(Project, first);

  // Closing makes the first remaining project current.
  SetPointer(second);
  // ProjDeInit closes the current project, second, which leaves a as the only entry and makes it
  // current.
  ProjDeInit();
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{a});
  EXPECT_EQ(Project, first);
  ProjDeInit();
  EXPECT_FALSE(ProjIsInizialized());
  EXPECT_EQ(GetName(), nullptr);
  // After the last single close the list object stays allocated, whereas ProjDeInitAll sets PList
  // to null.
  EXPECT_NE(PList, nullptr);
  EXPECT_FALSE(SetPointerByName(a.c_str()));
  ProjDeInit();  // nothing open: nothing happens
}

TEST_F(ProjectApi, ClosingClosesTheCurrentProjectEvenWhenAnotherHasTheSamePath) {
  std::string error;
  const std::string a = SavedProject("a.proj");
  ASSERT_FALSE(ProjInitOpen(&error, a.c_str()));
  TProject* edited = Project;
  edited->Lists[PL_AsemblerOptions] = {"-unsaved-change"};
  // Opening the same file twice gives two distinct projects. Closing goes by the current object
  // rather than by path, so edited survives with its unsaved list change.
  ASSERT_FALSE(ProjInitOpen(&error, a.c_str()));
  TProject* same = Project;
  ASSERT_NE(edited, same);
  ProjDeInit();
  ASSERT_EQ(Project, edited);
  EXPECT_EQ(edited->Lists[PL_AsemblerOptions], TValueList{"-unsaved-change"});
}

// With no current project, saving and making return false, header lookups give null, and output
// strings are left untouched.
TEST_F(ProjectApi, SaveMakeAndListsNeedACurrentProject) {
  EXPECT_FALSE(ProjSave(nullptr));
  EXPECT_FALSE(ProjSave((dir / "x.proj").c_str()));
  EXPECT_FALSE(ProjMake());
  EXPECT_EQ(ProjDefineHeadder("Files#"), nullptr);
  std::string out = "unchanged";
  GetFiles(&out);
  EXPECT_EQ(out, "unchanged");
  std::string path = "a\\b";
  // CheckSlach changes nothing until a project exists. Afterwards it turns a\b into a/b, and it
  // accepts a null pointer.
  CheckSlach(&path);
  EXPECT_EQ(path, "a\\b");

  std::string error;
  ProjInitNew(&error);
  CheckSlach(&path);
  EXPECT_EQ(path, "a/b");
  CheckSlach(nullptr);

  // ProjDefineHeadder maps a header name with a trailing # to one of the current project's lists,
  // and an unknown name or null gives null. A fresh project's IsDefault list holds one empty
  // string.
  TValueList* isDefault = ProjDefineHeadder("IsDefault#");
  ASSERT_NE(isDefault, nullptr);
  EXPECT_EQ(*isDefault, TValueList{""});
  EXPECT_EQ(ProjDefineHeadder("Colour#"), nullptr);
  EXPECT_EQ(ProjDefineHeadder(nullptr), nullptr);

  TValueList* files = ProjDefineHeadder("Files#");
  ASSERT_NE(files, nullptr);
  *files = {dir / "a.c", "", dir / "b.s"};
  // Empty entries are skipped when joining, so {a.c, "", b.s} gives a.c,b.s with a single comma.
  GetFiles(&out);
  EXPECT_EQ(out, dir / "a.c" + "," + dir / "b.s");
  *ProjDefineHeadder("AsemblerOptions#") = {"-g", "-O2"};
  GetAsemblerOptions(&out);
  EXPECT_EQ(out, "-g,-O2");
  // An empty list joins to an empty string.
  GetLinkerOptions(&out);
  EXPECT_EQ(out, "");

  // A never saved project has no file to save to.
  EXPECT_FALSE(ProjSave(nullptr));
  // Saving under a name without an extension stores the file with .proj appended, as GetName
  // shows. The project path is the folder part with a trailing slash.
  EXPECT_TRUE(ProjSave((dir / "saved").c_str()));
  EXPECT_EQ(*GetName(), dir / "saved.proj");
  GetProjectPath(&out);
  EXPECT_EQ(out, dir.Path() + "/");
  GetLanguage(&out);
  EXPECT_EQ(out, "ZQ-Project-V2");
  // Once the project has been saved, a null name saves to its own file and succeeds.
  EXPECT_TRUE(ProjSave(nullptr));
}

TEST_F(ProjectApi, OutputHooksPassTextUnchanged) {
  // Both output hooks return their input as it is, spaces included, and a null text gives the
  // empty string.
  EXPECT_EQ(PrepFileOutput("/a b/c"), "/a b/c");
  EXPECT_EQ(PFilePrintOutput("line\n"), "line\n");
  EXPECT_EQ(PFilePrintOutput(nullptr), "");
}

TEST_F(ProjectApi, DefaultSettings) {
  // RestorGlobalSettingsToDefault resets the global ConfigFileInformation and returns its address.
  // The two folder settings default to a single space, not to an empty string.
  s_ConfigFileInformation* s = RestorGlobalSettingsToDefault();
  ASSERT_EQ(s, &ConfigFileInformation);
  EXPECT_TRUE(s->DebugCompile);
  EXPECT_EQ(s->ProcessorType, "ZQc775K600704");
  EXPECT_EQ(s->AssemblerName, "zq-as");
  EXPECT_EQ(s->CompilerName, "zq-lcc");
  EXPECT_EQ(s->LinkerName, "zq-ld");
  EXPECT_EQ(s->CompilerDir, " ");
  EXPECT_EQ(s->BinaryUtilitiesPath, " ");
  EXPECT_TRUE(s->DefaultIncludeDirs.empty());
  EXPECT_TRUE(s->DefaultLibs.empty());
  EXPECT_FALSE(s->UseCygWin);
  EXPECT_TRUE(s->AutoRewriteMakefile);
  EXPECT_EQ(s->DebugTarget, 0);
  EXPECT_EQ(s->LoaderName, "zq-ploader");
  EXPECT_FALSE(s->UploadToPROM);
  EXPECT_TRUE(s->HideAdvancedDebugging);
}

TEST_F(ProjectApi, ConfigurationFileIsReadAndWrittenBack) {
  const std::string a = SavedProject("a.proj");
  // The projects section lists one path per line between @Projects@ and @END@. gone.proj does not
  // exist.
  WriteText(configPath,
            std::string(kSettings142) + "@Projects@\n" + a + "\n" + dir / "gone.proj" + "\n@END@");
  // The call returns true here, where a listed project is reopened. The later cases that reopen no
  // project expect false.
  EXPECT_TRUE(OpenResentProj());
  const s_ConfigFileInformation& s = ConfigFileInformation;
  EXPECT_EQ(s.AssemblerName, "my-as");
  EXPECT_EQ(s.BinaryUtilitiesPath, "/opt/zq/bin/");
  EXPECT_EQ(s.CompilerName, "my-lcc");
  EXPECT_EQ(s.CompilerDir, "/opt/zq/lcc");
  EXPECT_FALSE(s.DebugCompile);
  EXPECT_EQ(s.DefaultIncludeDirs, (TValueList{"/opt/zq/inc", "/usr/inc"}));
  EXPECT_EQ(s.DebugTarget, 1);
  EXPECT_TRUE(s.UseCygWin);
  EXPECT_EQ(s.DefaultLibs, TValueList{"/opt/zq/lib/rt.a"});
  EXPECT_EQ(s.LinkerName, "my-ld");
  EXPECT_EQ(s.LoaderName, "my-loader");
  EXPECT_TRUE(s.UploadToPROM);
  EXPECT_EQ(s.ProcessorType, "ZQc7752600703");
  EXPECT_FALSE(s.AutoRewriteMakefile);
  EXPECT_FALSE(s.HideAdvancedDebugging);
  // The readable project is open and current; the missing one is dropped.
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{a});
  EXPECT_EQ(*GetName(), a);

  // A new, never saved project is not listed.
  std::string error;
  ProjInitNew(&error);
  // ProjDeInitAll closes everything, sets PList and Project to null and writes the configuration
  // file back. The result is the input without the missing project, and the never-saved new
  // project is left out.
  ProjDeInitAll();
  EXPECT_EQ(PList, nullptr);
  EXPECT_EQ(Project, nullptr);
  EXPECT_EQ(ReadText(configPath), std::string(kSettings142) + "@Projects@\n" + a + "\n@END@");
}

// Without a file name the configuration file is ZQ.log in the home folder
// (HOME): read at start and written when everything closes.
TEST_F(ProjectApi, WithoutAFileNameTheConfigurationFileIsTheHomesZQLog) {
  const std::string a = SavedProject("a.proj");
  const std::string home = dir / "home";
  zqtest::MakeDirs(home);
  const std::string text = std::string(kSettings142) + "@Projects@\n" + a + "\n@END@";
  WriteText(home + "/ZQ.log", text);
  const char* before = std::getenv("HOME");
  const std::string oldHome = before ? before : "";
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  // A null ConfigFile makes the path come from HOME as ZQ.log. HOME points into the test folder
  // here and is restored before the checks.
  ConfigFile = nullptr;
  EXPECT_TRUE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.AssemblerName, "my-as");
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{a});
  // Changing a setting before closing shows that the file is written from memory, so only the
  // assembler line differs.
  ConfigFileInformation.AssemblerName = "other-as";
  ProjDeInitAll();
  if (before)
    ::setenv("HOME", oldHome.c_str(), 1);
  else
    ::unsetenv("HOME");
  std::string expected = text;
  expected.replace(expected.find("my-as"), std::strlen("my-as"), "other-as");
  EXPECT_EQ(ReadText(home + "/ZQ.log"), expected);
  // The fixture's own configPath is not created while ConfigFile is null.
  EXPECT_FALSE(zqtest::Exists(configPath));
}

TEST_F(ProjectApi, OlderConfigurationFilesAndStrictWords) {
  // Version 1.4 has no last settings line; lower-case words are not the true words.
  std::string v14 = kSettings142;
  v14.replace(0, std::strlen("Geany zq-dbg plugin v1.4.2"), "Geany zq-dbg plugin v1.4");
  // Replaces the ten characters of the JTAG and TRUE lines with lower case. DebugTarget and
  // UseCygWin therefore keep their defaults, because only the exact upper-case words count.
  v14.replace(v14.find("JTAG\nTRUE\n"), 10, "jtag\ntrue\n");
  // Drops the final FALSE line, the HideAdvancedDebugging value. That value then keeps its default
  // of true.
  v14.erase(v14.rfind("FALSE\n"));
  WriteText(configPath, v14 + "@Projects@\n@END@");
  EXPECT_FALSE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.DebugTarget, 0);
  EXPECT_FALSE(ConfigFileInformation.UseCygWin);
  EXPECT_TRUE(ConfigFileInformation.HideAdvancedDebugging);
  EXPECT_EQ(ConfigFileInformation.ProcessorType, "ZQc7752600703");
  // Without a project to reopen a new one is current.
  EXPECT_EQ(*GetName(), "Add new project here");
  ProjDeInitAll();
  const std::string written = ReadText(configPath);
  // The file is written back in the 1.4.2 form whatever form was read. Its last two settings lines
  // come out as FALSE, as read, and TRUE, the default.
  EXPECT_EQ(written.rfind("Geany zq-dbg plugin v1.4.2\n", 0), 0u);
  EXPECT_NE(written.find("ZQc7752600703\nFALSE\nTRUE\n@Projects@\n@END@"), std::string::npos) << written;

  std::string v11 = v14;
  // A 1.1 header over the same lines still yields the loader name.
  v11.replace(0, std::strlen("Geany zq-dbg plugin v1.4"), "Geany zq-dbg plugin v1.1");
  WriteText(configPath, v11 + "@Projects@\n@END@");
  OpenResentProj();
  EXPECT_EQ(ConfigFileInformation.LoaderName, "my-loader");
  EXPECT_TRUE(ConfigFileInformation.HideAdvancedDebugging);
}

TEST_F(ProjectApi, UnusableConfigurationFilesLeaveTheDefaults) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"other header", "Geany zq-dbg plugin v2.0\nmy-as\n"},
      {"empty file", ""},
  };
  // For an unknown version or an empty file, every setting returns to its default, even one
  // changed just before. Only a new project is then open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(configPath, c.text);
    ConfigFileInformation.AssemblerName = "left over";
    EXPECT_FALSE(OpenResentProj());
    EXPECT_EQ(ConfigFileInformation.AssemblerName, "zq-as");
    EXPECT_EQ(OpenPaths(), std::vector<std::string>{"Add new project here"});
    // Closing everything between cases empties the list, so the next case's OpenPaths starts from
    // nothing.
    ProjDeInitAll();
  }
  ::unlink(configPath.c_str());
  // With no file at all the outcome is the same single new project.
  EXPECT_FALSE(OpenResentProj());
  EXPECT_EQ(*GetName(), "Add new project here");
}

TEST_F(ProjectApi, ADamagedSettingsPartKeepsDefaultsForWhatItCannotRead) {
  const std::string a = SavedProject("a.proj");
  std::string text = kSettings142;
  // Replaces the compiler name with 1200 x characters, and reading stops at that line.
  text.replace(text.find("my-lcc"), 6, std::string(1200, 'x'));  // line too long
  WriteText(configPath, text + "@Projects@\n" + a + "\n@END@");
  EXPECT_FALSE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.AssemblerName, "my-as");               // read before the damage
  EXPECT_EQ(ConfigFileInformation.BinaryUtilitiesPath, "/opt/zq/bin/");  // read before the damage
  EXPECT_EQ(ConfigFileInformation.CompilerName, "zq-lcc");
  EXPECT_EQ(ConfigFileInformation.LinkerName, "zq-ld");
  EXPECT_TRUE(ConfigFileInformation.AutoRewriteMakefile);
  // Once the settings part is damaged, the projects section is not used either, so a is not
  // reopened.
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{"Add new project here"});

  // A truncated file: the missing lines keep their defaults.
  ProjDeInitAll();
  // The file ends after two values. Those two are taken, and every later setting keeps its
  // default.
  WriteText(configPath, "Geany zq-dbg plugin v1.4.2\nmy-as\n/opt/zq/bin/\n");
  EXPECT_FALSE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.BinaryUtilitiesPath, "/opt/zq/bin/");
  EXPECT_EQ(ConfigFileInformation.LoaderName, "zq-ploader");
  EXPECT_TRUE(ConfigFileInformation.DebugCompile);
}

// A configuration file that cannot be read is kept aside before the file
// written at shutdown replaces it, and the user is told once; the settings
// fall back to their defaults.
TEST_F(ProjectApi, AnUnreadableConfigurationFileIsKeptAsideAndReported) {
  const std::string a = SavedProject("a.proj");
  const std::string projects = "@Projects@\n" + a + "\n@END@";
  std::string cutInSettings = kSettings142;
  // Keeps the settings block only up to the JTAG line.
  cutInSettings.erase(cutInSettings.find("JTAG"));
  struct Case {
    const char* what;
    std::string text;
    bool all;  // nothing of it could be used
  } cases[] = {
      {"newer version", "Geany zq-dbg plugin v1.5\nmy-as\n" + projects, true},
      {"empty", "", true},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\xff\xfe\n\0\x80",
                   15) +
           "@Projects@\n",
       true},
      {"cut in the header", "Geany zq-dbg plug", true},
      {"cut in the settings", cutInSettings, false},
      {"damaged projects line", std::string(kSettings142) + "@Proj\n" + a + "\n@END@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zqtest::TempDir folder;
    const std::string conf = folder / "ZQ-DBG.conf";
    std::vector<char> name(conf.begin(), conf.end());
    name.push_back('\0');
    // ConfigFile is a plain char pointer, so the name is copied into a NUL-terminated vector that
    // lives for the whole iteration. ConfigFile is reset to null at the end, before that vector
    // goes away.
    ConfigFile = name.data();
    WriteText(conf, c.text);

    EXPECT_FALSE(OpenResentProj());
    // TakeConfigFileNotice hands over the pending message and clears it. Cases marked all get the
    // could-not-be-read wording, and partly read files get the is-damaged wording.
    const std::string notice = TakeConfigFileNotice();
    EXPECT_NE(notice.find(c.all ? "configuration file " + conf + " could not be read."
                                : "configuration file " + conf + " of ZQ-DBG is damaged:"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("The old file is kept as " + conf + ".bak."), std::string::npos) << notice;
    EXPECT_EQ(TakeConfigFileNotice(), "");  // told once
    // Only when nothing was usable are all settings sure to be defaults. A partly read file keeps
    // what came before the damage.
    if (c.all) {
      EXPECT_EQ(ConfigFileInformation.AssemblerName, "zq-as");
    }
    EXPECT_EQ(OpenPaths(), std::vector<std::string>{"Add new project here"});
    // Nothing is renamed: the file stays where it is until shutdown replaces it.
    EXPECT_EQ(ReadText(conf), c.text);
    // The .bak copy is made at start-up, while the original stays in place.
    EXPECT_EQ(ReadText(conf + ".bak"), c.text);

    ProjDeInitAll();
    // At shutdown the original is replaced by a 1.4.2 file, and .bak still holds the old text.
    EXPECT_EQ(ReadText(conf).rfind("Geany zq-dbg plugin v1.4.2\n", 0), 0u);
    EXPECT_EQ(ReadText(conf + ".bak"), c.text);
    // The file written at shutdown reads back without a word.
    OpenResentProj();
    EXPECT_EQ(TakeConfigFileNotice(), "");
    ProjDeInitAll();
    // Reading the rewritten file makes no further backup, so no .bak.2 appears.
    EXPECT_FALSE(zqtest::Exists(conf + ".bak.2"));
    ConfigFile = nullptr;
  }
}

TEST_F(ProjectApi, ReadableConfigurationFilesAreNeitherCopiedNorReported) {
  const std::string a = SavedProject("a.proj");
  std::string v14 = kSettings142;
  v14.replace(0, std::strlen("Geany zq-dbg plugin v1.4.2"), "Geany zq-dbg plugin v1.4");
  v14.erase(v14.rfind("FALSE\n"));
  // A file cut inside the projects section or right after the settings still counts as readable.
  // It gives no notice and no backup, and the file is unchanged while open.
  const std::string texts[] = {
      std::string(kSettings142) + "@Projects@\n" + a + "\n@END@", v14 + "@Projects@\n@END@",
      std::string(kSettings142) + "@Projects@\n" + a + "\n",  // cut in the projects section
      kSettings142,                                           // cut after the settings
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteText(configPath, text);
    OpenResentProj();
    EXPECT_EQ(TakeConfigFileNotice(), "");
    EXPECT_EQ(ReadText(configPath), text);
    ProjDeInitAll();
    EXPECT_FALSE(zqtest::Exists(configPath + ".bak"));
  }
  // No file at all is the first start.
  ::unlink(configPath.c_str());
  OpenResentProj();
  EXPECT_EQ(TakeConfigFileNotice(), "");
}

TEST_F(ProjectApi, EarlierBackupsAreNotOverwritten) {
  // An existing .bak is left alone, so the backup of the unreadable file takes the next free name,
  // .bak.2.
  WriteText(configPath + ".bak", "an earlier backup");
  WriteText(configPath, "Geany zq-dbg plugin v9\nfirst\n");
  OpenResentProj();
  EXPECT_NE(TakeConfigFileNotice().find(" kept as " + configPath + ".bak.2."), std::string::npos);
  // The same damaged file again (the session ended before shutdown): its backup is used again.
  OpenResentProj();
  EXPECT_NE(TakeConfigFileNotice().find(" kept as " + configPath + ".bak.2."), std::string::npos);
  EXPECT_FALSE(zqtest::Exists(configPath + ".bak.3"));
  ProjDeInitAll();
  WriteText(configPath, "Geany zq-dbg plugin v9\nsecond\n");
  OpenResentProj();
  EXPECT_NE(TakeConfigFileNotice().find(" kept as " + configPath + ".bak.3."), std::string::npos);
  EXPECT_EQ(ReadText(configPath + ".bak"), "an earlier backup");
  EXPECT_EQ(ReadText(configPath + ".bak.2"), "Geany zq-dbg plugin v9\nfirst\n");
  EXPECT_EQ(ReadText(configPath + ".bak.3"), "Geany zq-dbg plugin v9\nsecond\n");
}

// When the unreadable file cannot be kept aside, it is not replaced either.
TEST_F(ProjectApi, AnUnreadableFileThatCannotBeKeptAsideIsNotReplaced) {
  const std::string text = "Geany zq-dbg plugin v9\n" + std::string(200, 'x') + "\n";
  WriteText(configPath, text);
  std::string notice;
  {
    zqtest::WriteLimit limit(32);
    // While limit is in scope the unreadable file cannot be kept aside. The notice reports this
    // and says the settings will not be saved.
    OpenResentProj();
    notice = TakeConfigFileNotice();
  }
  EXPECT_NE(notice.find("could not be kept aside"), std::string::npos) << notice;
  EXPECT_NE(notice.find("the settings will not be saved"), std::string::npos) << notice;
  {
    CoutCapture out;
    // At shutdown the file is then left untouched, and the refusal goes to std::cout, which is
    // captured here.
    ProjDeInitAll();
    EXPECT_NE(out.Text().find("Can`t write the configuration file " + configPath), std::string::npos);
  }
  EXPECT_EQ(ReadText(configPath), text);
  // No partial .bak is left behind.
  EXPECT_FALSE(zqtest::Exists(configPath + ".bak"));
}

TEST_F(ProjectApi, AFailedConfigurationWriteKeepsTheOldFile) {
  WriteText(configPath, std::string(kSettings142) + "@Projects@\n@END@");
  // The file is readable but lists no project, so the return is false.
  ASSERT_FALSE(OpenResentProj());
  const std::string before = ReadText(configPath);
  ConfigFileInformation.AssemblerName = "changed";
  {
    CoutCapture out;
    zqtest::WriteLimit limit(32);
    // A failed write is reported on cout. Every project is still closed, and the old file stays
    // whole without the changed assembler name.
    ProjDeInitAll();
    EXPECT_NE(out.Text().find("Can`t write the configuration file"), std::string::npos);
  }
  EXPECT_EQ(PList, nullptr);  // the projects are closed all the same
  EXPECT_EQ(ReadText(configPath), before);

  // A value the file form cannot hold is not written either.
  ConfigFileInformation.DefaultLibs = {"/a,b.a"};
  {
    // A comma inside a list entry cannot be told apart from the separator in the Name#a,b; form.
    // The whole file is therefore not written, and the message names the value.
    CoutCapture out;
    ProjDeInitAll();
    EXPECT_NE(out.Text().find("/a,b.a"), std::string::npos);
  }
  EXPECT_EQ(ReadText(configPath), before);
}
