// A small plug-in for the host's tests. It records the calls it receives and
// uses a few host services: a Project-menu item that asks a question, sets a
// bookmark and shows a message box; a page in the message window with a tool
// button and a console; a key group; two timers; the status bar; and it hides
// the Build menu while loaded.
//
// ZQTEST_VARIANT 1 builds a plug-in made for another ABI, 2 one that needs a
// newer API; the host must refuse both before plugin_init.
#include "host/geanyplugin.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef ZQTEST_VARIANT
#define ZQTEST_VARIANT 0
#endif

GeanyPlugin* geany_plugin;
GeanyData* geany_data;
GeanyFunctions* geany_functions;

namespace {

std::vector<std::string> calls;
std::string log_path;
GtkWidget* menu_item = nullptr;
GtkWidget* page = nullptr;
GtkWidget* console = nullptr;
GtkWidget* mark_button = nullptr;
GtkWidget* build_menu = nullptr;
int ticks = 0;
int forever_ticks = 0;
std::string joined;

// Every call goes to memory and, once the configuration folder is known, to
// a file that outlives the plug-in.
void Record(const std::string& call) {
  calls.push_back(call);
  if (log_path.empty()) return;
  if (FILE* f = fopen(log_path.c_str(), "a")) {
    std::string line = call + "\n";
    fputs(line.c_str(), f);
    fclose(f);
  }
}

void Console(const std::string& text) {
  if (!console) return;
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(console));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  gtk_text_buffer_insert(b, &end, text.c_str(), -1);
}

void OnTestItem(GtkMenuItem*, gpointer) {
  Record("menu item");
  if (!dialogs_show_question("%s", "Set a bookmark on the current line?")) {
    ui_set_statusbar(FALSE, "%s", "No bookmark");
    return;
  }
  GeanyDocument* doc = document_get_current();
  if (!doc) {
    dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", "No document is open.");
    return;
  }
  ScintillaObject* sci = doc->editor->sci;
  int line = sci_get_current_line(sci);
  sci_set_marker_at_line(sci, line, 1);
  dialogs_show_msgbox(GTK_MESSAGE_INFO, "%s", "Bookmark set");
  // A text with a per-cent sign passed as data, never as a format.
  std::string status = "Bookmark set at line " + std::to_string(line + 1) + " (100%)";
  ui_set_statusbar(TRUE, "%s", status.c_str());
}

void Mark() {
  GeanyDocument* doc = document_get_current();
  if (!doc) {
    Console("no document\n");
    return;
  }
  ScintillaObject* sci = doc->editor->sci;
  scintilla_send_message(sci, SCI_MARKERDEFINE, 15, SC_MARK_BACKGROUND);
  scintilla_send_message(sci, SCI_MARKERSETBACK, 15, 0xF000);
  scintilla_send_message(sci, SCI_MARKERSETFORE, 15, 0xFF00);
  scintilla_send_message(sci, SCI_MARKERSETALPHA, 15, 55);
  scintilla_send_message(sci, SCI_MARKERDELETEALL, 15, 0);
  int line = sci_get_current_line(sci);
  sci_set_marker_at_line(sci, line, 15);
  Console("marked " + std::to_string(line + 1) + "\n");
}

void OnMarkClicked(GtkToolButton*, gpointer) {
  Record("mark button");
  Mark();
}

void OnKey(guint id) {
  Record("key " + std::to_string(id));
  if (id == 0) {
    Mark();
    return;
  }
  gchar* text =
      dialogs_show_input("ZQ-Test", GTK_WINDOW(geany_data->main_widgets->window), "Text:", "default");
  if (text) {
    Console(std::string("input: ") + text + "\n");
    g_free(text);
  } else {
    Console("input cancelled\n");
  }
}

gboolean TickThrice(gpointer) {
  ++ticks;
  if (ticks < 3) return TRUE;
  ui_set_statusbar(FALSE, "%s", "tick 3");
  return FALSE;
}

gboolean TickForever(gpointer) {
  ++forever_ticks;
  return TRUE;
}

void OnPreferencesResponse(GtkDialog*, gint response, gpointer) {
  Record("configure response " + std::to_string(response));
}

}  // namespace

