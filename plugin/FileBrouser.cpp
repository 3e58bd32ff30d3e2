// The project file tree and the project actions. See FileBrouser.h.
#include "plugin/FileBrouser.h"

#include <vector>

#include "plugin/BuildActions.h"
#include "plugin/ConfigWindow.h"
#include "plugin/Console.h"
#include "plugin/DebugView.h"
#include "plugin/ProjectWindow.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

// True while the tree is sorted by ColNumber (linking order); the Sort by submenu puts the check
// mark on the matching item, and SortByName and SortByLink resort the store only when they change
// this flag.
bool SortByLinkingOrder = true;

namespace {

// Store columns: ColName holds the base name shown in the tree. ColNumber holds a project's index
// among the listed projects on top rows, or a file's 1-based position in its project's "Files#"
// list on child rows. ColPath holds the full path. ColProject holds the owning project's path,
// which equals ColPath on project rows. ColCount is the column count given to gtk_tree_store_new.
enum { ColName, ColNumber, ColPath, ColProject, ColCount };

const char* const kCantSave = "Can`t save project to file.";
const char* const kUnrecognised = "Unrecordnized file ";

// The tree view class's own button-press handling.
gboolean (*button_press_event)(GtkWidget*, GdkEventButton*) = nullptr;
// The last pop-up menu, destroyed when the next one is built.
GtkWidget* LastPopUp = nullptr;

// The text goes in as the argument of "%s", so a '%' inside a path or message is printed as it is
// and not read as a format directive.
void ShowError(const std::string& text) { dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", text.c_str()); }

// Choosers get the project options window as parent once it has been built; otherwise they have no
// parent.
GtkWindow* ChooserParent() {
  return ProjectWindow && ProjectWindow->window ? GTK_WINDOW(ProjectWindow->window) : nullptr;
}

// The current project's name as GetName reports it, or "" when GetName gives null.
std::string CurrentPath() {
  std::string* name = GetName();
  return name ? *name : std::string();
}

// A copy passed through CheckSlach, so that two paths are compared in the same form.
std::string Slashed(std::string path) {
  CheckSlach(&path);
  return path;
}

// When a project window exists, only its fRefresh is called; the tree is refreshed directly only
// when there is no project window.
void RefreshAll() {
  if (ProjectWindow)
    ProjectWindow->fRefresh();
  else if (FileBrouser)
    FileBrouser->Refresh();
}

// Runs a chooser in save mode; the chosen path, or "" when cancelled or when
// another chooser runs.
bool RunSaveChooser(const char* acceptStock, bool confirmOverwrite, std::string* chosen) {
  // DialogOpened is shared with the list-pad choosers, so only one chooser runs at a time; a
  // second request returns false without showing anything.
  if (DialogOpened) return false;
  DialogOpened = true;
  NewDialog = NewFileChooser(ChooserParent(), GTK_FILE_CHOOSER_ACTION_SAVE, acceptStock, confirmOverwrite);
  bool accepted = false;
  if (gtk_dialog_run(GTK_DIALOG(NewDialog)) == GTK_RESPONSE_ACCEPT) {
    // Keeps the accepted folder in LastFilePath, so the next chooser opens there.
    RememberChooserFolder(NewDialog);
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(NewDialog));
    if (file) {
      *chosen = file;
      accepted = true;
    }
    g_free(file);
  }
  // The dialog is destroyed and the shared state reset on every path, accepted or not, so the next
  // chooser is not blocked.
  gtk_widget_destroy(NewDialog);
  NewDialog = nullptr;
  DialogOpened = false;
  return accepted;
}

// Moves name to the end of the current project's "Files#" list.
void PutFileLast(std::string name) {
  // Returns without change when there is no current project list. Every entry equal to the name is
  // erased before the append, so the name ends up once, last: [a, b, a] with a gives [b, a].
  TValueList* files = ProjDefineHeadder("Files#");
  if (!files) return;
  CheckSlach(&name);
  // erase returns the iterator after the removed entry; the loop advances by hand only when
  // nothing was erased.
  for (auto it = files->begin(); it != files->end();) it = *it == name ? files->erase(it) : it + 1;
  files->push_back(name);
}

// A null action leaves the item without a handler; this is used for the item that carries the Sort
// by submenu.
GtkWidget* MenuItem(GtkWidget* menu, const char* label, GCallback action, bool sensitive) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (action) g_signal_connect(item, "activate", action, nullptr);
  gtk_widget_set_sensitive(item, sensitive);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void Separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

// Menu for a file row. Make file follows the host's document sensitivity and is also greyed out
// whenever DBGInicialized is set.
GtkWidget* BuildFileMenu() {
  GtkWidget* menu = gtk_menu_new();
  MenuItem(menu, "_Open", G_CALLBACK(Open_File), true);
  MenuItem(menu, "_Remove", G_CALLBACK(Remove_File), true);
  GtkWidget* make = MenuItem(menu, "_Make file", G_CALLBACK(Make_File), true);
  ui_add_document_sensitive(make);
  if (DBGInicialized) gtk_widget_set_sensitive(make, FALSE);
  return menu;
}

GtkWidget* BuildProjectMenu() {
  // p enables the project items only while SomeProjectOpend is nonzero; New and Open stay enabled
  // in every case.
  const bool p = SomeProjectOpend != 0;
  GtkWidget* menu = gtk_menu_new();
  auto documentRule = [](GtkWidget* item) {
    // Items are tied to the host's document sensitivity only when SomeProjectOpend is exactly 1.
    if (SomeProjectOpend == 1) ui_add_document_sensitive(item);
  };
  MenuItem(menu, "_New", G_CALLBACK(New_Project), true);
  MenuItem(menu, "_Open", G_CALLBACK(Open_Project), true);
  MenuItem(menu, "_Save As", G_CALLBACK(Save_Project), p);
  MenuItem(menu, "_Close", G_CALLBACK(Project_Close), p);
  Separator(menu);
  MenuItem(menu, "_Add file", G_CALLBACK(AddFile), p);
  documentRule(MenuItem(menu, "_Add all opened files", G_CALLBACK(AddAllFiles), p));
  documentRule(MenuItem(menu, "_Add current file", G_CALLBACK(AddCurrentFile), p));
  MenuItem(menu, "_Add library", G_CALLBACK(AddLib), p);
  Separator(menu);
  GtkWidget* gen = MenuItem(menu, "_Generate make file", G_CALLBACK(GenMake_Project), p);
  GtkWidget* make = MenuItem(menu, "_Make", G_CALLBACK(Make_Project), p);
  documentRule(make);
  GtkWidget* clear = MenuItem(menu, "_Make clear", G_CALLBACK(MakeClear_Project), p);
  documentRule(clear);
  // While DBGInicialized is set, generating the make file, making and cleaning are all greyed out,
  // whatever p says.
  if (DBGInicialized) {
    gtk_widget_set_sensitive(gen, FALSE);
    gtk_widget_set_sensitive(make, FALSE);
    gtk_widget_set_sensitive(clear, FALSE);
  }
  Separator(menu);
  GtkWidget* sortItem = MenuItem(menu, "_Sort by", nullptr, p);
  GtkWidget* sortMenu = gtk_menu_new();
  // The check mark is put before the sort now in use, and a tab keeps both labels aligned: with
  // SortByLinkingOrder true, "Linking order" carries the mark.
  MenuItem(sortMenu, SortByLinkingOrder ? "\tName" : "\u2714\tName", G_CALLBACK(SortByName), p);
  MenuItem(sortMenu, SortByLinkingOrder ? "\u2714\tLinking order" : "\tLinking order", G_CALLBACK(SortByLink),
           p);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(sortItem), sortMenu);
  Separator(menu);
  MenuItem(menu, "_Properties", G_CALLBACK(Project_Options), p);
  return menu;
}

}  // namespace

