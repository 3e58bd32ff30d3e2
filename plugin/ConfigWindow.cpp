// Settings pages in their global and project forms. See ConfigWindow.h.
#include "plugin/ConfigWindow.h"

#include <set>

#include "host/geanyplugin.h"
#include "plugin/Console.h"
#include "plugin/ProjectWindow.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

namespace {

// The two processor choices, in the combo's order: index 0 stands for kProcessorQ1 and any other
// index for kProcessorQ2, both when a stored value is shown and when the combo is written back to
// config or project.
const char* const kProcessorQ1 = "ZQc7752600703";
const char* const kProcessorQ2 = "ZQc775K600704";

// Addresses of every Coifig_Window that has been constructed and not yet destroyed. Signal
// handlers receive a bare page pointer and check it here first, so a callback that arrives after
// its page is gone does nothing. As a function-local static it exists before the first page
// registers.
std::set<const void*>& LivePages() {
  static std::set<const void*> pages;
  return pages;
}

// Builds a text combo with the items in the given order and selects the first one. A new combo
// therefore shows index 0 until SetActive chooses another item.
GtkWidget* TextCombo(std::initializer_list<const char*> items) {
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const char* item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  return combo;
}

// gtk_combo_box_get_active answers -1 while no item is selected, so callers that compare with 0 or
// 1 must allow for it.
int Active(GtkWidget* combo) { return gtk_combo_box_get_active(GTK_COMBO_BOX(combo)); }
void SetActive(GtkWidget* combo, int index) { gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index); }

// A frame with a label holding a row whose right end holds widget.
GtkWidget* FrameWithRightWidget(const char* title, GtkWidget* widget) {
  GtkWidget* frame = gtk_frame_new(title);
  GtkWidget* row = gtk_hbox_new(FALSE, 1);
  // pack_end places the widget at the row's right edge; the rest of the row stays empty.
  gtk_box_pack_end(GTK_BOX(row), widget, FALSE, FALSE, 2);
  gtk_container_add(GTK_CONTAINER(frame), row);
  return frame;
}

GtkWidget* FrameFilledBy(const char* title, GtkWidget* widget) {
  // Unlike FrameWithRightWidget, the widget is the frame's only child and takes its whole width.
  GtkWidget* frame = gtk_frame_new(title);
  gtk_container_add(GTK_CONTAINER(frame), widget);
  return frame;
}

// First value of a project key, "" when there is none.
std::string FirstValue(const char* key) {
  // Both a null list and an empty one answer "". Callers compare the result with one expected
  // word, so a missing key always selects the other combo item.
  TValueList* list = ProjDefineHeadder(key);
  if (!list || list->empty()) return std::string();
  return list->front();
}

void SetSingleValue(const char* key, const std::string& value) {
  TValueList* list = ProjDefineHeadder(key);
  if (!list) return;
  // The key's list is replaced by exactly one element. When the project has no list for the key,
  // nothing is written.
  list->assign(1, value);
}

// A list view with one text column showing column 0 of store.
GtkWidget* OneColumnView(GtkListStore* store, const char* title) {
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  // The text attribute binds the renderer to column 0 of the store; NULL ends the attribute list.
  GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(title, renderer, "text", 0, NULL);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  return view;
}

}  // namespace

// A null pointer is never a page. Callbacks test with this before they cast their gpointer back to
// a page.
bool Coifig_Window::IsPage(const void* obj) { return obj && LivePages().count(obj) != 0; }

