// The plug-in loaded into the host: entry points, the page with its tool
// bar, cell selector and notebook, the key group, the Project and Build
// menus, the sensitivity rule, and what shutdown gives back.
#include <dlfcn.h>
#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <string>

#include "tests/plugin/support/ShellFixture.h"

namespace {

using zqshell::FirstWidget;
using zqshell::ShellTest;

struct ExpectedButton {
  const char* stock;
  const char* label;
  const char* tooltip;
};

const ExpectedButton kButtons[] = {
    {"gtk-convert", "Generate makefile", "Generate makefile"},
    {"gtk-clear", "Make clean ", "Make clean "},
    {"gtk-execute", "Make ", "Make "},
    {"gtk-floppy", "Upload ", "Upload "},
    {nullptr, nullptr, nullptr},  // separator
    {"gtk-media-play", "Run ", "Run "},
    {"gtk-go-down", "Step in ", "Step in "},
    {"gtk-go-forward", "Step over ", "Step over "},
    {"gtk-go-up", "Step out ", "Step out "},
    {"gtk-media-forward", "Continue ", "Continue "},
    {"gtk-media-next", "Run to cursor ", "Run to cursor "},
    {"gtk-jump-to", "Jump to cursor ", "Set next execute address"},
    {"gtk-media-stop", "Stop ", "Stop "},
    {"gtk-media-pause", "Pause ", "Pause "},
};

GtkWidget* ToolBarOf(GtkWidget* page) {
  GtkWidget* found = nullptr;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (found) return;
    if (GTK_IS_TOOLBAR(w)) {
      found = w;
      return;
    }
    if (GTK_IS_CONTAINER(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* l = kids; l; l = l->next) walk(GTK_WIDGET(l->data));
      g_list_free(kids);
    }
  };
  walk(page);
  return found;
}

std::vector<std::string> NotebookTabs(GtkWidget* nb) {
  std::vector<std::string> tabs;
  for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); ++i) {
    const gchar* t =
        gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i));
    tabs.push_back(t ? t : "");
  }
  return tabs;
}

// The plug-in's item of the Project menu (the host has one called Properties).
GtkWidget* PluginItem(GtkWidget* menu, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = kids; l; l = l->next)
    if (zqhost::WidgetLabel(GTK_WIDGET(l->data)) == label) found = GTK_WIDGET(l->data);
  g_list_free(kids);
  return found;
}

std::vector<std::string> VisibleItems(GtkWidget* menu) {
  std::vector<std::string> items;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = kids; l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)))
      items.push_back(GTK_IS_SEPARATOR_MENU_ITEM(l->data) ? "-" : zqhost::WidgetLabel(GTK_WIDGET(l->data)));
  g_list_free(kids);
  return items;
}

// A tool button of the plug-in's page (the host's menus have items of the
// same names).
bool Sensitive(zqhost::Harness& h, const char* label) {
  GtkWidget* w = zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label);
  return w && gtk_widget_get_sensitive(w);
}

const char* const kDocumentButtons[] = {"Generate makefile", "Make clean",    "Make", "Upload",
                                        "Run to cursor",     "Jump to cursor"};
const char* const kProjectButtons[] = {"Run", "Step in", "Step over", "Step out", "Continue"};

class ShellEntryTest : public ShellTest {};

