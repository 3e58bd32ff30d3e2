/*
 * Supports the settings tests. It writes project and configuration files in the plug-in's text
 * format, starts the plug-in through the harness and drives its GTK widgets: the Files tree with
 * its pop-up menu, the Project menu and the options window. Widgets are found by the depth-first
 * Walk search, and labels are compared after Strip, so mnemonic underscores and trailing spaces do
 * not matter. The plug-in's own state is read through functions it exports, looked up with Sym.
 * StartPlugin must run before any helper that uses h, and PopUp and DoubleClickCursorRow act on
 * the row that CursorOn selected.
 */
#include "tests/plugin/support/SettingsSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace zqsettings {

namespace {

// Joins the values after the key with commas and ends the record with ";\n\n". For example,
// ("Files#", {"a.c", "b.c"}) gives "Files#a.c,b.c;\n\n" and an empty list gives "Files#;\n\n". No
// comma follows the last value or an empty one, so {"", "x"} gives "Files#x;\n\n".
std::string Record(const std::string& key, const std::vector<std::string>& values) {
  std::string out = key;
  for (size_t i = 0; i < values.size(); ++i) {
    out += values[i];
    if (i + 1 < values.size() && !values[i].empty()) out += ",";
  }
  return out + ";\n\n";
}

// Removes every underscore and the trailing spaces, so "_Save As" becomes "Save As" and "Make "
// becomes "Make".
std::string Strip(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '_') out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Searches depth first and returns the first widget the predicate accepts, or null for a null root
// or no match. A menu item that fails the predicate is searched only through its submenu, not
// through its own children.
GtkWidget* Walk(GtkWidget* w, const std::function<bool(GtkWidget*)>& pred) {
  if (!w) return nullptr;
  if (pred(w)) return w;
  if (GTK_IS_MENU_ITEM(w)) {
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w));
    return sub ? Walk(sub, pred) : nullptr;
  }
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* l = kids; l && !found; l = l->next) found = Walk(GTK_WIDGET(l->data), pred);
  g_list_free(kids);
  return found;
}

GtkWidget* FirstTreeView(GtkWidget* root) {
  return Walk(root, [](GtkWidget* w) { return GTK_IS_TREE_VIEW(w); });
}

// Gives the label text with its mnemonic underscores still in it, or an empty string when the
// item's child is not a GtkLabel.
std::string MenuLabel(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (!child || !GTK_IS_LABEL(child)) return std::string();
  return gtk_label_get_label(GTK_LABEL(child));
}

// Builds a button event on the tree view's bin window, with x and y relative to that window and
// the root coordinates taken from the window's origin. The window is referenced because
// gdk_event_free releases the event's window. gtk_widget_event delivers the event straight to the
// view, without going through the display's event queue.
void SendButton(GtkWidget* view, GdkEventType type, guint button, int x, int y) {
  GdkEvent* ev = gdk_event_new(type);
  GdkWindow* bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view));
  ev->button.window = GDK_WINDOW(g_object_ref(bin));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.x = x;
  ev->button.y = y;
  ev->button.button = button;
  ev->button.device = gdk_device_get_core_pointer();
  gint ox = 0, oy = 0;
  gdk_window_get_origin(bin, &ox, &oy);
  ev->button.x_root = ox + x;
  ev->button.y_root = oy + y;
  gtk_widget_event(view, ev);
  gdk_event_free(ev);
}

}  // namespace

// Truncates any existing file. Returns false when the file cannot be opened or written.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// A file that cannot be read gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the records in a fixed order. Only Files, AsemblerOptions, ProcessorType, CompileType,
// BinStr, UploadType, DebTarget and IsDefault take values from the setup; every other record is
// written empty.
bool WriteProject(const std::string& path, const ProjectSetup& s) {
  std::string t = "ZQ-Project;\n\n";
  t += Record("Language#", {"ZQ-Project-V2"});
  t += Record("IncludeDir#", {});
  t += Record("LibDir#", {});
  t += Record("Libs#", {});
  t += Record("Files#", s.files);
  t += Record("AsemblerOptions#", s.asmOptions);
  t += Record("LinkerOptions#", {});
  t += Record("C89Options#", {});
  t += Record("ProcessorType#", {s.processor});
  t += Record("CompileType#", {s.compileType});
  t += Record("AsmStr#", {});
  t += Record("CStr#", {});
  t += Record("LinkStr#", {});
  t += Record("Crt0Str#", {});
  t += Record("BinStr#", {s.binStr});
  t += Record("UploadStr#", {});
  t += Record("UploadType#", {s.uploadType});
  t += Record("DebTarget#", {s.debTarget});
  t += Record("IsDefault#", {s.isDefault});
  return WriteText(path, t);
}

