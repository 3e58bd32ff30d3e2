// Plug-in entry points, start-up and shutdown, the page with its tool bar,
// the key group, the Project-menu items and the sensitivity rule.
#include "plugin/Shell.h"

#include <iostream>
#include <vector>

#include "plugin/BuildActions.h"
#include "plugin/ConfigWindow.h"
#include "plugin/Console.h"
#include "plugin/DebugView.h"
#include "plugin/FileBrouser.h"
#include "plugin/ProjectWindow.h"
#include "plugin/WatchTable.h"
#include "project/ProjectAPI.h"

GeanyPlugin* geany_plugin = nullptr;
GeanyData* geany_data = nullptr;
GeanyFunctions* geany_functions = nullptr;

GeanyKeyGroup* GeanyDBGKeyGroup = nullptr;
gint PageNumber = -1;

GtkWidget* tool_bar = nullptr;
GtkWidget* toolbar_GenerateMakeFile = nullptr;
GtkWidget* toolbar_ExecuteMakeClear = nullptr;
GtkWidget* toolbar_ExecuteMake = nullptr;
GtkWidget* toolbar_Upload = nullptr;
GtkWidget* toolbar_start = nullptr;
GtkWidget* toolbar_step_in = nullptr;
GtkWidget* toolbar_step_over = nullptr;
GtkWidget* toolbar_step_out = nullptr;
GtkWidget* toolbar_continue = nullptr;
GtkWidget* toolbar_run_to_cursor = nullptr;
GtkWidget* toolbar_jmp = nullptr;
GtkWidget* toolbar_restart = nullptr;
GtkWidget* toolbar_stop = nullptr;
GtkWidget* Separator = nullptr;

GtkWidget* CellsCombobox = nullptr;
GtkWidget* note_book = nullptr;
GtkWidget* mainvbox = nullptr;

GtkWidget* main_menu_New = nullptr;
GtkWidget* main_menu_Open = nullptr;
GtkWidget* main_menu_SaveAs = nullptr;
GtkWidget* main_menu_Properties = nullptr;
GtkWidget* Separator0 = nullptr;

int SomeProjectOpend = 0;
Coifig_Window* Curr_Config_Window = nullptr;
TFileBrouser* FileBrouser = nullptr;
TProjectWindow* ProjectWindow = nullptr;
TFealdsList* FList = nullptr;
GtkWidget* table = nullptr;

std::streambuf* x = nullptr;
void (*mMSG)(const char*) = MES;

namespace {

// The host greys the widgets registered with ui_add_document_sensitive while
// no document is open, and makes them sensitive again whenever one opens,
// whatever else the plug-in wants. So the buttons themselves are not
// registered: a hidden stand-in is, and its sensitivity tells whether a
// document is open. Each project-dependent control then shows sensitive
// only when a project is open, the debugger wants it on, and, for the
// document-dependent ones, a document is open.
GtkWidget* DocumentProxy = nullptr;

enum ERule { RULE_NONE = 0, RULE_PROJECT = 1, RULE_PROJECT_AND_DOCUMENT = 2 };
const char* const kRuleKey = "zq-sensitivity-rule";
const char* const kOffKey = "zq-switched-off";

// Geany's own Project-menu items that start-up hid, and its Build menu.
std::vector<GtkWidget*> HiddenProjectItems;
GtkWidget* BuildMenu = nullptr;

bool DocumentOpen() { return DocumentProxy && gtk_widget_get_sensitive(DocumentProxy); }

int RuleOf(GtkWidget* w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kRuleKey)); }

void ApplyRule(GtkWidget* w) {
  if (!w) return;
  const int rule = RuleOf(w);
  bool on = g_object_get_data(G_OBJECT(w), kOffKey) == nullptr;
  if (rule != RULE_NONE) on = on && SomeProjectOpend != 0;
  if (rule == RULE_PROJECT_AND_DOCUMENT) on = on && DocumentOpen();
  gtk_widget_set_sensitive(w, on);
}

