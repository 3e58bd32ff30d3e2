// The host loads the test plug-in in-process and the harness drives it:
// entry points in order, menus, tool button, key bindings, timers, dialogs
// answered from a script, markers, status bar and the plug-in's console.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/Harness.h"
#include "testing/TempDir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.ok());
    source = dir.file("main.c");
    std::ofstream(source) << "int main(void)\n{\n    int x = 1;\n    return x;\n}\n";
    options.configdir = dir.file("config");
  }
  std::string Calls() { return ReadFile(dir.file("config/plugins/zqtest/calls.log")); }

  zqtest::TempDir dir{"host-plugin"};
  std::string source;
  zqhost::Harness::Options options;
  zqhost::Harness h;
};

TEST_F(PluginTest, LoadsDrivesAndGivesBack) {
  options.files = {source};
  std::string error;
  ASSERT_TRUE(h.Start(ZQTEST_PLUGIN, options, &error)) << error;
  EXPECT_STREQ(zqhost::Info(h.Plugin())->name, "ZQ-Test");
  EXPECT_EQ(Calls(), "version_check 69\nset_info\ninit records ok mkdir 0\n");

  // Start-up changed the host: Build menu hidden and insensitive, a
  // Project-menu item and a key group added.
  GtkWidget* build = h.Find("menu_build1");
  ASSERT_NE(build, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(build));
  EXPECT_FALSE(gtk_widget_get_sensitive(build));
  EXPECT_FALSE(h.ActivateMenuItem("Make"));  // inside the hidden Build menu
  EXPECT_EQ(zqhost::KeyBindingNames("ZQ_TEST"), (std::vector<std::string>{"Mark", "Input"}));

  // One timer stops itself after three ticks, the other runs on.
  EXPECT_EQ(zqhost::TimerCount(h.Plugin()), 2);
  ASSERT_TRUE(h.PumpUntil([&] { return h.Status() == "tick 3"; }, 20000));
  EXPECT_TRUE(h.PumpUntil([&] { return zqhost::TimerCount(h.Plugin()) == 1; }, 5000));

  // The menu item asks; "no" sets nothing, "yes" bookmarks the cursor line.
  GeanyDocument* doc = h.Current();
  ASSERT_NE(doc, nullptr);
  zqhost::SetCurrentLine(doc, 2);
  h.Answer(false);
  ASSERT_TRUE(h.ActivateMenuItem("Test Item"));
  EXPECT_EQ(h.Status(), "No bookmark");
  EXPECT_EQ(h.Markers(doc, 2), 0u);
  h.Answer(true);
  ASSERT_TRUE(h.ActivateMenuItem("_Test Item"));
  EXPECT_EQ(h.Markers(doc, 2), 1u << 1);
  EXPECT_EQ(h.Status(), "Bookmark set at line 3 (100%)");
  ASSERT_FALSE(h.StatusLog().empty());
  EXPECT_EQ(h.StatusLog().back(), "Bookmark set at line 3 (100%)");
  ASSERT_EQ(h.Dialogs().size(), 3u);
  EXPECT_EQ(h.Dialogs()[0].kind, zqhost::DialogKind::Question);
  EXPECT_EQ(h.Dialogs()[2].kind, zqhost::DialogKind::MessageBox);
  EXPECT_EQ(h.Dialogs()[2].type, GTK_MESSAGE_INFO);
  EXPECT_EQ(h.Dialogs()[2].text, "Bookmark set");
  EXPECT_EQ(h.UnscriptedDialogs(), 0);

  // Preferences: the plug-in sees the answer before the dialog goes.
  GtkWidget* prefs = zqhost::ShowPreferences(h.Plugin());
  ASSERT_NE(prefs, nullptr);
  EXPECT_NE(zqhost::FindWidgetByLabel(prefs, "Test option"), nullptr);
  gtk_dialog_response(GTK_DIALOG(prefs), GTK_RESPONSE_OK);
  h.Pump(0);
  EXPECT_EQ(h.Find("plugin_preferences"), nullptr);

  // Unloading calls plugin_cleanup, which gives the Build menu back; the
  // host removes the timer that still ran and the key group.
  h.Unload();
  EXPECT_TRUE(gtk_widget_get_visible(build));
  EXPECT_TRUE(gtk_widget_get_sensitive(build));
  EXPECT_EQ(h.FindLabel("Test Item"), nullptr);
  EXPECT_FALSE(zqhost::HasKeyGroup("ZQ_TEST"));
  std::string calls = Calls();
  EXPECT_NE(calls.find("configure\nconfigure response -5\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\ncleanup ticks ran\n"), std::string::npos) << calls;
  h.Pump(200);  // a timer left behind would run into the unloaded code here
}

