// List pads (one-column string lists with Add, Edit, Remove, Up and Down),
// their button handlers and the file choosers that the settings pages, the
// project options window and the file tree share.
#include <string>

#include "host/geanyplugin.h"
#include "plugin/ConfigWindow.h"
#include "plugin/ProjectWindow.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

// Set while any chooser from here or from the file tree runs; each chooser function returns at
// once when it is set.
bool DialogOpened = false;
// The chooser now running, or null.
GtkWidget* NewDialog = nullptr;
// The folder of the last accepted chooser; empty until one is accepted.
std::string LastFilePath;

namespace {

GtkWindow* ProjectWindowParent() {
  return ProjectWindow && ProjectWindow->window ? GTK_WINDOW(ProjectWindow->window) : nullptr;
}

// The row under the view's cursor; false when there is none.
bool CursorRow(GtkListStore* store, GtkWidget* view, GtkTreeIter* iter) {
  if (!store || !view) return false;
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(view), &path, nullptr);
  if (!path) return false;
  // iter is usable only when this returns true; the path is freed in both cases.
  bool ok = gtk_tree_model_get_iter(GTK_TREE_MODEL(store), iter, path);
  gtk_tree_path_free(path);
  return ok;
}

// Column 0 of the row as a copy, or "" when the cell is null.
std::string RowText(GtkListStore* store, GtkTreeIter* iter) {
  gchar* text = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), iter, 0, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void AppendRow(GtkListStore* store, const std::string& text) {
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  gtk_list_store_set(store, &iter, 0, text.c_str(), -1);
}

// Puts the cursor on the row, so that a following Up or Down moves it further.
void CursorTo(GtkListStore* store, GtkWidget* view, GtkTreeIter* iter) {
  // The store's iterators stay valid after a swap, so the path is taken from the moved row.
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), iter);
  if (!path) return;
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

// Uses the host's tool-button constructor when TProjectWindow holds one; otherwise a stock tool
// button is built, with the label also used as its tooltip.
GtkWidget* PadButton(const char* stock, const char* label) {
  if (TProjectWindow::ui_tool_button_new) return TProjectWindow::ui_tool_button_new(stock, label, label);
  GtkToolItem* item = gtk_tool_button_new_from_stock(stock);
  gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), label);
  gtk_widget_set_tooltip_text(GTK_WIDGET(item), label);
  return GTK_WIDGET(item);
}

// What a clicked list button acts on.
struct TPadTarget {
  Coifig_Window* page = nullptr;  // a settings page
  GtkListStore* store = nullptr;
  GtkWidget* view = nullptr;
  // Set only for the binutils buffer; store and view then stay null.
  GtkEntryBuffer* entry = nullptr;  // the "Set" entry of a settings page
  // The default kind adds a typed text instead of a chooser result.
  TProjectWindow::EAddKind addKind = TProjectWindow::AddParKind;
};

// Resolves the button: through the settings page given as user data, through
// the project options window for its own pads (user data null, or the pad's
// Add button for Edit). False when the button belongs to no pad.
bool ResolveTarget(GtkWidget* button, gpointer userData, bool editButton, TPadTarget& t) {
  // For a settings page, DifineWidget maps the button to the buffer or store it controls: the
  // includes store gets the folder chooser, and any other store gets the libraries view and the
  // file chooser.
  if (Coifig_Window::IsPage(userData)) {
    t.page = static_cast<Coifig_Window*>(userData);
    void* what = t.page->DifineWidget(button);
    if (!what) return false;
    if (what == t.page->binUtilsBuffer) {
      t.entry = t.page->binUtilsBuffer;
      return true;
    }
    t.store = GTK_LIST_STORE(what);
    if (t.store == t.page->includesStore) {
      t.view = t.page->includesView;
      t.addKind = TProjectWindow::AddPathKind;
    } else {
      t.view = t.page->librariesView;
      t.addKind = TProjectWindow::AddFileKind;
    }
    return t.view != nullptr;
  }
  if (!Current) return false;
  GtkWidget* key = button;
  // Edit must carry the pad's Add button and every other project button must carry null user data;
  // anything else is rejected. For example, a project pad's Edit is connected with pad.addButton,
  // and DifineTreeByButton(addButton) gives its list.
  if (editButton) {
    if (!userData) return false;
    key = static_cast<GtkWidget*>(userData);
  } else if (userData) {
    return false;
  }
  TreePointers* list = Current->DifineTreeByButton(key);
  if (!list || !list->store || !list->view) return false;
  t.store = list->store;
  t.view = list->view;
  // AddKindOf decides whether Add runs the file chooser, the folder chooser or the text input for
  // this list.
  t.addKind = Current->AddKindOf(list);
  return true;
}

}  // namespace