std::vector<GtkWidget*> RuledControls() {
  return {main_menu_SaveAs,    main_menu_Properties, toolbar_GenerateMakeFile, toolbar_ExecuteMakeClear,
          toolbar_ExecuteMake, toolbar_start,        toolbar_step_in,          toolbar_step_over,
          toolbar_step_out,    toolbar_continue,     toolbar_run_to_cursor,    toolbar_jmp,
          toolbar_Upload};
}

void ApplyAllRules() {
  for (GtkWidget* w : RuledControls()) ApplyRule(w);
}

void OnDocumentProxyChanged(GObject*, GParamSpec*, gpointer) { ApplyAllRules(); }

void SetRule(GtkWidget* w, ERule rule) { g_object_set_data(G_OBJECT(w), kRuleKey, GINT_TO_POINTER(rule)); }

// ---- key bindings ----

void RunWhenSensitive(GtkWidget* button, void (*action)(GtkWidget*, gpointer)) {
  if (button && gtk_widget_get_sensitive(button)) action(nullptr, nullptr);
}

void MakeHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_ExecuteMake, Make_Project);
}
void MakeCleanHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_ExecuteMakeClear, MakeClear_Project);
}
void RunHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_start, Run_DBG);
}
void StepHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_step_in, Step_DBG);
}
void StepOverHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_step_over, StepOver_DBG);
}
void StepOutHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_step_out, StepOut_DBG);
}
void ContinueHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_continue, Continue_DBG);
}
void RunToCursorHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_run_to_cursor, Run_to_Cursor_DBG);
}
void PauseHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_stop, Pause_DBG);
}
void StopHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_restart, Kill_DBG);
}
void JumpHotButton(guint id) {
  KeyGroopCallback(id);
  RunWhenSensitive(toolbar_jmp, Jump_to_Cursor_DBG);
}
void UploadHotButton(guint) { UploadButton(nullptr, nullptr); }

struct TKeyBinding {
  const char* name;
  GeanyKeyCallback callback;
};

const TKeyBinding kKeyBindings[] = {
    {"Make", MakeHotButton},
    {"Make clean", MakeCleanHotButton},
    {"Run", RunHotButton},
    {"Step In", StepHotButton},
    {"Step Over", StepOverHotButton},
    {"Step Out", StepOutHotButton},
    {"Continue", ContinueHotButton},
    {"Run to cursor", RunToCursorHotButton},
    {"Pause", PauseHotButton},
    {"Stop", StopHotButton},
    {"Set an execute address", JumpHotButton},
    {"Upload", UploadHotButton},
};

// ---- tool bar ----

struct TToolButton {
  GtkWidget** button;
  const char* stock;
  const char* label;
  const char* tooltip;
  void (*clicked)(GtkWidget*, gpointer);
};

const TToolButton kToolButtons[] = {
    {&toolbar_GenerateMakeFile, "gtk-convert", "_Generate makefile", nullptr, GenMake_Project},
    {&toolbar_ExecuteMakeClear, "gtk-clear", "Make clean ", nullptr, MakeClear_Project},
    {&toolbar_ExecuteMake, "gtk-execute", "Make ", nullptr, Make_Project},
    {&toolbar_Upload, "gtk-floppy", "Upload ", nullptr, UploadButton},
    {&toolbar_start, "gtk-media-play", "Run ", nullptr, Run_DBG},
    {&toolbar_step_in, "gtk-go-down", "Step in ", nullptr, Step_DBG},
    {&toolbar_step_over, "gtk-go-forward", "Step over ", nullptr, StepOver_DBG},
    {&toolbar_step_out, "gtk-go-up", "Step out ", nullptr, StepOut_DBG},
    {&toolbar_continue, "gtk-media-forward", "Continue ", nullptr, Continue_DBG},
    {&toolbar_run_to_cursor, "gtk-media-next", "Run to cursor ", nullptr, Run_to_Cursor_DBG},
    {&toolbar_jmp, "gtk-jump-to", "Jump to cursor ", "Set next execute address", Jump_to_Cursor_DBG},
    {&toolbar_restart, "gtk-media-stop", "Stop ", nullptr, Kill_DBG},
    {&toolbar_stop, "gtk-media-pause", "Pause ", nullptr, Pause_DBG},
};