// ---- the tree ------------------------------------------------------------------

TFileBrouser::TFileBrouser(GeanyPlugin* p, GeanyData* d, GeanyFunctions* f)
    : plugin(p),
      data(d),
      functions(f),
      view(nullptr),
      scroller(nullptr),
      store(nullptr),
      pageNumber(0),
      nameColumn(nullptr),
      numberColumn(nullptr),
      pathColumn(nullptr),
      projectColumn(nullptr),
      refreshing(false) {}

TFileBrouser::~TFileBrouser() {
  // The global is cleared first, so handlers that check FileBrouser stop using this object while
  // it is torn down.
  if (FileBrouser == this) FileBrouser = nullptr;
  if (LastPopUp) {
    gtk_widget_destroy(LastPopUp);
    LastPopUp = nullptr;
  }
  GtkWidget* sidebar = data && data->main_widgets ? data->main_widgets->sidebar_notebook : nullptr;
  if (scroller) {
    // Removing the page destroys the scroller with the view.
    g_object_ref(scroller);
    int page = sidebar ? gtk_notebook_page_num(GTK_NOTEBOOK(sidebar), scroller) : -1;
    if (page >= 0) gtk_notebook_remove_page(GTK_NOTEBOOK(sidebar), page);
    gtk_widget_destroy(scroller);
    g_object_unref(scroller);
    scroller = nullptr;
    view = nullptr;
  }
  if (store) {
    // Set for good, so cursor-changed signals raised while the rows are cleared do not move the
    // project pointer through RenewProjPointer.
    refreshing = true;
    gtk_tree_store_clear(store);
    g_object_unref(store);
    store = nullptr;
  }
}

