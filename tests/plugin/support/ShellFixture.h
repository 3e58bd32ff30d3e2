// Fixture for the plug-in's GUI tests: a fresh folder per test with the
// host's configuration folder, stand-in tool programs that log their
// arguments, project files and the plug-in's configuration file; the
// harness that loads ZQ-DBG.so into the host; and readers for the console.
//
//   class MyTest : public zqshell::ShellTest {};
//   TEST_F(MyTest, X) {
//     std::string proj = MakeProject({...});
//     WriteConfig({proj});
//     ASSERT_TRUE(StartPlugin());
//     ASSERT_TRUE(h.Click("Make"));
//     ASSERT_TRUE(WaitCommandEnd());
//   }
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/Harness.h"
#include "project/ProjectAPI.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace zqshell {

// A project file to write. Paths are absolute; the file stores them
// relative to its folder.
struct ProjectSetup {
  std::string file;                  // the ".proj" path
  std::vector<std::string> sources;  // "Files#"
  bool setProjectPath = true;        // "ProjectPath#": the file's folder and "/"
  std::string isDefault = "TRUE";    // "IsDefault#"
  std::string binStr;                // "BinStr#" (tool folder of its own)
  std::string uploadType;            // "UploadType#"
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir.file(name); }
  // Writes a file (the folders above it are made).
  static void WriteFile(const std::string& path, const std::string& text);
  static std::string ReadFile(const std::string& path);
  // Writes an executable shell script with the given body.
  static void WriteScript(const std::string& path, const std::string& body);
  // Stand-in tools zq-as, zq-lcc-k1, zq-lcc-k2, zq-ld and zq-ploader in
  // folder: each
  // appends "<name> [arg] [arg]..." to folder/calls.log and creates the
  // file named by "-o X" or "--output=X". The start-up and breakpoint
  // objects that the makefile names are created as well.
  static void WriteStandInTools(const std::string& folder);

  // Writes the project file; answers its path.
  std::string MakeProject(const ProjectSetup& setup);
  // Writes the plug-in's configuration file listing the projects, with the
  // default settings changed by tweak.
  void WriteConfig(const std::vector<std::string>& projects,
                   const std::function<void(s_ConfigFileInformation&)>& tweak = nullptr);
  std::string ConfigFilePath() const { return configdir + "/plugins/ZQ-DBG/ZQ-DBG.conf"; }

  // Starts the host with the documents open and loads the plug-in.
  bool StartPlugin(const std::vector<std::string>& files = {});
  // Writes main.c, the image (unless null) and a project of main.c with
  // the debug buttons and the console entry shown (the default settings
  // hide them), starts the host with main.c open and brings the plug-in's
  // console to the front.
  void StartWithConsole(const zqtest::ElfImage* image);

  // The console's text view, its text, and whether a line of it (0-based)
  // carries the keyword colour.
  GtkWidget* ConsoleView() const;
  std::string Console() const;
  bool LineTagged(int line) const;
  // Waits until the console ends with the end text of a command.
  bool WaitCommandEnd(int timeout_ms = 30000);
  // Presses a button of the console's view at the cursor's line, as a
  // click with the first button.
  void ClickConsoleLine(int line);
  // Types a line into the console's entry line and presses Return.
  void EnterConsoleLine(const std::string& text);

  // Saves a picture of the host window under the build's test-artifacts.
  void Screenshot(const std::string& name);

  zqtest::TempDir dir{"plugin"};
  std::string configdir;
  zqhost::Harness h;
};

// The first widget under root, root included, for which pred holds (depth
// first, a container before its children); null when there is none.
GtkWidget* FirstWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred);

}  // namespace zqshell