// The tool bar shows its labels below the icons while it has room for every
// button so, and icons only (each with its tooltip) when it is narrower, so
// that no button hides behind the overflow arrow on a small screen. The
// width that the labelled buttons need is measured while they show, and
// kept with the number of buttons shown then: when buttons come or go while
// only icons show, the labels are tried again.
struct TToolBarFit {
  int labelledWidth = 0;
  int shownItems = -1;
};
TToolBarFit ToolBarFit;

// The shown items and their summed widths as the bar draws them now.
int ShownItemsWidth(GtkWidget* bar, int* shown) {
  int width = 0;
  *shown = 0;
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(item)) continue;
    GtkRequisition r;
    gtk_widget_size_request(item, &r);
    width += r.width;
    ++*shown;
  }
  g_list_free(items);
  // The bar's own frame and padding around the items.
  gint padding = 0;
  gtk_widget_style_get(bar, "internal-padding", &padding, NULL);
  GtkStyle* style = gtk_widget_get_style(bar);
  return width + 2 * (padding + (style ? style->xthickness : 0) +
                      int(gtk_container_get_border_width(GTK_CONTAINER(bar))));
}

void FitToolBar(GtkWidget* bar, GtkAllocation* allocation, gpointer) {
  const bool labelled = gtk_toolbar_get_style(GTK_TOOLBAR(bar)) != GTK_TOOLBAR_ICONS;
  int shown = 0;
  const int width = ShownItemsWidth(bar, &shown);
  if (labelled) {
    ToolBarFit.labelledWidth = width;
    ToolBarFit.shownItems = shown;
  }
  const bool fits = shown == ToolBarFit.shownItems ? ToolBarFit.labelledWidth <= allocation->width : true;
  if (fits != labelled) gtk_toolbar_set_style(GTK_TOOLBAR(bar), fits ? GTK_TOOLBAR_BOTH : GTK_TOOLBAR_ICONS);
}

GtkWidget* AddProjectMenuItem(GtkWidget* menu, const char* label, void (*activate)(GtkMenuItem*, gpointer)) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  gtk_container_add(GTK_CONTAINER(menu), item);
  gtk_widget_show(item);
  g_signal_connect(item, "activate", G_CALLBACK(activate), nullptr);
  return item;
}

GtkWidget* BuildWatchPage() {
  GtkWidget* box = gtk_vbox_new(FALSE, 1);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  table = gtk_table_new(2, 4, FALSE);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  FList = new TFealdsList(geany_functions);
  FList->InitNewItem(table);
  InitGlobalVeraebals(FList, table);

  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(viewport), box);
  GtkWidget* scroll = gtk_vscrollbar_new(gtk_viewport_get_vadjustment(GTK_VIEWPORT(viewport)));
  GtkWidget* page = gtk_hbox_new(FALSE, 1);
  gtk_box_pack_end(GTK_BOX(page), scroll, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(page), viewport, TRUE, TRUE, 0);
  return page;
}

template <typename T>
void DeleteAndForget(T*& object) {
  delete object;
  object = nullptr;
}

void DestroyAndForget(GtkWidget*& widget) {
  if (widget) gtk_widget_destroy(widget);
  widget = nullptr;
}

}  // namespace

// ---- shared helpers ----