// Every widget pointer starts null, so SetPagesSensitive, DifineWidget and the destructor can test
// each one. The include and library stores and views are only created in the global form. config
// always points at the shared ConfigFileInformation.
Coifig_Window::Coifig_Window(bool global)
    : mainBox(nullptr),
      useDefaultCheck(nullptr),
      hideAdvancedCheck(nullptr),
      compilePage(nullptr),
      makePage(nullptr),
      makeEnvCombo(nullptr),
      autoRewriteCheck(nullptr),
      loadPage(nullptr),
      uploadCombo(nullptr),
      debugTargetCombo(nullptr),
      generalPage(nullptr),
      processorCombo(nullptr),
      compileTypeCombo(nullptr),
      binUtilsBuffer(nullptr),
      setButton(nullptr),
      includesPage(nullptr),
      includesStore(nullptr),
      includesView(nullptr),
      includesAdd(nullptr),
      includesRemove(nullptr),
      includesEdit(nullptr),
      includesUp(nullptr),
      includesDown(nullptr),
      librariesPage(nullptr),
      librariesStore(nullptr),
      librariesView(nullptr),
      librariesAdd(nullptr),
      librariesRemove(nullptr),
      librariesEdit(nullptr),
      librariesUp(nullptr),
      librariesDown(nullptr),
      isGlobal(global),
      config(&ConfigFileInformation),
      widgetsGone(false) {
  // The page is registered before any handler is connected, so a callback fired during
  // construction already finds it.
  LivePages().insert(this);

  mainBox = gtk_vbox_new(FALSE, 1);
  // On destroy, the handler sets widgetsGone. Apply, Refresh and Edit then return at once, and the
  // destructor no longer disconnects from a widget that is gone.
  g_signal_connect(mainBox, "destroy", G_CALLBACK(MainBoxDestroyed), this);
  GtkWidget* book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(book), GTK_POS_TOP);

  // Each page is filled before it is appended. The tab order (Compile, Make, Load & Debug) differs
  // from the order in which the pages are built.
  compilePage = gtk_vbox_new(FALSE, 1);
  Gen_Compile_Pad_Window(compilePage);
  loadPage = gtk_vbox_new(FALSE, 1);
  Gen_Load_Pad_Window(loadPage);
  makePage = gtk_vbox_new(FALSE, 1);
  Gen_Make_Pad_Window(makePage);

  gtk_notebook_append_page(GTK_NOTEBOOK(book), compilePage, gtk_label_new("Compile"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), makePage, gtk_label_new("Make"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), loadPage, gtk_label_new("Load & Debug"));
  gtk_box_pack_start(GTK_BOX(mainBox), book, TRUE, TRUE, 0);

  // The global form offers the hide-advanced check and a restore button whose handler gets no page
  // pointer. The project form offers the use-default check, which greys pages out through
  // Button_Tougled.
  if (isGlobal) {
    GtkWidget* bottom = gtk_vbox_new(FALSE, 1);
    hideAdvancedCheck = gtk_check_button_new_with_label("Hide advanced debugging interface");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hideAdvancedCheck), config->HideAdvancedDebugging);
    gtk_box_pack_start(GTK_BOX(bottom), hideAdvancedCheck, FALSE, FALSE, 0);
    GtkWidget* row = gtk_hbox_new(FALSE, 1);
    GtkWidget* restore = gtk_button_new_with_label("Restore defaults");
    g_signal_connect(restore, "clicked", G_CALLBACK(Restore_device), nullptr);
    gtk_box_pack_end(GTK_BOX(row), restore, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bottom), row, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(mainBox), bottom, FALSE, FALSE, 0);
  } else {
    GtkWidget* row = gtk_hbox_new(FALSE, 1);
    useDefaultCheck = gtk_check_button_new_with_label("Use default tool chain");
    // The check starts off here; Refresh later sets it from the project's IsDefault# value.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(useDefaultCheck), FALSE);
    g_signal_connect(useDefaultCheck, "toggled", G_CALLBACK(Button_Tougled), this);
    gtk_box_pack_end(GTK_BOX(row), useDefaultCheck, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(mainBox), row, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(mainBox);
}

void Coifig_Window::MainBoxDestroyed(GtkWidget*, gpointer page) {
  // page may point to a page that is already destroyed, so it is looked up in LivePages before it
  // is cast and written.
  if (IsPage(page)) static_cast<Coifig_Window*>(page)->widgetsGone = true;
}

Coifig_Window::~Coifig_Window() {
  // Unregistering first makes any later callback carrying this pointer ignore it. The disconnect
  // runs only while mainBox is still alive.
  LivePages().erase(this);
  if (!widgetsGone && mainBox)
    g_signal_handlers_disconnect_by_func(mainBox, (gpointer)MainBoxDestroyed, this);
  if (Curr_Config_Window == this) Curr_Config_Window = nullptr;
  // Each store is emptied and then released, which drops the reference taken by
  // gtk_list_store_new.
  if (includesStore) {
    gtk_list_store_clear(includesStore);
    g_object_unref(includesStore);
  }
  if (librariesStore) {
    gtk_list_store_clear(librariesStore);
    g_object_unref(librariesStore);
  }
}

void Coifig_Window::Gen_Compile_Pad_Window(GtkWidget* page) {
  // The project form shows only the general page. The global form adds the includes and libraries
  // pages in a nested notebook, so their stores exist only there.
  generalPage = gtk_vbox_new(FALSE, 1);
  Gen_General_Compile_SubPad_Window(generalPage);
  if (!isGlobal) {
    gtk_box_pack_start(GTK_BOX(page), generalPage, TRUE, TRUE, 0);
    return;
  }
  GtkWidget* book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(book), GTK_POS_TOP);
  includesPage = gtk_vbox_new(FALSE, 1);
  Gen_Includes_Compile_SubPad_Window(includesPage);
  librariesPage = gtk_vbox_new(FALSE, 1);
  Gen_Libraries_Compile_SubPad_Window(librariesPage);
  gtk_notebook_append_page(GTK_NOTEBOOK(book), generalPage, gtk_label_new("General"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), includesPage, gtk_label_new("Includes"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), librariesPage, gtk_label_new("Libraries"));
  gtk_box_pack_start(GTK_BOX(page), book, TRUE, TRUE, 0);
}

