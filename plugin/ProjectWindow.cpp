// The project options window. See ProjectWindow.h.
#include "plugin/ProjectWindow.h"

#include "host/geanyplugin.h"
#include "plugin/ConfigWindow.h"
#include "plugin/FileBrouser.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

// Set by each constructor and cleared by the destructor only while it still points at that
// instance. The static OK and Cancel handlers are connected with no user data, so this pointer is
// the only way they reach the window.
TProjectWindow* Current = nullptr;
// Overwritten by every constructor with the factory passed to it, so the last window built decides
// the factory for all of them.
TToolButtonFactory TProjectWindow::ui_tool_button_new = nullptr;

namespace {

// Shown by fDump when ProjSave fails and reportFailure is true.
const char* const kCantSave = "Can`t save project to file.";

// The frame's own label is empty because DrawPad puts the title on the notebook tab instead.
GtkWidget* EmptyFrame() {
  GtkWidget* frame = gtk_frame_new("");
  return frame;
}

}  // namespace

// Only the widget pointers are reset; key is left as it is too.
void TProjectWindow::InitPointers(TreePointers& list) {
  list.view = nullptr;
  list.renderer = nullptr;
  list.column = nullptr;
  // The store is kept: it belongs to the record from its first load on.
}

void TProjectWindow::InitPointers(PadWindow& pad) {
  pad.box = pad.listScroller = pad.listRow = pad.buttonBox = nullptr;
  pad.addButton = pad.editButton = pad.removeButton = pad.upButton = pad.downButton = nullptr;
}

void TProjectWindow::InitPointers(SupPadWindow& page) { page.box = page.book = nullptr; }

TProjectWindow::TProjectWindow(TToolButtonFactory factory)
    : window(nullptr),
      buildPage(nullptr),
      mainBox(nullptr),
      filesPageBox(nullptr),
      libsPageBox(nullptr),
      buildPageBox(nullptr),
      advancedPageBox(nullptr),
      filesFrame(nullptr),
      includeDirsFrame(nullptr),
      libDirsFrame(nullptr),
      libsFrame(nullptr),
      asmFrame(nullptr),
      linkerFrame(nullptr),
      cFrame(nullptr),
      okButton(nullptr),
      cancelButton(nullptr) {
  Current = this;
  ui_tool_button_new = factory;
  // Makes sure a project exists before the lists load. The error text from ProjInitNew is dropped.
  if (!ProjIsInizialized()) {
    std::string error;
    ProjInitNew(&error);
  }

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  // Kept above the main window by the window manager, also after a click
  // outside it.
  if (geany_data && geany_data->main_widgets && geany_data->main_widgets->window)
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(geany_data->main_widgets->window));
  gtk_window_set_title(GTK_WINDOW(window), "ZS-Project Options");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 150);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The close box only hides the window, because destroy returns TRUE. The widgets and any unsaved
  // list edits survive until the next show.
  g_signal_connect(window, "delete_event", G_CALLBACK(destroy), nullptr);

  mainBox = gtk_vbox_new(FALSE, 0);
  GtkWidget* book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(book), GTK_POS_LEFT);
  gtk_box_pack_start(GTK_BOX(mainBox), book, TRUE, TRUE, 0);

  GtkWidget* row = gtk_hbox_new(FALSE, 10);
  GtkWidget* buttons = gtk_hbutton_box_new();
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 10);
  gtk_container_set_border_width(GTK_CONTAINER(buttons), 10);
  cancelButton = gtk_button_new_with_label("Cancel");
  okButton = gtk_button_new_with_label("OK");
  gtk_container_add(GTK_CONTAINER(buttons), cancelButton);
  gtk_container_add(GTK_CONTAINER(buttons), okButton);
  g_signal_connect(okButton, "clicked", G_CALLBACK(Button_Ok), nullptr);
  g_signal_connect(cancelButton, "clicked", G_CALLBACK(Button_Cancel), nullptr);
  gtk_box_pack_end(GTK_BOX(row), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(mainBox), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), mainBox);

  filesPageBox = gtk_vbox_new(FALSE, 0);
  libsPageBox = gtk_vbox_new(FALSE, 0);
  advancedPageBox = gtk_vbox_new(FALSE, 0);
  // The Build page is a Coifig_Window built with false, and its mainBox becomes the third tab. The
  // destructor deletes it.
  buildPage = new Coifig_Window(false);
  buildPageBox = buildPage->mainBox;
  gtk_notebook_append_page(GTK_NOTEBOOK(book), filesPageBox, gtk_label_new("Files"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), libsPageBox, gtk_label_new("Libs"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), buildPageBox, gtk_label_new("Build"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), advancedPageBox, gtk_label_new("Advanced"));

  filesFrame = EmptyFrame();
  includeDirsFrame = EmptyFrame();
  libsFrame = EmptyFrame();
  libDirsFrame = EmptyFrame();
  asmFrame = EmptyFrame();
  cFrame = EmptyFrame();
  linkerFrame = EmptyFrame();

  TreePointers* lists[] = {&includeDirsList, &libDirsList,       &filesList,   &libsList,
                           &asmOptionsList,  &linkerOptionsList, &cOptionsList};
  for (TreePointers* l : lists) InitPointers(*l);
  PadWindow* pads[] = {&filesPad, &includeDirsPad, &libDirsPad, &libsPad, &asmPad, &linkerPad, &cPad};
  for (PadWindow* p : pads) InitPointers(*p);
  InitPointers(filesBook);
  InitPointers(libsBook);
  InitPointers(advancedBook);

  // This must run before GenerateTree. The stores start out null and are created by GetList, which
  // fRefresh reaches through RefreshLists, and each tree view is built on its store.
  fRefresh();

  GenerateTree(filesList, "Files");
  GenerateTree(includeDirsList, "Include directories");
  GenerateTree(libsList, "Libraries");
  GenerateTree(libDirsList, "Library directories");
  GenerateTree(asmOptionsList, "Assembler options:");
  GenerateTree(cOptionsList, "C compiler options:");
  GenerateTree(linkerOptionsList, "Linker options:");

  DrawSubPad(filesFrame, filesPad, filesList);
  DrawSubPad(includeDirsFrame, includeDirsPad, includeDirsList);
  DrawSubPad(libsFrame, libsPad, libsList);
  DrawSubPad(libDirsFrame, libDirsPad, libDirsList);
  DrawSubPad(asmFrame, asmPad, asmOptionsList);
  DrawSubPad(cFrame, cPad, cOptionsList);
  DrawSubPad(linkerFrame, linkerPad, linkerOptionsList);

  DrawPad(filesPageBox, filesBook, filesFrame, "Files", includeDirsFrame, "Include directories");
  DrawPad(libsPageBox, libsBook, libsFrame, "Libraries", libDirsFrame, "Library directories");
  DrawPad(advancedPageBox, advancedBook, asmFrame, "Asembler", cFrame, "C compiler", linkerFrame, "Linker");

  gtk_widget_show_all(mainBox);
  // This runs after gtk_widget_show_all, so show_all cannot undo whatever it changes.
  Button_Tougled_Dbg_Hide(ConfigFileInformation.HideAdvancedDebugging);
}