void TFileBrouser::Init() {
  scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  // The four column types match ColName, ColNumber, ColPath and ColProject in that order.
  store = gtk_tree_store_new(ColCount, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_STRING, G_TYPE_STRING);
  view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  struct {
    GtkTreeViewColumn** column;
    const char* title;
    int index;
  } columns[] = {{&nameColumn, "Files", ColName},
                 {&numberColumn, "List numb", ColNumber},
                 {&pathColumn, "FilesPath", ColPath},
                 {&projectColumn, "ProjPath", ColProject}};
  for (auto& c : columns) {
    *c.column = gtk_tree_view_column_new_with_attributes(c.title, gtk_cell_renderer_text_new(), "text",
                                                         c.index, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), *c.column);
  }
  // The rows are filled before the three helper columns and the headers are hidden, so only the
  // file names show.
  Refresh();
  gtk_tree_view_column_set_visible(numberColumn, FALSE);
  gtk_tree_view_column_set_visible(pathColumn, FALSE);
  gtk_tree_view_column_set_visible(projectColumn, FALSE);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);

  gtk_container_add(GTK_CONTAINER(scroller), view);
  GtkWidget* sidebar = data && data->main_widgets ? data->main_widgets->sidebar_notebook : nullptr;
  if (sidebar) {
    int page = gtk_notebook_append_page(GTK_NOTEBOOK(sidebar), scroller, gtk_label_new("Files"));
    // A failed append returns a negative page; pageNumber then stays 0.
    pageNumber = page >= 0 ? unsigned(page) : 0;
  }
  gtk_widget_show_all(scroller);
  // Signals are connected last, so filling the store above raises no cursor-changed handling.
  ConnectSignals();
}

void TFileBrouser::ConnectSignals() {
  // Keeps the class's own button-press handler, so PopUpMenu can run it first and move the cursor
  // to the clicked row before it picks a menu.
  button_press_event = GTK_WIDGET_GET_CLASS(view)->button_press_event;
  g_signal_connect(view, "button_press_event", G_CALLBACK(PopUpMenu), nullptr);
  g_signal_connect(view, "cursor-changed", G_CALLBACK(FileTreeCursorChanged), nullptr);
}

