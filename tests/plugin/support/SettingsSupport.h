// Helpers for the tests of the settings pages, the project options window and
// the project file tree: a fixture that loads ZQ-DBG.so into the host with a
// fresh configuration folder, and lookups of the windows' widgets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Harness.h"
#include "project/Project.h"
#include "testing/TempDir.h"

namespace zqsettings {

// Writes a project file in the current format; lists are joined with ",".
struct ProjectSetup {
  std::vector<std::string> files;
  std::string isDefault = "TRUE";
  std::string processor = "ZQc775K600704";
  std::string compileType = "DBG";
  std::string binStr;
  std::string uploadType = "InnerMem";
  std::string debTarget = "FuncModel";
  std::vector<std::string> asmOptions;
};
bool WriteProject(const std::string& path, const ProjectSetup& setup);
std::string ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);

// A configuration file that reopens the given projects.
std::string ConfigText(const std::vector<std::string>& projects, bool hideAdvanced = true);

class PluginTest : public ::testing::Test {
 protected:
  zqtest::TempDir dir{"plugin-settings"};
  zqhost::Harness h;

  std::string ConfigDir() const { return dir.file("config"); }
  std::string ConfigPath() const { return ConfigDir() + "/plugins/ZQ-DBG/ZQ-DBG.conf"; }

  // Writes the configuration file (when given) and loads the plug-in.
  // Skips the test without a display.
  void StartPlugin(const std::string& config = "", const std::vector<std::string>& files = {});
  // plugin_cleanup (writes the configuration file) and answers its text.
  std::string UnloadAndReadConfig();
  // Keeps a screenshot of the main window (or of widget's window) as an artifact.
  void Screenshot(const std::string& name, GtkWidget* widget = nullptr);

  // The plug-in's project C interface.
  template <typename F>
  F Sym(const char* name) {
    return reinterpret_cast<F>(zqhost::Symbol(h.Plugin(), name));
  }
  std::string CurrentProject();
  std::vector<std::string> ProjectList(const char* key);
  bool MakeCurrent(const std::string& path);

  // ---- the project file tree ----
  GtkWidget* Tree();
  struct Row {
    std::string name;
    unsigned number;
    std::string path;
    std::string project;
    int depth;
  };
  std::vector<Row> TreeRows();
  // Puts the tree's cursor on the row whose column 2 is path (depth: 0 project, 1 file).
  bool CursorOn(const std::string& path, int depth);
  // Right-click on the cursor row (or on an empty spot); answers the pop-up menu.
  GtkWidget* PopUp();
  void DoubleClickCursorRow();
  // The pop-up's item with this label (mnemonics removed), searched in its sub-menus too.
  GtkWidget* MenuItem(GtkWidget* menu, const std::string& label);
  bool PopUpActivate(const std::string& label, const std::string& subLabel = "");

  // Activates the visible item of the host's Project menu with this label.
  bool ProjectMenu(const std::string& label);

  // ---- the project options window ----
  GtkWidget* OptionsWindow();
  // A notebook page found by its tab label under root.
  static GtkWidget* PageIn(GtkWidget* root, const std::string& label);
  // The pad of the options window by its page and sub-page tab.
  GtkWidget* Pad(const std::string& page, const std::string& sub);
  static std::vector<std::string> ListRows(GtkWidget* root);
  static bool SetListCursor(GtkWidget* root, int row);
  static GtkWidget* Button(GtkWidget* root, const std::string& label);
  bool ClickIn(GtkWidget* root, const std::string& label);

  // ---- generic ----
  static GtkWidget* Named(GtkWidget* root, const std::string& name);
  static int ComboIndex(GtkWidget* combo);
  std::vector<std::string> Errors() const;
};

}  // namespace zqsettings