// The window goes first, and its destruction takes the child widgets with it. The stores are
// released afterwards.
TProjectWindow::~TProjectWindow() {
  if (window) {
    g_signal_handlers_disconnect_by_func(window, (gpointer)destroy, nullptr);
    gtk_widget_destroy(window);
    window = nullptr;
  }
  TreePointers* lists[] = {&includeDirsList, &libDirsList,       &filesList,   &libsList,
                           &asmOptionsList,  &linkerOptionsList, &cOptionsList};
  for (TreePointers* l : lists) Destroy(*l);
  delete buildPage;
  buildPage = nullptr;
  // The globals are cleared only if they still name this instance, so a newer window keeps its
  // registration.
  if (Current == this) Current = nullptr;
  if (ProjectWindow == this) ProjectWindow = nullptr;
}

// Drops the window's own reference to the store and nulls it, so a second call does nothing.
void TProjectWindow::Destroy(TreePointers& list) {
  if (!list.store) return;
  gtk_list_store_clear(list.store);
  g_object_unref(list.store);
  list.store = nullptr;
}

// Builds one text column bound to store column 0. list.store must already exist, or the view gets
// a null model.
void TProjectWindow::GenerateTree(TreePointers& list, const char* title) {
  list.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(list.store));
  list.renderer = gtk_cell_renderer_text_new();
  list.column = gtk_tree_view_column_new_with_attributes(title, list.renderer, "text", 0, NULL);
  gtk_tree_view_append_column(GTK_TREE_VIEW(list.view), list.column);
}

// The pad is built with null user data. A button is later mapped back to its list by
// DifineTreeByButton.
void TProjectWindow::DrawSubPad(GtkWidget* frame, PadWindow& pad, TreePointers& list) {
  BuildListPad(pad, list.view, nullptr);
  gtk_container_add(GTK_CONTAINER(frame), pad.box);
}

// A null frame is skipped. The Files and Libs pages pass two frames and leave frame3 as nullptr,
// so they get two tabs; Advanced passes three.
void TProjectWindow::DrawPad(GtkWidget* pageBox, SupPadWindow& page, GtkWidget* frame1, const char* title1,
                             GtkWidget* frame2, const char* title2, GtkWidget* frame3, const char* title3) {
  page.box = gtk_vbox_new(FALSE, 0);
  page.book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(page.book), GTK_POS_TOP);
  if (frame1) gtk_notebook_append_page(GTK_NOTEBOOK(page.book), frame1, gtk_label_new(title1));
  if (frame2) gtk_notebook_append_page(GTK_NOTEBOOK(page.book), frame2, gtk_label_new(title2));
  if (frame3) gtk_notebook_append_page(GTK_NOTEBOOK(page.book), frame3, gtk_label_new(title3));
  gtk_box_pack_start(GTK_BOX(page.box), page.book, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(pageBox), page.box, TRUE, TRUE, 0);
}