TEST_F(ShellEntryTest, PageToolBarKeysMenusAndShutdown) {
  WriteFile(Path("main.c"), "int main(void)\n{\n    return 0;\n}\n");
  ASSERT_TRUE(StartPlugin({Path("main.c")}));
  GeanyData* data = zqhost::Data();
  GtkWidget* msgwin = data->main_widgets->message_window_notebook;
  GtkWidget* projectMenu = data->main_widgets->project_menu;

  // Entry points.
  auto check = reinterpret_cast<gint (*)(gint)>(zqhost::Symbol(h.Plugin(), "plugin_version_check"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check(68), -1);
  EXPECT_EQ(check(69), 211);
  const PluginInfo* info = zqhost::Info(h.Plugin());
  EXPECT_STREQ(info->name, "ZQ-DBG");
  EXPECT_STREQ(info->description, "Orvex plugin");
  EXPECT_STREQ(info->version, "1.4 (unstable)");

  // The page is in front, with the tool bar, the cell selector and the notebook.
  GtkWidget* page = h.Page("ZQ-DBG");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(
      gtk_notebook_get_nth_page(GTK_NOTEBOOK(msgwin), gtk_notebook_get_current_page(GTK_NOTEBOOK(msgwin))),
      page);
  GtkWidget* bar = ToolBarOf(page);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), int(G_N_ELEMENTS(kButtons)));
  for (int i = 0; i < int(G_N_ELEMENTS(kButtons)); ++i) {
    GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
    SCOPED_TRACE(i);
    if (!kButtons[i].stock) {
      EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(item));
      continue;
    }
    ASSERT_TRUE(GTK_IS_TOOL_BUTTON(item));
    EXPECT_STREQ(gtk_tool_button_get_stock_id(GTK_TOOL_BUTTON(item)), kButtons[i].stock);
    EXPECT_STREQ(gtk_tool_button_get_label(GTK_TOOL_BUTTON(item)), kButtons[i].label);
    gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(item));
    EXPECT_STREQ(tip, kButtons[i].tooltip);
    g_free(tip);
  }
  GtkWidget* cells = nullptr;
  {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(bar)));
    for (GList* l = kids; l; l = l->next)
      if (GTK_IS_COMBO_BOX(l->data)) cells = GTK_WIDGET(l->data);
    g_list_free(kids);
  }
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(cells)), 0);
  gchar* first = gtk_combo_box_get_active_text(GTK_COMBO_BOX(cells));
  EXPECT_STREQ(first, "Cell0");
  g_free(first);
  GtkTreeModel* cellModel = gtk_combo_box_get_model(GTK_COMBO_BOX(cells));
  EXPECT_EQ(gtk_tree_model_iter_n_children(cellModel, nullptr), 4);
  EXPECT_NE(h.Page("Watches"), nullptr);
  GtkWidget* consolePage = h.Page("Console");
  ASSERT_NE(consolePage, nullptr);
  EXPECT_EQ(NotebookTabs(gtk_widget_get_parent(consolePage)),
            (std::vector<std::string>{"Watches", "Console"}));
  ASSERT_NE(ConsoleView(), nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(ConsoleView())));
  EXPECT_NE(h.Find("zq_console_entry"), nullptr);

  // Stop and Pause start insensitive; without a project so do the others.
  EXPECT_FALSE(Sensitive(h, "Stop"));
  EXPECT_FALSE(Sensitive(h, "Pause"));
  for (const char* b : kDocumentButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
  for (const char* b : kProjectButtons) EXPECT_FALSE(Sensitive(h, b)) << b;

  // Key group with its twelve bindings.
  EXPECT_EQ(
      zqhost::KeyBindingNames("ZQ_DBG"),
      (std::vector<std::string>{"Make", "Make clean", "Run", "Step In", "Step Over", "Step Out", "Continue",
                                "Run to cursor", "Pause", "Stop", "Set an execute address", "Upload"}));
  // A binding whose button is insensitive only brings the page forward.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(msgwin), 0);
  ASSERT_TRUE(h.PressKey("ZQ_DBG", 2));
  EXPECT_EQ(
      gtk_notebook_get_nth_page(GTK_NOTEBOOK(msgwin), gtk_notebook_get_current_page(GTK_NOTEBOOK(msgwin))),
      page);

  // Project menu: the host's eight items hidden, the plug-in's shown.
  EXPECT_EQ(VisibleItems(projectMenu),
            (std::vector<std::string>{"-", "_New", "_Open", "_Save As", "_Properties"}));
  EXPECT_FALSE(gtk_widget_get_sensitive(PluginItem(projectMenu, "_Save As")));
  EXPECT_FALSE(gtk_widget_get_sensitive(PluginItem(projectMenu, "_Properties")));
  EXPECT_TRUE(gtk_widget_get_sensitive(PluginItem(projectMenu, "_New")));
  GtkWidget* build = h.Find("menu_build1");
  ASSERT_NE(build, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(build));
  EXPECT_FALSE(gtk_widget_get_sensitive(build));

  EXPECT_EQ(zqhost::TimerCount(h.Plugin()), 2);
  Screenshot("plugin_page");

  // Shutdown gives the host's menus back and takes the page away.
  h.Unload();
  EXPECT_EQ(VisibleItems(projectMenu),
            (std::vector<std::string>{"_New...", "_Open...", "_Recent Projects", "_Close", "-",
                                      "Apply the D_efault Indentation Settings", "-", "_Properties"}));
  EXPECT_TRUE(gtk_widget_get_visible(build));
  EXPECT_TRUE(gtk_widget_get_sensitive(build));
  EXPECT_EQ(h.Page("ZQ-DBG"), nullptr);
  EXPECT_EQ(h.FindLabel("Save As"), nullptr);
  EXPECT_TRUE(gtk_notebook_get_show_tabs(GTK_NOTEBOOK(msgwin)));
  // The configuration file is written at shutdown.
  EXPECT_EQ(ReadFile(ConfigFilePath()).rfind("Geany zq-dbg plugin v1.4.2\n", 0), 0u);
  h.Pump(250);  // a timer left behind would run into the unloaded code here
}