// Fixed header lines come first, then TRUE or FALSE from hideAdvanced, then one project path per
// line between @Projects@ and @END@. No line end follows @END@.
std::string ConfigText(const std::vector<std::string>& projects, bool hideAdvanced) {
  std::string t =
      "Geany zq-dbg plugin v1.4.2\nzq-as\n \nzq-lcc\n \nTRUE\nIncludes#;\n\nFuncModel\nFALSE\n"
      "Libs#;\n\nzq-ld\nzq-ploader\nFALSE\nZQc775K600704\nTRUE\n";
  t += hideAdvanced ? "TRUE\n" : "FALSE\n";
  t += "@Projects@\n";
  for (const std::string& p : projects) t += p + "\n";
  return t + "@END@";
}

// Skips the test when no display is available. A failed ASSERT returns early from this void
// helper. The configuration file is written only when config is not empty. The plug-in's folder is
// created first so that it exists whether or not a file goes into it.
void PluginTest::StartPlugin(const std::string& config, const std::vector<std::string>& files) {
  std::string why;
  if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(dir.ok());
  g_mkdir_with_parents((ConfigDir() + "/plugins/ZQ-DBG").c_str(), 0700);
  if (!config.empty()) {
    ASSERT_TRUE(WriteText(ConfigPath(), config));
  }
  zqhost::Harness::Options options;
  options.configdir = ConfigDir();
  options.files = files;
  std::string error;
  ASSERT_TRUE(h.Start(ZQ_PLUGIN_SO, options, &error)) << error;
  // Lets the idle work queued during start-up run before the test looks at widgets.
  h.Pump(20);
}

// Unloads first, because the configuration file is written at shutdown.
std::string PluginTest::UnloadAndReadConfig() {
  h.Unload();
  return ReadText(ConfigPath());
}

// With no widget, saves the harness's own screenshot. With a widget, it renders that widget's
// toplevel to a pixmap instead and returns silently if the toplevel is not realized or nothing
// could be drawn.
void PluginTest::Screenshot(const std::string& name, GtkWidget* widget) {
  g_mkdir_with_parents(ZQ_TEST_ARTIFACTS, 0755);
  if (!widget) {
    h.Screenshot(std::string(ZQ_TEST_ARTIFACTS) + "/settings-" + name + ".png");
    return;
  }
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!top || !gtk_widget_get_realized(top)) return;
  // Gives pending redraws a chance before the snapshot is taken.
  h.Pump(30);
  // Drawn off the screen, where no other test's window can cover it.
  GdkPixmap* pixmap = gtk_widget_get_snapshot(top, nullptr);
  if (!pixmap) return;
  gint w = 0, hgt = 0;
  gdk_drawable_get_size(GDK_DRAWABLE(pixmap), &w, &hgt);
  GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(pixmap), nullptr, 0, 0, 0, 0, w, hgt);
  g_object_unref(pixmap);
  if (!pb) return;
  g_mkdir_with_parents(ZQ_TEST_ARTIFACTS, 0755);
  std::string path = std::string(ZQ_TEST_ARTIFACTS) + "/settings-" + name + ".png";
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, NULL);
  g_object_unref(pb);
}

std::string PluginTest::CurrentProject() {
  auto getName = Sym<std::string* (*)()>("GetName");
  if (!getName) return "<no GetName>";
  std::string* n = getName();
  return n ? *n : "<none>";
}

// Gives {"<null>"} both when the symbol is missing and when it answers null.
std::vector<std::string> PluginTest::ProjectList(const char* key) {
  auto define = Sym<TValueList* (*)(const char*)>("ProjDefineHeadder");
  TValueList* l = define ? define(key) : nullptr;
  return l ? *l : std::vector<std::string>{"<null>"};
}

bool PluginTest::MakeCurrent(const std::string& path) {
  auto set = Sym<bool (*)(const char*)>("SetPointerByName");
  return set && set(path.c_str());
}