void Coifig_Window::Gen_General_Compile_SubPad_Window(GtkWidget* page) {
  processorCombo = TextCombo({kProcessorQ1, kProcessorQ2});
  // Any stored ProcessorType other than kProcessorQ1 selects index 1.
  SetActive(processorCombo, config->ProcessorType == kProcessorQ1 ? 0 : 1);
  gtk_widget_set_name(processorCombo, "zq_processor_type");
  gtk_box_pack_start(GTK_BOX(page), FrameWithRightWidget("Processor Type", processorCombo), FALSE, FALSE, 0);

  compileTypeCombo = TextCombo({"Realize", "Debug"});
  SetActive(compileTypeCombo, config->DebugCompile ? 1 : 0);
  gtk_widget_set_name(compileTypeCombo, "zq_compile_type");
  gtk_box_pack_start(GTK_BOX(page), FrameWithRightWidget("Compile Type", compileTypeCombo), FALSE, FALSE, 0);

  // A length of -1 makes GTK measure the text up to its terminating zero.
  binUtilsBuffer = gtk_entry_buffer_new(config->BinaryUtilitiesPath.c_str(), -1);
  GtkWidget* entry = gtk_entry_new_with_buffer(binUtilsBuffer);
  gtk_widget_set_name(entry, "zq_binary_utilities");
  g_object_unref(binUtilsBuffer);  // the entry holds it
  // ui_tool_button_new is a function pointer that may be null; without it, a stock tool button is
  // used. Button_Add gets this page, and DifineWidget maps setButton to binUtilsBuffer.
  setButton = TProjectWindow::ui_tool_button_new
                  ? TProjectWindow::ui_tool_button_new("gtk-edit", "Set", "Set")
                  : GTK_WIDGET(gtk_tool_button_new_from_stock("gtk-edit"));
  g_signal_connect(setButton, "clicked", G_CALLBACK(Button_Add), this);
  GtkWidget* row = gtk_hbox_new(FALSE, 1);
  gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), setButton, FALSE, FALSE, 0);
  GtkWidget* frame = gtk_frame_new("Binary utilities");
  GtkWidget* column = gtk_vbox_new(FALSE, 1);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), column);
  gtk_box_pack_start(GTK_BOX(page), frame, TRUE, TRUE, 0);
}

