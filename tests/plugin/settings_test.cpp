// The plug-in's page in the host's preferences dialog: editing the global
// settings, applying them with OK, Apply or Cancel, the Includes and
// Libraries pads, "Restore defaults", and the configuration file written back.
#include "tests/plugin/support/SettingsSupport.h"

namespace zqsettings {
namespace {

// Fixture for the preferences page: prefs is set by OpenPreferences, and W, Respond and
// EditEverything all read it, so each plug-in run must open the preferences before using them.
class GlobalPageTest : public PluginTest {
 protected:
  GtkWidget* prefs = nullptr;

  void OpenPreferences() {
    // The returned dialog is asserted non-null here, so a test that goes on after OpenPreferences
    // can rely on prefs.
    prefs = zqhost::ShowPreferences(h.Plugin());
    ASSERT_NE(prefs, nullptr);
    h.Pump(20);
  }
  GtkWidget* W(const char* name) { return Named(prefs, name); }
  void Respond(int response) {
    // Emits the dialog's response directly, as a click on OK, Apply or Cancel would, then pumps
    // once so the plug-in's handler runs before the test checks its effects.
    gtk_dialog_response(GTK_DIALOG(prefs), response);
    h.Pump(0);
  }
  // Lines of the written configuration file.
  static std::vector<std::string> Lines(const std::string& text) {
    // Splits on '\n' only and always pushes the tail, so text ending in a newline gives a last
    // empty element: "a\nb\n" becomes {"a", "b", ""}, and empty text gives {""}.
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    out.push_back(line);
    return out;
  }
  // Edits every setting of the page away from the defaults.
  void EditEverything(const std::string& library) {
    // Each index is chosen to differ from the default that kDefaults records, so the OK and Apply
    // cases can tell a stored edit from an untouched setting.
    gtk_combo_box_set_active(GTK_COMBO_BOX(W("zq_processor_type")), 0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(W("zq_compile_type")), 0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(W("zq_make_environment")), 1);
    gtk_combo_box_set_active(GTK_COMBO_BOX(W("zq_upload_type")), 1);
    gtk_combo_box_set_active(GTK_COMBO_BOX(W("zq_debug_target")), 1);
    gtk_entry_set_text(GTK_ENTRY(W("zq_binary_utilities")), "/opt/zq tools/bin");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Button(prefs, "Automatically rewrite makefile")), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Button(prefs, "Hide advanced debugging interface")),
                                 FALSE);
    // The chooser answer is scripted before the click; the pending count of zero afterwards proves
    // that the Libraries pad's Add actually ran a chooser and took the answer.
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, library);
    ASSERT_TRUE(ClickIn(PageIn(prefs, "Libraries"), "Add"));
    EXPECT_EQ(h.PendingGtkDialogAnswers(), 0u);
  }
};

// Expected configuration lines 2 to 16 after EditEverything, and the defaults.
const std::vector<std::string> kDefaults = {
    "zq-as",  " ", "zq-lcc", " ",          "TRUE",  "Includes#;",    "",     "FuncModel", "FALSE",
    "Libs#;", "",  "zq-ld",  "zq-ploader", "FALSE", "ZQc775K600704", "TRUE", "TRUE"};

