// File and folder lists kept relative to the project folder in the file.
#include <gtest/gtest.h>

#include "support/ProjectTestSupport.h"

namespace {

// Only Path is set on the project, so the project folder comes from it alone. The stored form of
// value is returned.
std::string Stored(const std::string& projectFile, std::string value) {
  TProject p;
  p.Path = projectFile;
  p.PrepPathAsRelateve(value);
  return value;
}

// The reverse of Stored, using the same bare project with only Path set.
std::string Restored(const std::string& projectFile, std::string value) {
  TProject p;
  p.Path = projectFile;
  p.RestorePathFromRelateve(value);
  return value;
}

}  // namespace

// A value starting from the root, with either kind of slash, becomes "///" plus a path relative to
// the project folder. For example, from /home/u/p, "/opt/tools/inc" climbs p, u and home to give
// "///../../../opt/tools/inc". A trailing slash is dropped. Values already in "///" form, empty
// values and values not starting from the root keep their text.
TEST(ProjectPaths, StoredFormRelativeToTheProjectFolder) {
  struct Case {
    const char* project;
    const char* value;
    const char* stored;
  } cases[] = {
      {"/home/u/p/p.proj", "/home/u/p/main.c", "///main.c"},
      {"/home/u/p/p.proj", "/home/u/p/src/io.s", "///src/io.s"},
      {"/home/u/p/p.proj", "/home/u/lib/rt.a", "///../lib/rt.a"},
      {"/home/u/p/p.proj", "/opt/tools/inc", "///../../../opt/tools/inc"},
      {"/home/u/p/p.proj", "/home/u/p/inc/", "///inc"},
      {"/home/u/p/p.proj", "\\home\\u\\p\\w.c", "///w.c"},
      {"/home/u/p/p.proj", "/x.c", "///../../../../x.c"},
      {"/home/u/p/p.proj", "///already.c", "///already.c"},
      {"/home/u/p/p.proj", "", ""},
      // Not a path from the root: kept as it is so that it reads back unchanged.
      {"/home/u/p/p.proj", "libm.a", "libm.a"},
      {"/home/u/p/p.proj", "src/x.c", "src/x.c"},
      {"/home/u/p/p.proj", "C:/work/a.c", "C:/work/a.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Stored(c.project, c.value), c.stored);
  }
}

// "///" is replaced by the project folder, and each ".." steps one folder up, stopping at the
// root: five of them from /a/b still give "/x.c". "///" alone gives an empty value. Other values
// keep their text, but backslashes become slashes, including in the project path.
TEST(ProjectPaths, AbsoluteFormFromTheStoredForm) {
  struct Case {
    const char* project;
    const char* stored;
    const char* value;
  } cases[] = {
      {"/home/v/q/p.proj", "///../lib/rt.a", "/home/v/lib/rt.a"},
      {"/home/u/p/p.proj", "///main.c", "/home/u/p/main.c"},
      {"/a/b/p.proj", "///../../../../../x.c", "/x.c"},
      {"/home/u/p/p.proj", "///", ""},
      {"/home/u/p/p.proj", "", ""},
      {"/home/u/p/p.proj", "/abs/x.c", "/abs/x.c"},
      {"/home/u/p/p.proj", "\\abs\\x.c", "/abs/x.c"},
      {"\\home\\u\\p\\p.proj", "///..\\lib\\rt.a", "/home/u/lib/rt.a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(Restored(c.project, c.stored), c.value);
  }
}

TEST(ProjectPaths, EveryValueSurvivesStoringAndRestoring) {
  // The project paths include relative ones and a file at the root. The values include "/",
  // spaces, quotes and shell characters, and a path starting with two slashes.
  const char* projects[] = {"/home/u/p/p.proj", "/p.proj", "/a/b/c/d/e/p.proj", "rel/p.proj", "p.proj"};
  const char* values[] = {"/home/u/p/main.c", "/home/u/p/deep/er/x.s", "/home/u/x.c", "/x.c",    "/",
                          "/home/u/p",        "/opt/a b/c'd$e#f%g.c",  "libm.a",      "src/x.c", "C:/w/a.c",
                          "//net/share/z.c"};
  for (const char* project : projects) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(project) + " " + value);
      EXPECT_EQ(Restored(project, Stored(project, value)), value);
    }
  }
}