std::string TFileBrouser::GetCorName(const std::string& path) {
  // Text after the last '/' or '\\': "src\\lib/a.c" gives "a.c", a name with no separator is
  // returned whole, and a trailing separator gives "".
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void TFileBrouser::Refresh() {
  if (!store) return;
  // Each project is made current in turn below, so which project was current is noted first and
  // restored at the end.
  const bool hadCurrent = ProjIsInizialized();
  const std::string remembered = CurrentPath();
  refreshing = true;
  gtk_tree_store_clear(store);
  unsigned number = 0;
  // Projects with a null Proj are skipped and not counted, so the top rows are numbered 0, 1, 2
  // without gaps.
  for (ProjList* node = PList ? PList->First : nullptr; node; node = node->Next) {
    if (!node->Proj) continue;
    SetPointer(node->Proj);
    const std::string path = CurrentPath();
    GtkTreeIter top;
    gtk_tree_store_append(store, &top, nullptr);
    gtk_tree_store_set(store, &top, ColName, GetCorName(path).c_str(), ColNumber, number, ColPath,
                       path.c_str(), ColProject, path.c_str(), -1);
    ++number;
    unsigned position = 0;
    if (TValueList* files = ProjDefineHeadder("Files#")) {
      for (const std::string& file : *files) {
        // Empty entries are skipped and not counted: "Files#" [a.c, "", b.c] gives the child rows
        // numbers 1 and 2.
        if (file.empty()) continue;
        GtkTreeIter child;
        gtk_tree_store_append(store, &child, &top);
        gtk_tree_store_set(store, &child, ColName, GetCorName(file).c_str(), ColNumber, ++position, ColPath,
                           file.c_str(), ColProject, path.c_str(), -1);
      }
    }
    // The whole tree is expanded whenever a project has at least one file row.
    if (position > 0 && view) gtk_tree_view_expand_all(GTK_TREE_VIEW(view));
  }
  if (hadCurrent)
    SetPointerByName(remembered.c_str());
  else
    SetPointer(nullptr);
  refreshing = false;
}

void TFileBrouser::SortByName() {
  // Sorting applies at each level of the tree, so the child rows are sorted within their own
  // project.
  if (store) gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), ColName, GTK_SORT_ASCENDING);
}

void TFileBrouser::SortByLinkNumb() {
  // ColNumber gives each project's listing index for the top rows and each file's list position
  // for the child rows.
  if (store) gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), ColNumber, GTK_SORT_ASCENDING);
}

// Either output may be null. The strings come from gtk_tree_model_get as copies and are freed here
// after being copied.
bool TFileBrouser::CursorPaths(std::string* path, std::string* projectPath) {
  if (!view || !store) return false;
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(view), &cursor, nullptr);
  if (!cursor) return false;
  GtkTreeIter iter;
  bool ok = gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, cursor);
  gtk_tree_path_free(cursor);
  if (!ok) return false;
  gchar* p = nullptr;
  gchar* pp = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, ColPath, &p, ColProject, &pp, -1);
  if (path) *path = p ? p : "";
  if (projectPath) *projectPath = pp ? pp : "";
  g_free(p);
  g_free(pp);
  return true;
}

void TFileBrouser::RenewProjPointer(TProjectWindow* window) {
  // Refresh sets the project pointer itself, so cursor moves during a refill are ignored.
  if (refreshing) return;
  std::string projectPath;
  // The row's ColProject is used, so both a project row and one of its file rows select the same
  // project.
  if (!CursorPaths(nullptr, &projectPath)) return;
  CheckSlach(&projectPath);
  if (SetPointerByName(projectPath.c_str())) {
    if (window) window->RefreshLists();
  } else {
    // When no project matches the path, the pointer is left as it was and the path is shown in an
    // error box.
    ShowError(kUnrecognised + projectPath);
  }
}

// ---- tree signals -----------------------------------------------------------------

void FileTreeCursorChanged(GtkTreeView*, gpointer) {
  if (FileBrouser) FileBrouser->RenewProjPointer(ProjectWindow);
}