// Without a project, opening a document must not make the document-dependent
// buttons usable: the host makes its document-sensitive widgets sensitive on
// every document it opens.
TEST_F(ShellEntryTest, DocumentsDoNotWakeButtonsWithoutProject) {
  WriteFile(Path("a.c"), "int a;\n");
  ASSERT_TRUE(StartPlugin());
  GeanyDocument* doc = h.Open(Path("a.c"));
  ASSERT_NE(doc, nullptr);
  h.Pump(20);
  for (const char* b : kDocumentButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
  for (const char* b : kProjectButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
  EXPECT_FALSE(h.Click(zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), "Make")));
  ASSERT_TRUE(zqhost::CloseDocument(doc));
  ASSERT_NE(h.Open(Path("a.c")), nullptr);
  for (const char* b : kDocumentButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
}

TEST_F(ShellEntryTest, ProjectOpenButtonsFollowDocuments) {
  WriteFile(Path("proj/a.c"), "int a;\n");
  const std::string proj = MakeProject({Path("proj/demo.proj"), {Path("proj/a.c")}, true, "TRUE", "", ""});
  WriteConfig({proj});
  ASSERT_TRUE(StartPlugin());

  // A project but no document: the document-dependent buttons wait.
  for (const char* b : kDocumentButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
  for (const char* b : kProjectButtons) EXPECT_TRUE(Sensitive(h, b)) << b;
  GtkWidget* projectMenu = zqhost::Data()->main_widgets->project_menu;
  EXPECT_TRUE(gtk_widget_get_sensitive(PluginItem(projectMenu, "_Save As")));
  EXPECT_TRUE(gtk_widget_get_sensitive(PluginItem(projectMenu, "_Properties")));
  EXPECT_FALSE(Sensitive(h, "Stop"));
  EXPECT_FALSE(Sensitive(h, "Pause"));

  GeanyDocument* doc = h.Open(Path("proj/a.c"));
  ASSERT_NE(doc, nullptr);
  for (const char* b : kDocumentButtons) EXPECT_TRUE(Sensitive(h, b)) << b;
  ASSERT_TRUE(zqhost::CloseDocument(doc));
  for (const char* b : kDocumentButtons) EXPECT_FALSE(Sensitive(h, b)) << b;
  for (const char* b : kProjectButtons) EXPECT_TRUE(Sensitive(h, b)) << b;
}

// At its default size the host shows the plug-in's whole tool bar (nothing
// behind the overflow arrow) and at least ten lines of the console, with the
// full interface (every button and the console entry shown).
TEST_F(ShellEntryTest, DefaultWindowShowsWholeToolBarAndTenConsoleLines) {
  WriteConfig({}, [](s_ConfigFileInformation& s) { s.HideAdvancedDebugging = false; });
  ASSERT_TRUE(StartPlugin());
  GtkWidget* console = h.Find("zq_console");
  ASSERT_NE(console, nullptr);
  GtkWidget* pages = gtk_widget_get_ancestor(console, GTK_TYPE_NOTEBOOK);
  ASSERT_NE(pages, nullptr);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(pages), 1);
  h.Pump(100);

  GtkWidget* bar = ToolBarOf(h.Page("ZQ-DBG"));
  ASSERT_NE(bar, nullptr);
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    EXPECT_TRUE(gtk_widget_get_visible(item)) << zqhost::WidgetLabel(item);
    EXPECT_TRUE(gtk_widget_get_child_visible(item) && gtk_widget_get_mapped(item))
        << zqhost::WidgetLabel(item) << " is behind the overflow arrow";
  }
  g_list_free(items);
  GtkTextIter first;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(GTK_TEXT_VIEW(console)), &first);
  gint y = 0, line = 0;
  gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(console), &first, &y, &line);
  ASSERT_GT(line, 0);
  GtkWidget* scrolled = gtk_widget_get_parent(console);
  GtkAllocation shown;
  gtk_widget_get_allocation(scrolled, &shown);
  EXPECT_GE(shown.height / line, 10) << "the console shows " << shown.height << " pixels of " << line
                                     << "-pixel lines";
  Screenshot("default_window");
}