GtkWidget* NewFileChooser(GtkWindow* parent, GtkFileChooserAction action, const char* acceptStock,
                          bool confirmOverwrite) {
  // The cancel and accept buttons answer GTK_RESPONSE_CANCEL and GTK_RESPONSE_ACCEPT; the caller
  // runs and destroys the dialog.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(nullptr, parent, action, "gtk-cancel", GTK_RESPONSE_CANCEL,
                                                   acceptStock, GTK_RESPONSE_ACCEPT, NULL);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), confirmOverwrite);
  // Before any chooser was accepted, the current project's folder. Without
  // a folder, the chooser would show its recently used files, where its
  // location entry completes typed names against no list (GTK complains on
  // every key).
  const std::string folder = LastFilePath.empty() ? CurrentProjectFolder() : LastFilePath;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  return chooser;
}

std::string CurrentProjectFolder() {
  // A candidate must be absolute and an existing folder. The project file's folder comes first,
  // then the first "ProjectPath#" entry, then the process's working folder; "rel/p.prj" gives
  // "rel", which is not absolute, so the next candidate is tried.
  auto isFolder = [](const std::string& path) {
    return g_path_is_absolute(path.c_str()) && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
  };
  if (ProjIsInizialized()) {
    if (const std::string* name = GetName()) {
      gchar* folder = g_path_get_dirname(name->c_str());
      const std::string fromFile = folder;
      g_free(folder);
      if (isFolder(fromFile)) return fromFile;
    }
    const TValueList* paths = ProjDefineHeadder("ProjectPath#");
    if (paths && !paths->empty() && isFolder(paths->front())) return paths->front();
  }
  gchar* cwd = g_get_current_dir();
  const std::string out = cwd;
  g_free(cwd);
  return out;
}

void RememberChooserFolder(GtkWidget* chooser) {
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  // A null folder leaves LastFilePath unchanged.
  if (folder) LastFilePath = folder;
  g_free(folder);
}

void FillStoreFromList(GtkListStore* store, const TValueList* values) {
  if (!store) return;
  // The store is emptied even when values is null; empty values are not shown.
  gtk_list_store_clear(store);
  if (!values) return;
  for (const std::string& v : *values)
    if (!v.empty()) AppendRow(store, v);
}

void WriteStoreToList(GtkListStore* store, TValueList& values) {
  if (!store) return;
  // The list is rebuilt in row order, and an earlier equal entry is erased, so only the last
  // occurrence is kept: rows [a, b, a] give [b, a].
  values.clear();
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter); ok;
       ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter)) {
    std::string text = RowText(store, &iter);
    for (auto it = values.begin(); it != values.end();) it = *it == text ? values.erase(it) : it + 1;
    values.push_back(text);
  }
}