// The store is created on the first call, with one string column, and reused afterwards. It is
// always cleared, so while no project is initialised the list shows empty. The key is recorded
// even then.
void TProjectWindow::GetList(TreePointers& list, const char* key) {
  if (!list.store) list.store = gtk_list_store_new(1, G_TYPE_STRING);
  gtk_list_store_clear(list.store);
  if (ProjIsInizialized()) FillStoreFromList(list.store, ProjDefineHeadder(key));
  list.key = key;
}

// Does nothing when there is no store, no initialised project, or no value list for the key.
// Otherwise the project's list is rewritten from the store. For example, the rows a, b, a become
// b, a.
void TProjectWindow::SetList(TreePointers& list, const char* key) {
  if (!list.store || !ProjIsInizialized()) return;
  TValueList* values = ProjDefineHeadder(key);
  if (!values) return;
  WriteStoreToList(list.store, *values);
}

// Each list is paired with the same key that fDump passes to SetList. A key changed in one place
// must change in the other.
void TProjectWindow::RefreshLists() {
  GetList(asmOptionsList, "AsemblerOptions#");
  GetList(cOptionsList, "C89Options#");
  GetList(filesList, "Files#");
  GetList(includeDirsList, "IncludeDir#");
  GetList(libDirsList, "LibDir#");
  GetList(libsList, "Libs#");
  GetList(linkerOptionsList, "LinkerOptions#");
  if (buildPage) buildPage->Refresh();
}

void TProjectWindow::RefreshFileBar() {
  if (FileBrouser) FileBrouser->Refresh();
}

void TProjectWindow::fRefresh() {
  RefreshLists();
  RefreshFileBar();
}

// Saved stays true when no project is initialised or the project is unnamed. It is false only when
// ProjSave fails.
bool TProjectWindow::fDump(bool reportFailure) {
  bool saved = true;
  if (ProjIsInizialized()) {
    SetList(asmOptionsList, "AsemblerOptions#");
    SetList(cOptionsList, "C89Options#");
    SetList(filesList, "Files#");
    SetList(includeDirsList, "IncludeDir#");
    SetList(libDirsList, "LibDir#");
    SetList(libsList, "Libs#");
    SetList(linkerOptionsList, "LinkerOptions#");
    if (buildPage && buildPage->useDefaultCheck)
      buildPage->Apply(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buildPage->useDefaultCheck)));
    // The unnamed project has no file to write; its edits stay in memory.
    std::string* name = GetName();
    // A null name counts as named, so a save is tried.
    bool unnamed = name && *name == NewProjectPath;
    if (!unnamed && !ProjSave(nullptr)) {
      // The edits stay in the open project and the old file stays as it
      // was; the user must know the file is behind.
      saved = false;
      if (reportFailure) dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", kCantSave);
    }
  }
  // Reloads every list from the project after the commit. The view then shows what the project now
  // holds, for example with duplicates already collapsed by WriteStoreToList.
  fRefresh();
  return saved;
}

// Only the add, remove, up and down buttons of each pad are compared. Any other widget, each edit
// button included, gives nullptr.
TreePointers* TProjectWindow::DifineTreeByButton(GtkWidget* button) {
  if (!button) return nullptr;
  struct {
    PadWindow* pad;
    TreePointers* list;
  } pairs[] = {{&filesPad, &filesList}, {&includeDirsPad, &includeDirsList}, {&libDirsPad, &libDirsList},
               {&libsPad, &libsList},   {&asmPad, &asmOptionsList},          {&linkerPad, &linkerOptionsList},
               {&cPad, &cOptionsList}};
  for (auto& p : pairs) {
    PadWindow& pad = *p.pad;
    if (button == pad.addButton || button == pad.removeButton || button == pad.upButton ||
        button == pad.downButton)
      return p.list;
  }
  return nullptr;
}

// The file and library lists add files, and the two directory lists add paths. The three
// tool-option lists fall through to AddParKind.
TProjectWindow::EAddKind TProjectWindow::AddKindOf(const TreePointers* list) const {
  if (list == &filesList || list == &libsList) return AddFileKind;
  if (list == &includeDirsList || list == &libDirsList) return AddPathKind;
  return AddParKind;
}

// The window is hidden whatever fDump returns. A failed save has already been reported by its
// message box.
void TProjectWindow::Button_Ok(GtkWidget*, gpointer) {
  if (!Current) return;
  Current->fDump();
  gtk_widget_hide(Current->window);
}

// Reloads the stores from the project, which throws away the edits made since the last OK, and
// then hides the window.
void TProjectWindow::Button_Cancel(GtkWidget*, gpointer) {
  if (!Current) return;
  Current->fRefresh();
  gtk_widget_hide(Current->window);
}

// Returning TRUE stops the default delete handling, so the window is hidden, not destroyed.
gboolean TProjectWindow::destroy(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;
}