TEST_F(PluginTest, ToolButtonKeysAndInput) {
  std::string error;
  ASSERT_TRUE(h.Start(ZQTEST_PLUGIN, options, &error)) << error;

  // Without a document the host greys the document-sensitive button.
  GtkWidget* mark = h.FindLabel("Mark");
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(h.Click("Mark"));
  GeanyDocument* doc = h.Open(source);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(mark));
  zqhost::SetCurrentLine(doc, 3);
  ASSERT_TRUE(h.Click("Mark "));
  EXPECT_EQ(h.Markers(doc, 3), 1u << 15);
  zqhost::MarkerStyle st = zqhost::GetMarkerStyle(doc->editor->sci, 15);
  EXPECT_EQ(st.symbol, SC_MARK_BACKGROUND);
  EXPECT_EQ(st.back, 0xF000u);
  EXPECT_EQ(st.fore, 0xFF00u);
  EXPECT_EQ(st.alpha, 55);

  // Key 0 moves the mark; key 1 asks for a text.
  zqhost::SetCurrentLine(doc, 1);
  ASSERT_TRUE(h.PressKey("ZQ_TEST", 0));
  EXPECT_EQ(h.Markers(doc, 3), 0u);
  EXPECT_EQ(h.Markers(doc, 1), 1u << 15);
  h.AnswerInput("hello 50%");
  ASSERT_TRUE(h.PressKey("ZQ_TEST", 1));
  h.CancelInput();
  ASSERT_TRUE(h.PressKey("ZQ_TEST", 1));
  ASSERT_TRUE(h.PressKey("ZQ_TEST", 1));  // nothing scripted: cancelled
  EXPECT_EQ(h.UnscriptedDialogs(), 1);
  EXPECT_FALSE(h.PressKey("ZQ_TEST", 2));
  EXPECT_FALSE(h.PressKey("NO_GROUP", 0));
  EXPECT_EQ(h.PageText("ZQ-Test"),
            "marked 4\nmarked 2\ninput: hello 50%\ninput cancelled\ninput cancelled\n");
  ASSERT_EQ(h.Dialogs().size(), 3u);
  EXPECT_EQ(h.Dialogs()[0].title, "ZQ-Test");
  EXPECT_EQ(h.Dialogs()[0].text, "Text:");
  EXPECT_EQ(h.Dialogs()[0].default_text, "default");

  // Closing the last document greys the button again.
  ASSERT_TRUE(zqhost::CloseDocument(doc));
  EXPECT_FALSE(doc->is_valid);
  EXPECT_FALSE(gtk_widget_get_sensitive(mark));
  EXPECT_TRUE(h.PressKey("ZQ_TEST", 0));  // keys are not tied to the button
  EXPECT_NE(h.PageText("ZQ-Test").find("no document\n"), std::string::npos);
}

TEST_F(PluginTest, RefusedPluginsAreNeverInitialised) {
  std::string error;
  ASSERT_TRUE(h.Start("", options, &error)) << error;
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {ZQTEST_PLUGIN_OTHER_ABI, "was built for another plug-in ABI than 69"},
      {ZQTEST_PLUGIN_NEWER_API, "needs plug-in API 212, the host has 211"},
      {"/nonexistent/zq-none.so", "cannot load /nonexistent/zq-none.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    error.clear();
    EXPECT_EQ(h.Load(c.path, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_EQ(Calls(), "");  // no plugin_init, so no log file
  EXPECT_FALSE(zqhost::HasKeyGroup("ZQ_TEST"));
  // The build menu was never touched.
  EXPECT_TRUE(gtk_widget_get_visible(h.Find("menu_build1")));
}

TEST_F(PluginTest, PlainGtkDialogsAreAnswered) {
  std::string error;
  ASSERT_TRUE(h.Start("", options, &error)) << error;
  GtkWindow* main = GTK_WINDOW(zqhost::Data()->main_widgets->window);

  // A file chooser run by plug-in code takes the scripted file.
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, source);
  GtkWidget* fc = gtk_file_chooser_dialog_new("Open", main, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
                                              GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, NULL);
  EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(fc)), GTK_RESPONSE_ACCEPT);
  gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fc));
  EXPECT_STREQ(chosen, source.c_str());
  g_free(chosen);
  gtk_widget_destroy(fc);

  // A test's own action, then a plain answer; each dialog takes one.
  std::string seen;
  h.OnNextGtkDialog([&](GtkDialog* d) {
    seen = gtk_window_get_title(GTK_WINDOW(d));
    gtk_dialog_response(d, 7);
  });
  h.RespondNextGtkDialog(GTK_RESPONSE_NO);
  for (int expected : {7, int(GTK_RESPONSE_NO)}) {
    GtkWidget* d =
        gtk_dialog_new_with_buttons("Plain", main, GTK_DIALOG_MODAL, GTK_STOCK_OK, GTK_RESPONSE_OK, NULL);
    EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(d)), expected);
    gtk_widget_destroy(d);
  }
  EXPECT_EQ(seen, "Plain");
  EXPECT_EQ(h.PendingGtkDialogAnswers(), 0u);

  // An answer no dialog takes runs out.
  h.RespondNextGtkDialog(GTK_RESPONSE_OK, "", 50);
  EXPECT_TRUE(h.PumpUntil([&] { return h.PendingGtkDialogAnswers() == 0; }, 5000));
  EXPECT_EQ(h.ExpiredGtkDialogAnswers(), 1);
}

}  // namespace