void TProjectWindow::BuildListPad(PadWindow& pad, GtkWidget* view, gpointer userData) {
  // The view goes into a scroller, with the five buttons in a column to its right.
  pad.box = gtk_vbox_new(FALSE, 0);
  pad.listRow = gtk_hbox_new(FALSE, 1);
  pad.listScroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pad.listScroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(pad.listScroller), view);
  gtk_box_pack_start(GTK_BOX(pad.listRow), pad.listScroller, TRUE, TRUE, 0);
  pad.buttonBox = gtk_vbox_new(FALSE, 0);
  pad.addButton = PadButton("gtk-add", "Add");
  pad.editButton = PadButton("gtk-edit", "Edit");
  pad.removeButton = PadButton("gtk-remove", "Remove");
  pad.upButton = PadButton("gtk-go-up", "Up");
  pad.downButton = PadButton("gtk-go-down", "Down");
  GtkWidget* buttons[] = {pad.addButton, pad.editButton, pad.removeButton, pad.upButton, pad.downButton};
  for (GtkWidget* b : buttons) gtk_box_pack_start(GTK_BOX(pad.buttonBox), b, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(pad.listRow), pad.buttonBox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(pad.box), pad.listRow, TRUE, TRUE, 0);

  // Settings pages pass themselves as user data; project pads pass null, which ResolveTarget reads
  // as a project pad.
  g_signal_connect(pad.addButton, "clicked", G_CALLBACK(Button_Add), userData);
  // A project pad's Edit carries its Add button, so the handler finds the
  // list through it; a settings page's Edit carries the page.
  g_signal_connect(pad.editButton, "clicked", G_CALLBACK(Button_Edit), userData ? userData : pad.addButton);
  g_signal_connect(pad.removeButton, "clicked", G_CALLBACK(Button_Rem), userData);
  g_signal_connect(pad.upButton, "clicked", G_CALLBACK(Button_Up), userData);
  g_signal_connect(pad.downButton, "clicked", G_CALLBACK(Button_Down), userData);
}

// ---- list-pad operations ----------------------------------------------------

void TProjectWindow::fButton_AddPath(GtkListStore* store, GtkWidget* view) {
  // Nothing happens while another chooser runs. The chosen folder is stored with a trailing "/":
  // "/src" becomes "/src/".
  if (DialogOpened || !store || !view) return;
  DialogOpened = true;
  NewDialog = NewFileChooser(ProjectWindowParent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "gtk-add", false);
  if (gtk_dialog_run(GTK_DIALOG(NewDialog)) == GTK_RESPONSE_ACCEPT) {
    RememberChooserFolder(NewDialog);
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(NewDialog));
    if (chosen) AppendRow(store, std::string(chosen) + "/");
    g_free(chosen);
  }
  gtk_widget_destroy(NewDialog);
  NewDialog = nullptr;
  DialogOpened = false;
}

void TProjectWindow::fButton_AddFile(GtkListStore* store, GtkWidget* view) {
  if (DialogOpened || !store || !view) return;
  DialogOpened = true;
  NewDialog = NewFileChooser(ProjectWindowParent(), GTK_FILE_CHOOSER_ACTION_OPEN, "gtk-add", false);
  // Several files may be picked at once; each name in the returned list is freed with the list.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(NewDialog), TRUE);
  if (gtk_dialog_run(GTK_DIALOG(NewDialog)) == GTK_RESPONSE_ACCEPT) {
    RememberChooserFolder(NewDialog);
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(NewDialog));
    List_AddFile(store, files);
    g_slist_free_full(files, g_free);
  }
  gtk_widget_destroy(NewDialog);
  NewDialog = nullptr;
  DialogOpened = false;
}

void TProjectWindow::List_AddFile(GtkListStore* store, GSList* files) {
  // Null entries are skipped, and each name goes through CheckSlach; there is no duplicate check
  // here.
  for (GSList* l = files; l; l = l->next) {
    if (!l->data) continue;
    std::string file = static_cast<const char*>(l->data);
    CheckSlach(&file);
    AppendRow(store, file);
  }
}

void TProjectWindow::fButton_AddPar(GtkListStore* store, GtkWidget* view) {
  if (!store || !view) return;
  // A null answer (the dialog cancelled) adds nothing; otherwise the text is appended as typed.
  gchar* text = dialogs_show_input(nullptr, ProjectWindowParent(), nullptr, nullptr);
  if (!text) return;
  AppendRow(store, text);
  g_free(text);
}