void Coifig_Window::Gen_Includes_Compile_SubPad_Window(GtkWidget* page) {
  includesStore = gtk_list_store_new(1, G_TYPE_STRING);
  includesView = OneColumnView(includesStore, "Default Include Directories");
  PadWindow pad;
  // BuildListPad fills pad with the box and its five buttons. They are kept so that DifineWidget
  // can map any of them back to includesStore.
  TProjectWindow::BuildListPad(pad, includesView, this);
  includesAdd = pad.addButton;
  includesEdit = pad.editButton;
  includesRemove = pad.removeButton;
  includesUp = pad.upButton;
  includesDown = pad.downButton;
  gtk_box_pack_start(GTK_BOX(page), pad.box, TRUE, TRUE, 0);
  FillStoreFromList(includesStore, &config->DefaultIncludeDirs);
}

void Coifig_Window::Gen_Libraries_Compile_SubPad_Window(GtkWidget* page) {
  librariesStore = gtk_list_store_new(1, G_TYPE_STRING);
  librariesView = OneColumnView(librariesStore, "Libraries linked by default");
  PadWindow pad;
  TProjectWindow::BuildListPad(pad, librariesView, this);
  librariesAdd = pad.addButton;
  librariesEdit = pad.editButton;
  librariesRemove = pad.removeButton;
  librariesUp = pad.upButton;
  librariesDown = pad.downButton;
  gtk_box_pack_start(GTK_BOX(page), pad.box, TRUE, TRUE, 0);
  FillStoreFromList(librariesStore, &config->DefaultLibs);
}

void Coifig_Window::Gen_Make_Pad_Window(GtkWidget* page) {
  // MinGW is index 0 and CygWin index 1, matching UseCygWin false and true.
  makeEnvCombo = TextCombo({"MinGW", "CygWin"});
  SetActive(makeEnvCombo, config->UseCygWin ? 1 : 0);
  gtk_widget_set_name(makeEnvCombo, "zq_make_environment");
  gtk_box_pack_start(GTK_BOX(page), FrameFilledBy("Make environment", makeEnvCombo), FALSE, FALSE, 0);
  autoRewriteCheck = gtk_check_button_new_with_label("Automatically rewrite makefile");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(autoRewriteCheck), config->AutoRewriteMakefile);
  gtk_box_pack_start(GTK_BOX(page), autoRewriteCheck, FALSE, FALSE, 0);
}

void Coifig_Window::Gen_Load_Pad_Window(GtkWidget* page) {
  uploadCombo = TextCombo({"Inner memory", "PROM"});
  SetActive(uploadCombo, config->UploadToPROM ? 1 : 0);
  gtk_widget_set_name(uploadCombo, "zq_upload_type");
  gtk_box_pack_start(GTK_BOX(page), FrameFilledBy("Upload memory type", uploadCombo), FALSE, FALSE, 0);
  // The loader path frame holds only an empty row, and no pointer to it is kept.
  gtk_box_pack_start(GTK_BOX(page), FrameFilledBy("Loader path", gtk_hbox_new(FALSE, 1)), FALSE, FALSE, 0);
  debugTargetCombo = TextCombo({"Functional model", "JTAG"});
  // Any nonzero DebugTarget shows JTAG; Apply writes a selected index back unchanged and turns a
  // negative one into 0.
  SetActive(debugTargetCombo, config->DebugTarget != 0 ? 1 : 0);
  gtk_widget_set_name(debugTargetCombo, "zq_debug_target");
  gtk_box_pack_start(GTK_BOX(page), FrameFilledBy("Debug target", debugTargetCombo), FALSE, FALSE, 0);
}

// When useDefault is true, the general and load pages are greyed out, while the make page stays
// editable. Pages that were never built are skipped.
void Coifig_Window::SetPagesSensitive(bool useDefault) {
  if (generalPage) gtk_widget_set_sensitive(generalPage, !useDefault);
  if (loadPage) gtk_widget_set_sensitive(loadPage, !useDefault);
}