void MES(const char* text) { dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", text ? text : ""); }

GtkWidget* ui_tool_button_new(const gchar* stock_id, const gchar* label, const gchar* tooltip) {
  if (stock_id && !label) label = ui_lookup_stock_label(stock_id);
  gchar* clean = g_strdup(label);
  if (clean) utils_str_remove_chars(clean, "_");
  GtkToolItem* item = gtk_tool_button_new(nullptr, clean);
  if (stock_id) gtk_tool_button_set_stock_id(GTK_TOOL_BUTTON(item), stock_id);
  GtkWidget* widget = GTK_WIDGET(item);
  ui_widget_set_tooltip_text(widget, tooltip ? tooltip : clean);
  g_free(clean);
  return widget;
}

void CheckIfProjectIsOpened() {
  if (SomeProjectOpend)
    for (GtkWidget* w : RuledControls())
      if (w) g_object_set_data(G_OBJECT(w), kOffKey, nullptr);
  ApplyAllRules();
}

void SetToolSensitive(GtkWidget* button, bool on) {
  if (!button) return;
  g_object_set_data(G_OBJECT(button), kOffKey, on ? nullptr : GINT_TO_POINTER(1));
  ApplyRule(button);
}

void KeyGroopCallback(guint) {
  if (geany_data && PageNumber >= 0)
    gtk_notebook_set_current_page(GTK_NOTEBOOK(geany_data->main_widgets->message_window_notebook),
                                  PageNumber);
}

void Restore_device(GtkWidget*, gpointer) {
  if (dialogs_show_question("%s", "Would you like to close all opened projects")) {
    ProjDeInitAll();
    std::string ignored;
    ProjInitNew(&ignored);
    if (FileBrouser) FileBrouser->Refresh();
    SomeProjectOpend = 0;
    CheckIfProjectIsOpened();
  }
  RestorGlobalSettingsToDefault();
  if (Curr_Config_Window) Curr_Config_Window->Refresh();
}

void plugin_configure_apply(GtkDialog*, gint response, gpointer) {
  if ((response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) && Curr_Config_Window)
    Curr_Config_Window->Apply(true);
}

// ---- entry points ----

extern "C" {

gint plugin_version_check(gint abi_version) {
  return abi_version == GEANY_ABI_VERSION ? GEANY_API_VERSION : -1;
}

void plugin_set_info(PluginInfo* info) {
  if (!info) return;
  info->name = "ZQ-DBG";
  info->description = "Orvex plugin";
  info->version = "1.4 (unstable)";
  info->author = "ZQ-DBG developers";
}

void plugin_init(GeanyData*) {
  GeanyMainWidgets* mw = geany_data->main_widgets;

  // 1. Configuration file, tool bar, click guard and message mark.
  LastFilePath.clear();
  gchar* folder = g_build_path("/", geany_data->app->configdir, "plugins", "ZQ-DBG", NULL);
  g_free(ConfigFile);
  ConfigFile = g_strconcat(folder, "/ZQ-DBG.conf", NULL);
  utils_mkdir(folder, TRUE);
  g_free(folder);
  tool_bar = gtk_toolbar_new();
  ConsoleResetState();

  // 2. Key group and bindings.
  GeanyDBGKeyGroup = plugin_set_key_group(geany_plugin, "ZQ_DBG", G_N_ELEMENTS(kKeyBindings), nullptr);
  for (gsize id = 0; id < G_N_ELEMENTS(kKeyBindings); ++id)
    keybindings_set_item(GeanyDBGKeyGroup, id, kKeyBindings[id].callback, 0, GdkModifierType(0),
                         kKeyBindings[id].name, kKeyBindings[id].name, nullptr);

  // 3. Project menu and Build menu.
  GtkWidget* projectMenu = mw->project_menu;
  Separator0 = gtk_separator_menu_item_new();
  gtk_container_add(GTK_CONTAINER(projectMenu), Separator0);
  gtk_widget_show(Separator0);
  HiddenProjectItems.clear();
  GList* items = gtk_container_get_children(GTK_CONTAINER(projectMenu));
  for (GList* l = items; l && HiddenProjectItems.size() < 8; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (item == Separator0) break;
    gtk_widget_hide(item);
    HiddenProjectItems.push_back(item);
  }
  g_list_free(items);
  BuildMenu = ui_lookup_widget(mw->window, "menu_build1");
  if (BuildMenu) {
    gtk_widget_hide(BuildMenu);
    gtk_widget_set_sensitive(BuildMenu, FALSE);
  }
  main_menu_New = AddProjectMenuItem(projectMenu, "_New", New_Project);
  main_menu_Open = AddProjectMenuItem(projectMenu, "_Open", Open_Project);
  main_menu_SaveAs = AddProjectMenuItem(projectMenu, "_Save As", Save_Project);
  main_menu_Properties = AddProjectMenuItem(projectMenu, "_Properties", Project_Options);

  // 4. Reopen the projects of the last run.
  SomeProjectOpend = OpenResentProj() ? 1 : 0;

  // 5. Tool bar.
  for (const TToolButton& b : kToolButtons) {
    *b.button = ui_tool_button_new(b.stock, b.label, b.tooltip);
    g_signal_connect(*b.button, "clicked", G_CALLBACK(b.clicked), nullptr);
    gtk_toolbar_insert(GTK_TOOLBAR(tool_bar), GTK_TOOL_ITEM(*b.button), -1);
  }
  Separator = GTK_WIDGET(gtk_separator_tool_item_new());
  gtk_toolbar_insert(GTK_TOOLBAR(tool_bar), GTK_TOOL_ITEM(Separator), 4);
  // Each button as wide as its own label (not all as wide as the widest),
  // and icons only when even that does not fit.
  for (const TToolButton& b : kToolButtons) gtk_tool_item_set_homogeneous(GTK_TOOL_ITEM(*b.button), FALSE);
  gtk_toolbar_set_style(GTK_TOOLBAR(tool_bar), GTK_TOOLBAR_BOTH);
  ToolBarFit = TToolBarFit();
  g_signal_connect(tool_bar, "size-allocate", G_CALLBACK(FitToolBar), nullptr);
  gtk_widget_set_sensitive(toolbar_restart, FALSE);
  gtk_widget_set_sensitive(toolbar_stop, FALSE);
  SetRule(main_menu_SaveAs, RULE_PROJECT);
  SetRule(main_menu_Properties, RULE_PROJECT);
  for (GtkWidget* w : {toolbar_start, toolbar_step_in, toolbar_step_over, toolbar_step_out, toolbar_continue})
    SetRule(w, RULE_PROJECT);
  for (GtkWidget* w : {toolbar_GenerateMakeFile, toolbar_ExecuteMakeClear, toolbar_Upload,
                       toolbar_ExecuteMake, toolbar_run_to_cursor, toolbar_jmp})
    SetRule(w, RULE_PROJECT_AND_DOCUMENT);
  DocumentProxy = gtk_label_new("");
  g_object_ref_sink(DocumentProxy);
  ui_add_document_sensitive(DocumentProxy);
  g_signal_connect(DocumentProxy, "notify::sensitive", G_CALLBACK(OnDocumentProxyChanged), nullptr);

  // 6. Cell selector beside the tool bar.
  CellsCombobox = gtk_combo_box_new_text();
  for (const char* cell : {"Cell0", "Cell1", "Cell2", "Cell3"})
    gtk_combo_box_append_text(GTK_COMBO_BOX(CellsCombobox), cell);
  gtk_combo_box_set_active(GTK_COMBO_BOX(CellsCombobox), 0);
  g_signal_connect(CellsCombobox, "changed", G_CALLBACK(CellsComboboxChanged), nullptr);
  GtkWidget* toolBox = gtk_hbox_new(FALSE, 1);
  gtk_container_set_border_width(GTK_CONTAINER(toolBox), 1);
  gtk_box_pack_start(GTK_BOX(toolBox), tool_bar, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(toolBox), CellsCombobox, FALSE, FALSE, 0);

  // 7. Watch page.
  note_book = gtk_notebook_new();
  gtk_notebook_append_page(GTK_NOTEBOOK(note_book), BuildWatchPage(), gtk_label_new("Watches"));

  // 8. The page.
  mainvbox = gtk_vbox_new(FALSE, 1);
  gtk_box_pack_start(GTK_BOX(mainvbox), toolBox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(mainvbox), note_book, TRUE, TRUE, 0);

  // 9. Console page; the standard output stream writes into the console capture.
  gtk_notebook_append_page(GTK_NOTEBOOK(note_book), CreateConsolePage(), gtk_label_new("Console"));

  // 10. Into the message window.
  gtk_widget_show_all(mainvbox);
  GtkNotebook* msgwin = GTK_NOTEBOOK(mw->message_window_notebook);
  PageNumber = gtk_notebook_append_page(msgwin, mainvbox, gtk_label_new("ZQ-DBG"));
  gtk_notebook_set_current_page(msgwin, PageNumber);

  // 11. Console pump and scroller.
  plugin_timeout_add(geany_plugin, 100, PutPointer_DBG, nullptr);
  plugin_timeout_add(geany_plugin, 100, scroll_down_console_window, nullptr);

  // 12. Project file tree, project options window, sensitivity.
  FileBrouser = new TFileBrouser();
  FileBrouser->plugin = geany_plugin;
  FileBrouser->data = geany_data;
  FileBrouser->functions = geany_functions;
  FileBrouser->Init();
  ProjectWindow = new TProjectWindow(ui_tool_button_new);
  CheckIfProjectIsOpened();
  gtk_notebook_set_current_page(GTK_NOTEBOOK(mw->sidebar_notebook), gint(FileBrouser->pageNumber));

  // A configuration file that could not be read: the user learns that the
  // settings were reset and where the old file was kept.
  const std::string notice = TakeConfigFileNotice();
  if (!notice.empty()) dialogs_show_msgbox(GTK_MESSAGE_WARNING, "%s", notice.c_str());
}

GtkWidget* plugin_configure(GtkDialog* dialog) {
  DeleteAndForget(Curr_Config_Window);
  Curr_Config_Window = new Coifig_Window(true);
  g_signal_connect(dialog, "response", G_CALLBACK(plugin_configure_apply), nullptr);
  return Curr_Config_Window->mainBox;
}

void plugin_cleanup(void) {
  GeanyMainWidgets* mw = geany_data->main_widgets;

  // The debugging session is asked to end before anything here waits for
  // the worker: a run in flight is paused now, so that the waits below end
  // with it. A command still running is ended; its job must not outlive the
  // plug-in.
  Kill_DBG();
  ConsoleShutdown();

  // 1. Tabs on.
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(mw->message_window_notebook), TRUE);
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(mw->sidebar_notebook), TRUE);

  // 2. The host's menus back.
  if (BuildMenu) {
    gtk_widget_show(BuildMenu);
    gtk_widget_set_sensitive(BuildMenu, TRUE);
    BuildMenu = nullptr;
  }
  for (GtkWidget* item : HiddenProjectItems) gtk_widget_show(item);
  HiddenProjectItems.clear();

  // 3. Settings page; the standard output stream's own buffer.
  DeleteAndForget(Curr_Config_Window);
  ConsoleRestoreOutput();

  // 4. Windows and the debugging session.
  DeleteAndForget(ProjectWindow);
  DeleteAndForget(FileBrouser);
  Shutdown_DBG();

  // 5. The page and the menu items.
  ConsoleForgetWidgets();
  DestroyAndForget(mainvbox);
  DestroyAndForget(Separator0);
  DestroyAndForget(main_menu_New);
  DestroyAndForget(main_menu_Open);
  DestroyAndForget(main_menu_SaveAs);
  DestroyAndForget(main_menu_Properties);
  if (DocumentProxy) {
    gtk_widget_destroy(DocumentProxy);
    g_object_unref(DocumentProxy);
    DocumentProxy = nullptr;
  }
  tool_bar = toolbar_GenerateMakeFile = toolbar_ExecuteMakeClear = toolbar_ExecuteMake = toolbar_Upload =
      nullptr;
  toolbar_start = toolbar_step_in = toolbar_step_over = toolbar_step_out = toolbar_continue = nullptr;
  toolbar_run_to_cursor = toolbar_jmp = toolbar_restart = toolbar_stop = Separator = nullptr;
  CellsCombobox = note_book = table = nullptr;
  PageNumber = -1;

  // 6. Projects, configuration file, watch list.
  ProjDeInitAll();
  g_free(ConfigFile);
  ConfigFile = nullptr;
  DeleteAndForget(FList);
}

}  // extern "C"