// File > Open: the chooser starts in the current document's folder (not in
// its list of recently used files, where its location entry has no folder to
// complete names in, so that GTK complains on every key), and a path given in
// its location entry opens the file without a complaint from GTK. The
// chooser remembers in the user's settings whether it showed its location
// entry or its folder buttons last time; the test writes each of them (and
// none, as on a first start) and gets the same result. The folder holds
// many files, so that the chooser is still reading it when the path is
// typed, as on a slow machine: once read, the chooser selects its first file
// (a.c), which must not replace the typed path.
TEST_F(ShellEntryTest, FileOpenStartsInTheDocumentsFolderAndTakesAPath) {
  WriteFile(Path("proj/a.c"), "int a;\n");
  for (int i = 0; i < 4000; ++i) {
    const std::string name = Path("proj/many" + std::to_string(i) + ".txt");
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
  const std::string proj = MakeProject({Path("proj/demo.proj"), {Path("proj/a.c")}, true, "TRUE", "", ""});
  WriteConfig({proj});
  ASSERT_TRUE(StartPlugin({Path("proj/a.c")}));
  struct Complaints {
    std::vector<std::string> texts;
    static void Log(const gchar* domain, GLogLevelFlags, const gchar* text, gpointer self) {
      static_cast<Complaints*>(self)->texts.push_back(std::string(domain ? domain : "") + ": " + text);
    }
  } complaints;
  const char* const domains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject"};
  std::vector<guint> handlers;
  for (const char* domain : domains)
    handlers.push_back(g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, Complaints::Log, &complaints));

  // The chooser's settings file in the test's own home.
  gchar* settingsFolder = g_build_filename(g_get_user_config_dir(), "gtk-2.0", NULL);
  const std::string settings = std::string(settingsFolder) + "/gtkfilechooser.ini";
  g_free(settingsFolder);
  const struct {
    const char* mode;  // saved location mode; null: no settings file
    const char* file;  // the file whose path is typed
  } cases[] = {{nullptr, "b.c"}, {"path-bar", "c.c"}, {"filename-entry", "d.c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "no settings");
    const std::string typed = Path(std::string("proj/") + c.file);
    WriteFile(typed, "int x;\n");
    ::unlink(settings.c_str());
    if (c.mode) WriteFile(settings, std::string("[Filechooser Settings]\nLocationMode=") + c.mode + "\n");

    std::string startFolder;
    bool answered = false;
    h.OnNextGtkDialog([&](GtkDialog* d) {
      g_signal_connect_after(
          d, "response",
          G_CALLBACK(+[](GtkDialog*, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }), &answered);
      // The chooser takes its folder a moment after it shows.
      h.PumpUntil(
          [&] {
            gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
            startFolder = folder ? folder : "";
            g_free(folder);
            return gtk_widget_get_mapped(GTK_WIDGET(d)) && !startFolder.empty();
          },
          5000);
      if (startFolder.empty()) {
        ADD_FAILURE() << "the chooser showed no folder";
        gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
        return;
      }
      // "/" as a person types it opens the location entry, whichever way
      // the chooser shows its location. The key binding runs on the chooser
      // itself: a key event would go to the widget that has the focus,
      // which differs with the saved mode, and the X server's focus belongs
      // to every test on the display.
      GtkWidget* chooser = FirstWidget(GTK_WIDGET(d), [](GtkWidget* w) {
        return gtk_bindings_activate(GTK_OBJECT(w), GDK_slash, GdkModifierType(0)) != FALSE;
      });
      GtkWidget* entry = nullptr;
      auto findEntry = [&] {
        entry = FirstWidget(GTK_WIDGET(d),
                            [](GtkWidget* w) { return GTK_IS_ENTRY(w) && gtk_widget_get_mapped(w); });
        return entry != nullptr;
      };
      if (!chooser || !h.PumpUntil(findEntry, 5000)) {
        ADD_FAILURE() << "no location entry";
        gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
        return;
      }
      // The path goes in at once: key by key, GTK's own completion
      // complains whenever a key outruns the reading of the folder it
      // completes in, which depends on the machine's load. The chooser
      // takes the entry's path when the entry is where the person typed,
      // its dialog's focus widget (it may still be setting its first focus).
      gtk_widget_grab_focus(entry);
      gtk_entry_set_text(GTK_ENTRY(entry), typed.c_str());
      gtk_editable_set_position(GTK_EDITABLE(entry), -1);
      // The chooser answers once it has looked at the typed path.
      gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
      if (!h.PumpUntil([&] { return answered; }, 5000)) {
        ADD_FAILURE() << "the chooser did not take " << gtk_entry_get_text(GTK_ENTRY(entry));
        gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
      }
    });
    ASSERT_TRUE(h.ActivateMenuItem(h.Find("menu_open1")));
    EXPECT_EQ(h.ExpiredGtkDialogAnswers(), 0);
    EXPECT_EQ(startFolder, Path("proj"));
    ASSERT_NE(h.Current(), nullptr);
    EXPECT_STREQ(h.Current()->file_name, typed.c_str());
    h.Pump(100);
  }

  for (size_t i = 0; i < handlers.size(); ++i) g_log_remove_handler(domains[i], handlers[i]);
  EXPECT_EQ(complaints.texts, std::vector<std::string>{});
}

}  // namespace