void Button_Tougled(GtkToggleButton* button, gpointer page) {
  Coifig_Window* w = static_cast<Coifig_Window*>(page);
  // The page is checked through IsPage before it is used. The effect matches SetPagesSensitive,
  // with on standing for useDefault.
  if (!Coifig_Window::IsPage(w) || !button) return;
  bool on = gtk_toggle_button_get_active(button);
  if (w->generalPage) gtk_widget_set_sensitive(w->generalPage, !on);
  if (w->loadPage) gtk_widget_set_sensitive(w->loadPage, !on);
}

// The global form first copies every widget into config and applies the debugging visibility.
// Then, unless useDefaultToolChain is set, the project keys are written, but only when a project
// is initialised. Example: with Debug and JTAG selected, CompileType# becomes "DBG", DebTarget#
// becomes "JTAG" and IsDefault# becomes "FALSE".
void Coifig_Window::Apply(bool useDefaultToolChain) {
  if (widgetsGone) return;
  if (isGlobal) {
    config->HideAdvancedDebugging = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hideAdvancedCheck));
    Button_Tougled_Dbg_Hide(config->HideAdvancedDebugging);
    WriteStoreToList(librariesStore, config->DefaultLibs);
    WriteStoreToList(includesStore, config->DefaultIncludeDirs);

    config->DebugCompile = Active(compileTypeCombo) != 0;
    config->DebugTarget = Active(debugTargetCombo) > 0 ? Active(debugTargetCombo) : 0;
    config->UseCygWin = Active(makeEnvCombo) != 0;
    config->UploadToPROM = Active(uploadCombo) != 0;
    config->ProcessorType = Active(processorCombo) == 0 ? kProcessorQ1 : kProcessorQ2;
    config->AutoRewriteMakefile = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(autoRewriteCheck));
    config->BinaryUtilitiesPath = gtk_entry_buffer_get_text(binUtilsBuffer);
  }
  if (!useDefaultToolChain) {
    if (!ProjIsInizialized()) return;
    SetSingleValue("CompileType#", Active(compileTypeCombo) == 1 ? "DBG" : "REALISE");
    SetSingleValue("DebTarget#", Active(debugTargetCombo) == 1 ? "JTAG" : "FuncModel");
    SetSingleValue("UploadType#", Active(uploadCombo) == 1 ? "PROM" : "InnerMem");
    SetSingleValue("ProcessorType#", Active(processorCombo) == 0 ? kProcessorQ1 : kProcessorQ2);
    SetSingleValue("BinStr#", gtk_entry_buffer_get_text(binUtilsBuffer));
    SetSingleValue("IsDefault#", "FALSE");
  } else if (!isGlobal) {
    SetSingleValue("IsDefault#", "TRUE");
  }
}

void Coifig_Window::Refresh() {
  if (widgetsGone) return;
  // Sensitivity first follows the check's current state; the branches below then set it again.
  if (useDefaultCheck) SetPagesSensitive(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(useDefaultCheck)));
  if (isGlobal) {
    FillStoreFromList(includesStore, &config->DefaultIncludeDirs);
    FillStoreFromList(librariesStore, &config->DefaultLibs);
  }
  // Project values are shown only in the project form, with an initialised project whose first
  // IsDefault# value is exactly "FALSE". A missing key gives "", so the global config is shown
  // instead.
  bool projectSource = !isGlobal && ProjIsInizialized() && FirstValue("IsDefault#") == "FALSE";
  if (!projectSource) {
    if (useDefaultCheck) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(useDefaultCheck), TRUE);
      SetPagesSensitive(true);
    }
    SetActive(compileTypeCombo, config->DebugCompile ? 1 : 0);
    SetActive(debugTargetCombo, config->DebugTarget == 0 ? 0 : 1);
    SetActive(makeEnvCombo, config->UseCygWin ? 1 : 0);
    gtk_widget_set_name(makeEnvCombo, "zq_make_environment");
    SetActive(uploadCombo, config->UploadToPROM ? 1 : 0);
    gtk_widget_set_name(uploadCombo, "zq_upload_type");
    SetActive(processorCombo, config->ProcessorType == kProcessorQ1 ? 0 : 1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(autoRewriteCheck), config->AutoRewriteMakefile);
    gtk_entry_buffer_set_text(binUtilsBuffer, config->BinaryUtilitiesPath.c_str(), -1);
    return;
  }
  // projectSource implies the project form, so useDefaultCheck is not null here. The make
  // environment combo and the rewrite check keep whatever they showed before.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(useDefaultCheck), FALSE);
  SetPagesSensitive(false);
  SetActive(compileTypeCombo, FirstValue("CompileType#") == "DBG" ? 1 : 0);
  SetActive(debugTargetCombo, FirstValue("DebTarget#") == "JTAG" ? 1 : 0);
  SetActive(uploadCombo, FirstValue("UploadType#") == "PROM" ? 1 : 0);
  SetActive(processorCombo, FirstValue("ProcessorType#") == kProcessorQ1 ? 0 : 1);
  gtk_entry_buffer_set_text(binUtilsBuffer, FirstValue("BinStr#").c_str(), -1);
}