TEST_F(GlobalPageTest, OkAndApplyStoreEverySettingCancelStoresNothing) {
  struct Case {
    const char* name;
    int response;
    bool applied;
  } cases[] = {{"ok", GTK_RESPONSE_OK, true},
               {"apply", GTK_RESPONSE_APPLY, true},
               {"cancel", GTK_RESPONSE_CANCEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zqtest::TempDir run(std::string("global-") + c.name);
    std::string lib = run.file("zq-runtime.lib");
    ASSERT_TRUE(WriteText(lib, ""));
    StartPlugin(ConfigText({}));
    // IsSkipped ends the whole test, not just this case, since no later case could start a plug-in
    // either.
    if (IsSkipped()) return;
    OpenPreferences();
    // The simple interface at start: the debugging buttons are hidden.
    ASSERT_NE(h.FindLabel("Run"), nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(h.FindLabel("Run")));
    EditEverything(lib);
    if (c.response == GTK_RESPONSE_OK) Screenshot("global-page", prefs);
    Respond(c.response);
    EXPECT_EQ(gtk_widget_get_visible(h.FindLabel("Run")), c.applied);
    EXPECT_EQ(gtk_widget_get_visible(h.FindLabel("Step in")), c.applied);
    // The configuration is written when the plug-in unloads, so it is read only after that; Stop
    // then clears the harness for the next case's StartPlugin.
    std::vector<std::string> lines = Lines(UnloadAndReadConfig());
    h.Stop();
    // At least 18 lines are needed for the version line plus the 17 compared entries.
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Geany zq-dbg plugin v1.4.2");
    std::vector<std::string> got(lines.begin() + 1, lines.begin() + 18);
    if (!c.applied) {
      EXPECT_EQ(got, kDefaults);
      continue;
    }
    std::vector<std::string> want = {"zq-as",
                                     "/opt/zq tools/bin",
                                     "zq-lcc",
                                     " ",
                                     "FALSE",
                                     "Includes#;",
                                     "",
                                     "JTAG",
                                     "TRUE",
                                     "Libs#" + lib + ";",
                                     "",
                                     "zq-ld",
                                     "zq-ploader",
                                     "TRUE",
                                     "ZQc7752600703",
                                     "FALSE",
                                     "FALSE"};
    EXPECT_EQ(got, want);
  }
}

// Three rows show on the pad before OK, yet the stored "Libs#" holds b then a: a repeated value
// keeps only its last place when written.
TEST_F(GlobalPageTest, PadsKeepEachValueOnceAtItsLastPlaceAndFoldersEndInSlash) {
  StartPlugin(ConfigText({}));
  if (IsSkipped()) return;
  std::string a = dir.file("a.lib"), b = dir.file("b.lib");
  ASSERT_TRUE(WriteText(a, "") && WriteText(b, ""));
  std::string inc = dir.file("inc");
  g_mkdir_with_parents(inc.c_str(), 0700);
  OpenPreferences();
  GtkWidget* libs = PageIn(prefs, "Libraries");
  for (const std::string& f : {a, b, a}) {
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, f);
    ASSERT_TRUE(ClickIn(libs, "Add"));
  }
  EXPECT_EQ(ListRows(libs), (std::vector<std::string>{a, b, a}));
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, inc);
  ASSERT_TRUE(ClickIn(PageIn(prefs, "Includes"), "Add"));
  EXPECT_EQ(ListRows(PageIn(prefs, "Includes")), (std::vector<std::string>{inc + "/"}));

  // "Set" takes a folder without the trailing slash, and the next chooser
  // opens in the folder the last one showed.
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, inc);
  ASSERT_TRUE(ClickIn(prefs, "Set"));
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(W("zq_binary_utilities")))), inc);
  // The chooser sets its folder while it maps: read it once it has one.
  struct Seen {
    GtkDialog* dialog = nullptr;
    std::string folder;
    int tries = 0;
  } seen;
  bool secondReturned = false;
  h.OnNextGtkDialog([&](GtkDialog* d) {
    seen.dialog = d;
    // Another chooser asked for while this one runs is ignored (it
    // would block here otherwise).
    g_signal_emit_by_name(Button(libs, "Add"), "clicked");
    secondReturned = true;
    g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
          Seen* s = static_cast<Seen*>(p);
          gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(s->dialog));
          if (f) s->folder = f;
          g_free(f);
          // Polls every 10 ms, giving up after 300 tries (about three seconds), then cancels in
          // either case so the Set click returns.
          if (s->folder.empty() && ++s->tries < 300) return TRUE;
          gtk_dialog_response(s->dialog, GTK_RESPONSE_CANCEL);
          return FALSE;
        },
        &seen);
  });
  ASSERT_TRUE(ClickIn(prefs, "Set"));
  // This chooser was cancelled, so the entry still holds inc from the first Set, as checked below.
  EXPECT_EQ(seen.folder, inc);  // the folder that the accepted chooser showed
  EXPECT_TRUE(secondReturned);
  EXPECT_EQ(ListRows(libs), (std::vector<std::string>{a, b, a}));
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(W("zq_binary_utilities")))), inc);

  Respond(GTK_RESPONSE_OK);
  std::string conf = UnloadAndReadConfig();
  // The newlines on both sides make each search match a whole line rather than part of one.
  EXPECT_NE(conf.find("\nLibs#" + b + "," + a + ";\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("\nIncludes#" + inc + "/;\n"), std::string::npos) << conf;
  // The binary utilities folder is stored on a line of its own, without the slash the Includes pad
  // adds.
  EXPECT_NE(conf.find("\n" + inc + "\n"), std::string::npos) << conf;
}

TEST_F(GlobalPageTest, RestoreDefaultsAnsweredYesOrNo) {
  // The "no" answer runs first; each pass has its own TempDir and plug-in, so the order does not
  // carry state.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    zqtest::TempDir run("restore");
    std::string proj = run.file("p.proj");
    ASSERT_TRUE(WriteProject(proj, {}));
    std::string conf = ConfigText({proj}, /*hideAdvanced=*/false);
    // Replaces the first "FuncModel" (9 characters) with "JTAG", so the page starts at debug
    // target index 1 and Restore defaults has a visible change to make.
    conf.replace(conf.find("FuncModel"), 9, "JTAG");
    StartPlugin(conf);
    if (IsSkipped()) return;
    OpenPreferences();
    EXPECT_EQ(ComboIndex(W("zq_debug_target")), 1);
    GtkWidget* hide = Button(prefs, "Hide advanced debugging interface");
    ASSERT_NE(hide, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hide)));

    // Scripts the answer to the close-projects question before the click that asks it;
    // UnscriptedDialogs then confirms no other dialog appeared.
    h.Answer(yes);
    const size_t before = h.Dialogs().size();
    ASSERT_TRUE(ClickIn(prefs, "Restore defaults"));
    ASSERT_EQ(h.Dialogs().size(), before + 1);
    EXPECT_EQ(h.Dialogs().back().text, "Would you like to close all opened projects");
    EXPECT_EQ(h.UnscriptedDialogs(), 0);
    // The page shows the defaults at once, except the hide check.
    EXPECT_EQ(ComboIndex(W("zq_debug_target")), 0);
    EXPECT_EQ(ComboIndex(W("zq_processor_type")), 1);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hide)));
    std::vector<Row> rows = TreeRows();
    ASSERT_EQ(rows.size(), 1u);
    // Answering yes closes every project, leaving only the unnamed row; no keeps the project open.
    EXPECT_EQ(rows[0].path, yes ? std::string("Add new project here") : proj);

    Respond(GTK_RESPONSE_OK);
    std::vector<std::string> lines = Lines(UnloadAndReadConfig());
    h.Stop();
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[8], "FuncModel");
    EXPECT_EQ(lines[17], "FALSE");  // the kept state of the hide check is stored
    EXPECT_EQ(lines[19], yes ? "@END@" : proj);
  }
}

}  // namespace
}  // namespace zqsettings