gboolean PopUpMenu(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (!event || !FileBrouser) return FALSE;
  // The class handler runs first so that the cursor, and through FileTreeCursorChanged the current
  // project, already follow the clicked row.
  if (button_press_event) button_press_event(view, event);
  // A press that comes while an earlier one is still being handled is swallowed.
  if (PopUpStarted) return TRUE;
  PopUpStarted = true;
  if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
    // A left double-click opens the cursor row; Open_File does nothing for a project row, since
    // that row's path is then the current project's name.
    Open_File(nullptr, nullptr);
  } else if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    bool fileRow = false;
    std::string rowPath;
    if (FileBrouser->CursorPaths(&rowPath, nullptr)) {
      if (ProjectWindow) ProjectWindow->RefreshLists();
      // The cursor change has already made the row's project current, so a project row matches
      // CurrentPath and gets the project menu; a file row gets the file menu. With no cursor row,
      // the project menu is used.
      fileRow = Slashed(rowPath) != Slashed(CurrentPath());
    }
    // The previous menu is destroyed only now, so exactly one pop-up exists at a time.
    if (LastPopUp) gtk_widget_destroy(LastPopUp);
    LastPopUp = fileRow ? BuildFileMenu() : BuildProjectMenu();
    gtk_menu_attach_to_widget(GTK_MENU(LastPopUp), view, nullptr);
    gtk_widget_show_all(LastPopUp);
    gtk_menu_popup(GTK_MENU(LastPopUp), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
  }
  PopUpStarted = false;
  // TRUE stops the emission, so the class handler already called above does not run a second time.
  return TRUE;
}

// ---- project actions -----------------------------------------------------------------

void New_Project(GtkMenuItem*, gpointer) {
  std::string chosen;
  // A save-mode chooser with overwrite confirmation. When SomeProjectOpend is 0, the project now
  // open is dropped with ProjDeInit before the new one is made.
  if (RunSaveChooser("gtk-ok", true, &chosen)) {
    bool made = true;
    if (SomeProjectOpend == 0) ProjDeInit();
    std::string error;
    // A true result from ProjInitNew is taken as failure, with its message in error.
    if (ProjInitNew(&error)) {
      ShowError(error);
      made = false;
    }
    if (made) {
      if (!ProjSave(chosen.c_str())) ShowError(kCantSave);
      // The folder keeps its trailing separator: "/work/app.prj" gives "/work/", and a bare name
      // gives "".
      size_t cut = chosen.find_last_of("/\\");
      std::string folder = cut == std::string::npos ? std::string() : chosen.substr(0, cut + 1);
      // assign(1, ...) replaces the whole "ProjectPath#" list with this single folder.
      if (TValueList* projectPath = ProjDefineHeadder("ProjectPath#")) projectPath->assign(1, folder);
      SomeProjectOpend = 1;
      CheckIfProjectIsOpened();
    }
  }
  RefreshAll();
}

void Open_Project(GtkMenuItem*, gpointer) {
  if (DialogOpened) return;
  std::string chosen;
  bool accepted = false;
  {
    DialogOpened = true;
    // A save-mode chooser without overwrite confirmation, so a project file name can be typed as
    // well as picked.
    NewDialog = NewFileChooser(ChooserParent(), GTK_FILE_CHOOSER_ACTION_SAVE, "gtk-ok", false);
    if (gtk_dialog_run(GTK_DIALOG(NewDialog)) == GTK_RESPONSE_ACCEPT) {
      RememberChooserFolder(NewDialog);
      gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(NewDialog));
      if (file) {
        chosen = file;
        accepted = true;
      }
      g_free(file);
    }
  }
  if (accepted) {
    std::string error;
    // On failure, the error is shown and any project registered under the chosen name is closed;
    // on success, the project registered under NewProjectPath is closed.
    if (ProjInitOpen(&error, chosen.c_str())) {
      ShowError(error);
      if (SetPointerByName(chosen.c_str())) ProjDeInit();
    } else if (SetPointerByName(NewProjectPath)) {
      ProjDeInit();
    }
    SomeProjectOpend = 1;
    CheckIfProjectIsOpened();
  }
  // The dialog is destroyed and DialogOpened cleared only after the project has been loaded and
  // refreshed, so no other chooser can start in between.
  gtk_widget_destroy(NewDialog);
  NewDialog = nullptr;
  RefreshAll();
  DialogOpened = false;
}

void Save_Project(GtkMenuItem*, gpointer) {
  std::string chosen;
  if (RunSaveChooser("gtk-save", true, &chosen)) {
    // Writes the current project to the chosen file; a failed save shows an error box and leaves
    // the project as it was.
    if (!ProjSave(chosen.c_str())) ShowError(kCantSave);
  }
  RefreshAll();
}