GtkWidget* PluginTest::Tree() { return FirstTreeView(h.Page("Files")); }

// Flattens the tree depth first, parents before their children, reading column 0 as the name, 1 as
// the number, 2 as the path and 3 as the project. Top-level rows have depth 0.
std::vector<PluginTest::Row> PluginTest::TreeRows() {
  std::vector<Row> rows;
  GtkWidget* view = Tree();
  if (!view) return rows;
  GtkTreeModel* m = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  std::function<void(GtkTreeIter*, int)> walk = [&](GtkTreeIter* parent, int depth) {
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_iter_children(m, &it, parent); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
      gchar *name = nullptr, *path = nullptr, *proj = nullptr;
      guint number = 0;
      gtk_tree_model_get(m, &it, 0, &name, 1, &number, 2, &path, 3, &proj, -1);
      rows.push_back({name ? name : "", number, path ? path : "", proj ? proj : "", depth});
      g_free(name);
      g_free(path);
      g_free(proj);
      walk(&it, depth + 1);
    }
  };
  walk(nullptr, 0);
  return rows;
}

// Compares the path in column 2 only at the requested depth, so the same path at another depth is
// passed over. The first match in depth-first order wins and ends the search.
bool PluginTest::CursorOn(const std::string& path, int depth) {
  GtkWidget* view = Tree();
  if (!view) return false;
  GtkTreeModel* m = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreePath* found = nullptr;
  std::function<void(GtkTreeIter*, int)> walk = [&](GtkTreeIter* parent, int d) {
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_iter_children(m, &it, parent); ok && !found;
         ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* p = nullptr;
      gtk_tree_model_get(m, &it, 2, &p, -1);
      if (d == depth && p && path == p) found = gtk_tree_model_get_path(m, &it);
      g_free(p);
      if (!found) walk(&it, d + 1);
    }
  };
  walk(nullptr, 0);
  if (!found) return false;
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), found, nullptr, FALSE);
  gtk_tree_path_free(found);
  h.Pump(0);
  return true;
}

// Right-clicks the middle of the cursor row's first cell, or the spot (5, 2000) below the rows
// when there is no cursor.
GtkWidget* PluginTest::PopUp() {
  GtkWidget* view = Tree();
  if (!view || !gtk_widget_get_realized(view)) return nullptr;
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(view), &cursor, nullptr);
  int x = 5, y = 2000;  // below the rows: an empty spot
  if (cursor) {
    GdkRectangle area;
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), cursor, nullptr, &area);
    x = area.x + 5;
    y = area.y + area.height / 2;
    gtk_tree_path_free(cursor);
  }
  SendButton(view, GDK_BUTTON_PRESS, 3, x, y);
  h.Pump(0);
  GList* menus = gtk_menu_get_for_attach_widget(view);
  // Several menus can be attached to the view, so the last one is taken. The list belongs to GTK
  // and is not freed here.
  GtkWidget* menu = menus ? GTK_WIDGET(g_list_last(menus)->data) : nullptr;
  return menu;
}

// Sends the same sequence a real double click produces: press, release, press, double press,
// release.
void PluginTest::DoubleClickCursorRow() {
  GtkWidget* view = Tree();
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(view), &cursor, nullptr);
  if (!cursor) return;
  GdkRectangle area;
  gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), cursor, nullptr, &area);
  gtk_tree_path_free(cursor);
  int x = area.x + 5, y = area.y + area.height / 2;
  SendButton(view, GDK_BUTTON_PRESS, 1, x, y);
  SendButton(view, GDK_BUTTON_RELEASE, 1, x, y);
  SendButton(view, GDK_BUTTON_PRESS, 1, x, y);
  SendButton(view, GDK_2BUTTON_PRESS, 1, x, y);
  SendButton(view, GDK_BUTTON_RELEASE, 1, x, y);
  h.Pump(0);
}

GtkWidget* PluginTest::MenuItem(GtkWidget* menu, const std::string& label) {
  return Walk(menu, [&](GtkWidget* w) { return GTK_IS_MENU_ITEM(w) && Strip(MenuLabel(w)) == label; });
}