void Coifig_Window::Edit(GtkEntryBuffer* buffer) {
  // DialogOpened keeps a second chooser from opening while gtk_dialog_run blocks in its nested
  // loop.
  if (DialogOpened || !buffer || widgetsGone) return;
  DialogOpened = true;
  GtkWindow* parent =
      geany_data && geany_data->main_widgets ? GTK_WINDOW(geany_data->main_widgets->window) : nullptr;
  NewDialog = NewFileChooser(parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "gtk-add", false);
  if (gtk_dialog_run(GTK_DIALOG(NewDialog)) == GTK_RESPONSE_ACCEPT) {
    RememberChooserFolder(NewDialog);
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(NewDialog));
    if (chosen) {
      std::string folder = chosen;
      g_free(chosen);
      // After CheckSlach, trailing slashes are dropped but a lone "/" is kept. Example:
      // "/opt/tools//" becomes "/opt/tools".
      CheckSlach(&folder);
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      gtk_entry_buffer_set_text(buffer, folder.c_str(), -1);
    }
  }
  // The dialog is destroyed whatever the response, and both flags are reset so the next Edit can
  // open a new one.
  gtk_widget_destroy(NewDialog);
  NewDialog = nullptr;
  DialogOpened = false;
}

void* Coifig_Window::DifineWidget(GtkWidget* button) {
  // A null button returns early, so the null list buttons of a project page can never match.
  // setButton maps to the entry buffer, each list-pad button to its store, and anything else to
  // null.
  if (!button) return nullptr;
  if (button == setButton) return binUtilsBuffer;
  if (button == includesAdd || button == includesRemove || button == includesEdit || button == includesUp ||
      button == includesDown)
    return includesStore;
  if (button == librariesAdd || button == librariesRemove || button == librariesEdit ||
      button == librariesUp || button == librariesDown)
    return librariesStore;
  return nullptr;
}

// ---- simple and full debugging interface ------------------------------------

void Button_Tougled_Dbg_Hide(bool hide) {
  // These are the widgets of the full debugging interface. Any of them may be null and is then
  // skipped.
  GtkWidget* advanced[] = {CellsCombobox,           ConsoleEntery,   toolbar_start,
                           toolbar_restart,         toolbar_step_in, toolbar_step_over,
                           toolbar_step_out,        toolbar_stop,    toolbar_continue,
                           toolbar_run_to_cursor,   toolbar_jmp,     toolbar_GenerateMakeFile,
                           toolbar_ExecuteMakeClear};
  if (note_book) {
    // Hiding first switches note_book to page 1 and then hides the tabs, leaving that page in
    // view. Showing the tabs again does not change the current page.
    if (hide) gtk_notebook_set_current_page(GTK_NOTEBOOK(note_book), 1);
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(note_book), !hide);
  }
  for (GtkWidget* w : advanced) {
    if (!w) continue;
    if (hide)
      gtk_widget_hide(w);
    else
      gtk_widget_show(w);
  }
}