void Project_Close(GtkMenuItem*, gpointer) {
  ProjDeInit();
  // When closing leaves no project initialised, an empty one is made and SomeProjectOpend is set
  // to 0, so the project-only menu items are disabled.
  if (!ProjIsInizialized()) {
    std::string error;
    ProjInitNew(&error);
    SomeProjectOpend = 0;
    CheckIfProjectIsOpened();
  }
  RefreshAll();
}

void Project_Options(GtkMenuItem*, gpointer) {
  // Shows the options window only when it has been built; there is nothing else to do otherwise.
  if (ProjectWindow && ProjectWindow->window) gtk_widget_show_all(ProjectWindow->window);
}

void AddAllFiles(GtkMenuItem*, gpointer) {
  if (!ProjectWindow || !geany_data || !geany_data->documents_array) return;
  // Names first: saving may not change the document list, but a copy keeps
  // the walk independent of it.
  std::vector<std::string> names;
  GPtrArray* docs = geany_data->documents_array;
  // Only valid documents that have a file name are taken, in the order of the host's documents
  // array.
  for (guint i = 0; i < docs->len; ++i) {
    GeanyDocument* doc = static_cast<GeanyDocument*>(g_ptr_array_index(docs, i));
    if (doc && doc->is_valid && doc->file_name) names.push_back(doc->file_name);
  }
  bool reported = false;
  for (const std::string& name : names) {
    // Each name is moved to the end of the list, so a file already in the project moves behind the
    // ones added before it.
    PutFileLast(name);
    ProjectWindow->fRefresh();
    // One failure is reported once, not once per document.
    if (!ProjectWindow->fDump(!reported)) reported = true;
  }
}

void AddCurrentFile(GtkMenuItem*, gpointer) {
  if (!ProjectWindow) return;
  GeanyDocument* doc = document_get_current();
  if (!doc || !doc->file_name) return;
  // The file is moved to the end of the current project's "Files#" list and the options window is
  // refreshed before fDump.
  PutFileLast(doc->file_name);
  ProjectWindow->fRefresh();
  ProjectWindow->fDump();
}

void AddFile(GtkMenuItem*, gpointer) {
  if (!ProjectWindow) return;
  // The file chooser adds rows to the options window's files list, and fDump is then called.
  TProjectWindow::fButton_AddFile(ProjectWindow->filesList.store, ProjectWindow->filesList.view);
  ProjectWindow->fDump();
}

void AddLib(GtkMenuItem*, gpointer) {
  if (!ProjectWindow) return;
  // The same as AddFile, but with the options window's libraries list.
  TProjectWindow::fButton_AddFile(ProjectWindow->libsList.store, ProjectWindow->libsList.view);
  ProjectWindow->fDump();
}

void SortByName(GtkMenuItem*, gpointer) {
  // The store is resorted only when the sort actually changes; the flag is updated in every case.
  if (SortByLinkingOrder && FileBrouser) FileBrouser->SortByName();
  SortByLinkingOrder = false;
}

void SortByLink(GtkMenuItem*, gpointer) {
  if (!SortByLinkingOrder && FileBrouser) FileBrouser->SortByLinkNumb();
  SortByLinkingOrder = true;
}

void Open_File(GtkMenuItem*, gpointer) {
  if (!FileBrouser) return;
  std::string path;
  if (!FileBrouser->CursorPaths(&path, nullptr)) return;
  // A project row's path equals the current project's name, so project rows open nothing.
  if (path == CurrentPath()) return;
  // FALSE opens the file for writing; the null file type and encoding are left to the host to
  // choose.
  document_open_file(path.c_str(), FALSE, nullptr, nullptr);
}

void Remove_File(GtkMenuItem*, gpointer) {
  if (!FileBrouser || !ProjectWindow) return;
  std::string path;
  if (!FileBrouser->CursorPaths(&path, nullptr)) return;
  // The current project is remembered before fRefresh and set again by name before fDump, so fDump
  // acts on the project the file was removed from.
  const std::string remembered = CurrentPath();
  if (TValueList* files = ProjDefineHeadder("Files#"))
    for (auto it = files->begin(); it != files->end();) it = *it == path ? files->erase(it) : it + 1;
  ProjectWindow->fRefresh();
  SetPointerByName(remembered.c_str());
  ProjectWindow->fDump();
}