void TProjectWindow::fButton_EditPar(GtkListStore* store, GtkWidget* view) {
  GtkTreeIter iter;
  // The edited text replaces the row by removing it and appending a new one, so the row moves to
  // the bottom: [a, b, c] with a edited gives [b, c, a'].
  if (!CursorRow(store, view, &iter)) return;
  std::string old = RowText(store, &iter);
  GtkWidget* top = gtk_widget_get_toplevel(view);
  // The input dialog is parented to the pad's own top-level window when there is one.
  GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : ProjectWindowParent();
  gchar* text = dialogs_show_input("Geany", parent, nullptr, old.c_str());
  if (!text) return;
  // The row may have gone while the dialog ran; look it up again.
  if (CursorRow(store, view, &iter)) gtk_list_store_remove(store, &iter);
  AppendRow(store, text);
  g_free(text);
}

void TProjectWindow::fButton_Rem(GtkListStore* store, GtkWidget* view) {
  GtkTreeIter iter;
  if (!CursorRow(store, view, &iter)) return;
  gtk_list_store_remove(store, &iter);
}

void TProjectWindow::fButton_Up(GtkListStore* store, GtkWidget* view) {
  GtkTreeIter iter;
  if (!CursorRow(store, view, &iter)) return;
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
  bool moved = false;
  // gtk_tree_path_prev fails on the first row, so the first row stays where it is.
  if (gtk_tree_path_prev(path)) {
    GtkTreeIter above;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &above, path)) {
      gtk_list_store_swap(store, &iter, &above);
      moved = true;
    }
  }
  gtk_tree_path_free(path);
  if (moved) CursorTo(store, view, &iter);
}

void TProjectWindow::fButton_Down(GtkListStore* store, GtkWidget* view) {
  GtkTreeIter iter;
  if (!CursorRow(store, view, &iter)) return;
  GtkTreeIter below = iter;
  // On the last row there is no row below, and nothing moves.
  if (!gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &below)) return;
  gtk_list_store_swap(store, &iter, &below);
  CursorTo(store, view, &iter);
}

// ---- shared button handlers --------------------------------------------------

void Button_Add(GtkWidget* button, gpointer userData) {
  TPadTarget t;
  if (!ResolveTarget(button, userData, false, t)) return;
  // The binutils entry has no list; Add hands it to the page's Edit.
  if (t.entry) {
    t.page->Edit(t.entry);
    return;
  }
  switch (t.addKind) {
    case TProjectWindow::AddFileKind: TProjectWindow::fButton_AddFile(t.store, t.view); break;
    case TProjectWindow::AddPathKind: TProjectWindow::fButton_AddPath(t.store, t.view); break;
    case TProjectWindow::AddParKind: TProjectWindow::fButton_AddPar(t.store, t.view); break;
  }
}

void Button_Edit(GtkWidget* button, gpointer userData) {
  TPadTarget t;
  // true makes ResolveTarget read a project pad's user data as its Add button; the binutils entry
  // has no Edit action.
  if (!ResolveTarget(button, userData, true, t) || t.entry) return;
  TProjectWindow::fButton_EditPar(t.store, t.view);
}

void Button_Rem(GtkWidget* button, gpointer userData) {
  TPadTarget t;
  if (!ResolveTarget(button, userData, false, t) || t.entry) return;
  TProjectWindow::fButton_Rem(t.store, t.view);
}

void Button_Up(GtkWidget* button, gpointer userData) {
  TPadTarget t;
  if (!ResolveTarget(button, userData, false, t) || t.entry) return;
  TProjectWindow::fButton_Up(t.store, t.view);
}

void Button_Down(GtkWidget* button, gpointer userData) {
  TPadTarget t;
  if (!ResolveTarget(button, userData, false, t) || t.entry) return;
  TProjectWindow::fButton_Down(t.store, t.view);
}