// The menu is popped down before activation. The result is false, and nothing is activated, when
// the item or sub-item is missing or insensitive.
bool PluginTest::PopUpActivate(const std::string& label, const std::string& subLabel) {
  GtkWidget* menu = PopUp();
  if (!menu) return false;
  GtkWidget* item = MenuItem(menu, label);
  if (item && !subLabel.empty()) {
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    item = sub ? MenuItem(sub, subLabel) : nullptr;
  }
  gtk_menu_popdown(GTK_MENU(menu));
  bool ok = item && gtk_widget_is_sensitive(item);
  if (ok) gtk_menu_item_activate(GTK_MENU_ITEM(item));
  h.Pump(0);
  return ok;
}

// Only visible items are matched, so the host's hidden items with the same label are skipped.
bool PluginTest::ProjectMenu(const std::string& label) {
  GtkWidget* menu = zqhost::Data()->main_widgets->project_menu;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* item = nullptr;
  for (GList* l = kids; l && !item; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (GTK_IS_MENU_ITEM(w) && gtk_widget_get_visible(w) && Strip(MenuLabel(w)) == label) item = w;
  }
  g_list_free(kids);
  bool ok = item && h.ActivateMenuItem(item);
  h.Pump(0);
  return ok;
}

GtkWidget* PluginTest::OptionsWindow() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    const gchar* t = GTK_IS_WINDOW(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
    if (t && std::string(t) == "ZS-Project Options") found = w;
  }
  g_list_free(tops);
  return found;
}

// Returns the page, not the notebook. It is taken from the first notebook in walk order that has a
// tab with this label. A null root gives null, which lets Pad chain two lookups.
GtkWidget* PluginTest::PageIn(GtkWidget* root, const std::string& label) {
  GtkWidget* found = nullptr;
  Walk(root, [&](GtkWidget* w) {
    if (!GTK_IS_NOTEBOOK(w)) return false;
    GtkNotebook* nb = GTK_NOTEBOOK(w);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
      const gchar* text = gtk_notebook_get_tab_label_text(nb, page);
      if (text && label == text) {
        found = page;
        return true;
      }
    }
    return false;
  });
  return found;
}

GtkWidget* PluginTest::Pad(const std::string& page, const std::string& sub) {
  return PageIn(PageIn(OptionsWindow(), page), sub);
}

std::vector<std::string> PluginTest::ListRows(GtkWidget* root) {
  std::vector<std::string> rows;
  GtkWidget* view = FirstTreeView(root);
  if (!view) return {"<no list>"};
  GtkTreeModel* m = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gchar* t = nullptr;
    gtk_tree_model_get(m, &it, 0, &t, -1);
    rows.push_back(t ? t : "");
    g_free(t);
  }
  return rows;
}

bool PluginTest::SetListCursor(GtkWidget* root, int row) {
  GtkWidget* view = FirstTreeView(root);
  if (!view) return false;
  GtkTreePath* p = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), p, nullptr, FALSE);
  gtk_tree_path_free(p);
  return true;
}

GtkWidget* PluginTest::Button(GtkWidget* root, const std::string& label) {
  return Walk(root, [&](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w) && !GTK_IS_TOOL_BUTTON(w)) return false;
    return Strip(zqhost::WidgetLabel(w)) == label;
  });
}

// Tool buttons get their "clicked" signal emitted directly; plain buttons are clicked through
// gtk_button_clicked.
bool PluginTest::ClickIn(GtkWidget* root, const std::string& label) {
  GtkWidget* b = Button(root, label);
  if (!b) return false;
  if (GTK_IS_TOOL_BUTTON(b))
    g_signal_emit_by_name(b, "clicked");
  else
    gtk_button_clicked(GTK_BUTTON(b));
  h.Pump(0);
  return true;
}

GtkWidget* PluginTest::Named(GtkWidget* root, const std::string& name) {
  return Walk(root, [&](GtkWidget* w) {
    const gchar* n = gtk_widget_get_name(w);
    return n && name == n;
  });
}

// Uses -2 for a missing combo box so that it differs from -1, which GTK uses for no active item.
int PluginTest::ComboIndex(GtkWidget* combo) {
  return combo ? gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) : -2;
}

// Keeps only message boxes of the error type, in the order the harness recorded them.
std::vector<std::string> PluginTest::Errors() const {
  std::vector<std::string> out;
  for (const auto& d : h.Dialogs())
    if (d.kind == zqhost::DialogKind::MessageBox && d.type == GTK_MESSAGE_ERROR) out.push_back(d.text);
  return out;
}

}  // namespace zqsettings