TEST(ProjectPaths, FolderHelpers) {
  std::string t = "/home/u/p";
  // With true, the last "/component" is cut from t and returned. With false, the first component
  // is cut and returned with a slash. Traced on "/home/u": the empty part before the first slash
  // gives "/", leaving "home/u". Then "home/u" gives "/home", leaving "u". Then "u" gives "",
  // leaving "".
  EXPECT_EQ(TProject::Rem_Folder(t, true), "/p");
  EXPECT_EQ(t, "/home/u");
  EXPECT_EQ(TProject::Rem_Folder(t, false), "/");
  EXPECT_EQ(t, "home/u");
  EXPECT_EQ(TProject::Rem_Folder(t, false), "/home");
  EXPECT_EQ(t, "u");
  EXPECT_EQ(TProject::Rem_Folder(t, false), "");
  EXPECT_EQ(t, "");

  // Get_Folder leaves its argument unchanged and returns the last or first component with a slash
  // in front. Text with no slash comes back whole.
  EXPECT_EQ(TProject::Get_Folder("a/b/c", true), "/c");
  EXPECT_EQ(TProject::Get_Folder("a/b/c", false), "/a");
  EXPECT_EQ(TProject::Get_Folder("abc", true), "/abc");

  // Gives the folder that contains the last component. A trailing slash is dropped first,
  // backslashes become slashes, and a bare name gives "".
  EXPECT_EQ(TProject::Prep_Folder("/home/u/p/p.proj", false), "/home/u/p");
  EXPECT_EQ(TProject::Prep_Folder("\\home\\u\\p.proj", false), "/home/u");
  EXPECT_EQ(TProject::Prep_Folder("/home/u/p/", false), "/home/u");
  EXPECT_EQ(TProject::Prep_Folder("p.proj", false), "");
  EXPECT_EQ(TProject::Get_Folder_FileName("/home/u/p/inc/"), "/inc");
  EXPECT_EQ(TProject::Get_Folder_FileName("/home/u/p/a.c"), "/a.c");

  // CorrectSlaches works in place. RemoveSlachAtTheEnd drops one trailing slash, so "/" becomes
  // empty.
  std::string s = "a\\b\\";
  TProject::CorrectSlaches(s);
  EXPECT_EQ(s, "a/b/");
  TProject::RemoveSlachAtTheEnd(s);
  EXPECT_EQ(s, "a/b");
  s = "/";
  TProject::RemoveSlachAtTheEnd(s);
  EXPECT_EQ(s, "");
}

TEST(ProjectPaths, AMovedProjectFolderTakesItsFilesAlong) {
  zqtest::TempDir dir;
  zqtest::MakeDirs(dir / "u/p");
  zqtest::MakeDirs(dir / "v/q");
  TProject p;
  p.Lists[PL_Libs] = {dir / "u/lib/rt.a"};
  p.Lists[PL_IncludeDir] = {dir / "u/p/inc/"};
  p.Lists[PL_Files] = {dir / "u/p/main.c", ""};
  ASSERT_TRUE(p.WriteProjectToFile((dir / "u/p/p.proj").c_str()));
  // Only the text is copied. Its "///" values must now resolve against v/q, so "///../lib/rt.a"
  // becomes v/lib/rt.a.
  zqtest::WriteText(dir / "v/q/p.proj", zqtest::ReadText(dir / "u/p/p.proj"));

  TProject q((dir / "v/q/p.proj").c_str());
  ASSERT_FALSE(q.ErrorFlag) << q.ErrorText;
  EXPECT_EQ(q.Lists[PL_Libs], TValueList{dir / "v/lib/rt.a"});
  EXPECT_EQ(q.Lists[PL_IncludeDir], TValueList{dir / "v/q/inc"});
  // The trailing empty entry survives the write and the read, and the include folder loses its
  // trailing slash.
  EXPECT_EQ(q.Lists[PL_Files], (TValueList{dir / "v/q/main.c", ""}));
}

TEST(ProjectPaths, SavingUnderANewPathRebasesTheLists) {
  zqtest::TempDir dir;
  zqtest::MakeDirs(dir / "a/p");
  zqtest::MakeDirs(dir / "b/deeper/q");
  TProject p;
  p.Lists[PL_Files] = {dir / "a/p/main.c", dir / "shared/util.s"};
  ASSERT_TRUE(p.WriteProjectToFile((dir / "a/p/p.proj").c_str()));

  TProject loaded((dir / "a/p/p.proj").c_str());
  ASSERT_FALSE(loaded.ErrorFlag);
  // A value that reached the list in the stored form belongs to the folder
  // the project was loaded from.
  loaded.Lists[PL_LibDir] = {"///libs"};
  // Writing under a new path rebases every list on the new folder, three levels below dir.
  ASSERT_TRUE(loaded.WriteProjectToFile((dir / "b/deeper/q/copy.proj").c_str()));
  EXPECT_EQ(loaded.OpenedPath, dir / "a/p/p.proj");
  // A "///" value put into the list by hand is resolved against the folder of OpenedPath, not
  // against the new file's folder.
  EXPECT_EQ(loaded.Lists[PL_LibDir], TValueList{dir / "a/p/libs"});
  const std::string text = zqtest::ReadText(dir / "b/deeper/q/copy.proj");
  EXPECT_NE(text.find("Files#///../../../a/p/main.c,///../../../shared/util.s;"), std::string::npos) << text;

  TProject copy((dir / "b/deeper/q/copy.proj").c_str());
  ASSERT_FALSE(copy.ErrorFlag);
  EXPECT_EQ(copy.Lists[PL_Files], p.Lists[PL_Files]);
  // The copy therefore still points at the original folder's libs.
  EXPECT_EQ(copy.Lists[PL_LibDir], TValueList{dir / "a/p/libs"});
}