extern "C" {

G_MODULE_EXPORT gint plugin_version_check(gint abi) {
  Record("version_check " + std::to_string(abi));
#if ZQTEST_VARIANT == 1
  return abi == GEANY_ABI_VERSION + 1 ? GEANY_API_VERSION : -1;
#elif ZQTEST_VARIANT == 2
  return abi == GEANY_ABI_VERSION ? GEANY_API_VERSION + 1 : -1;
#else
  return abi == GEANY_ABI_VERSION ? GEANY_API_VERSION : -1;
#endif
}

G_MODULE_EXPORT void plugin_set_info(PluginInfo* info) {
  Record("set_info");
  info->name = "ZQ-Test";
  info->description = "Test plug-in of the host";
  info->version = "0.1";
  info->author = "ZQ-DBG developers";
}

G_MODULE_EXPORT void plugin_init(GeanyData* data) {
  gchar* dir = g_build_filename(geany_data->app->configdir, "plugins", "zqtest", NULL);
  gint mk = utils_mkdir(dir, TRUE);
  gchar* path = g_build_filename(dir, "calls.log", NULL);
  log_path = path;
  g_free(path);
  g_free(dir);
  {
    // Rewrite the early calls to the file in order.
    std::vector<std::string> early = calls;
    calls.clear();
    for (const std::string& c : early) Record(c);
  }
  bool same = data == geany_data && geany_plugin && geany_plugin->info &&
              std::string(geany_plugin->info->name) == "ZQ-Test" && geany_functions;
  Record(std::string("init ") + (same ? "records ok" : "records wrong") + " mkdir " + std::to_string(mk));

  GeanyMainWidgets* w = geany_data->main_widgets;
  menu_item = gtk_menu_item_new_with_mnemonic("_Test Item");
  gtk_widget_show(menu_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(w->project_menu), menu_item);
  g_signal_connect(menu_item, "activate", G_CALLBACK(OnTestItem), nullptr);

  build_menu = ui_lookup_widget(w->window, "menu_build1");
  if (build_menu) {
    gtk_widget_hide(build_menu);
    gtk_widget_set_sensitive(build_menu, FALSE);
  }

  page = gtk_vbox_new(FALSE, 1);
  GtkWidget* bar = gtk_toolbar_new();
  gchar* label = g_strdup("_Mark ");
  utils_str_remove_chars(label, "_");
  mark_button = GTK_WIDGET(gtk_tool_button_new(nullptr, label));
  gtk_tool_button_set_stock_id(GTK_TOOL_BUTTON(mark_button),
                               ui_lookup_stock_label("gtk-apply") ? "gtk-apply" : nullptr);
  ui_widget_set_tooltip_text(mark_button, label);
  g_free(label);
  g_signal_connect(mark_button, "clicked", G_CALLBACK(OnMarkClicked), nullptr);
  gtk_toolbar_insert(GTK_TOOLBAR(bar), GTK_TOOL_ITEM(mark_button), -1);
  gtk_box_pack_start(GTK_BOX(page), bar, FALSE, FALSE, 0);
  console = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(console), FALSE);
  gtk_box_pack_start(GTK_BOX(page), console, TRUE, TRUE, 0);
  gtk_widget_show_all(page);
  gint n = gtk_notebook_append_page(GTK_NOTEBOOK(w->message_window_notebook), page, gtk_label_new("ZQ-Test"));
  gtk_notebook_set_current_page(GTK_NOTEBOOK(w->message_window_notebook), n);
  ui_add_document_sensitive(mark_button);

  GeanyKeyGroup* group = plugin_set_key_group(geany_plugin, "ZQ_TEST", 2, nullptr);
  keybindings_set_item(group, 0, OnKey, 0, GdkModifierType(0), "Mark", "Mark", nullptr);
  keybindings_set_item(group, 1, OnKey, 0, GdkModifierType(0), "Input", "Input", nullptr);

  plugin_timeout_add(geany_plugin, 50, TickThrice, nullptr);
  plugin_timeout_add(geany_plugin, 50, TickForever, nullptr);
}

G_MODULE_EXPORT GtkWidget* plugin_configure(GtkDialog* dialog) {
  Record("configure");
  g_signal_connect(dialog, "response", G_CALLBACK(OnPreferencesResponse), nullptr);
  GtkWidget* box = gtk_vbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), gtk_check_button_new_with_label("Test option"), FALSE, FALSE, 0);
  return box;
}

G_MODULE_EXPORT void plugin_cleanup(void) {
  Record("cleanup ticks " + std::string(forever_ticks > 0 ? "ran" : "none"));
  if (build_menu) {
    gtk_widget_show(build_menu);
    gtk_widget_set_sensitive(build_menu, TRUE);
  }
  if (page) gtk_widget_destroy(page);
  if (menu_item) gtk_widget_destroy(menu_item);
  page = menu_item = console = mark_button = build_menu = nullptr;
  // The host may keep the library mapped after unloading the plug-in: the
  // next load records its own calls only, and its timers count afresh.
  calls.clear();
  log_path.clear();
  ticks = forever_ticks = 0;
}

// The calls so far, one per line, for tests that hold the plug-in loaded.
G_MODULE_EXPORT const char* zqtest_calls(void) {
  joined.clear();
  for (const std::string& c : calls) joined += c + "\n";
  return joined.c_str();
}

}  // extern "C"
