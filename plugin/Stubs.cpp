// Placeholders for the parts of the shell that are built elsewhere, so that
// the plug-in loads and runs before they land. Each block goes away when its
// owner's code arrives (the owner takes the header named beside the block).

#include <string>

#include "plugin/ConfigWindow.h"
#include "plugin/DebugView.h"
#include "plugin/FileBrouser.h"
#include "plugin/ProjectWindow.h"
#include "plugin/WatchTable.h"

// ---- Debugger view, debug actions and watch table -------------------------
// (plugin/DebugView.h, plugin/WatchTable.h)

bool DBGInicialized = false;

void Run_DBG(GtkWidget*, gpointer) {}
void Step_DBG(GtkWidget*, gpointer) {}
void StepOver_DBG(GtkWidget*, gpointer) {}
void StepOut_DBG(GtkWidget*, gpointer) {}
void Continue_DBG(GtkWidget*, gpointer) {}
void Run_to_Cursor_DBG(GtkWidget*, gpointer) {}
void Jump_to_Cursor_DBG(GtkWidget*, gpointer) {}
void Kill_DBG(GtkWidget*, gpointer) {}
void Pause_DBG(GtkWidget*, gpointer) {}
void CellsComboboxChanged(GtkComboBox*, gpointer) {}
void Tick_DBG() {}
void PutCMD_DBG(const std::string&) {}

TFealdsList::TFealdsList(GeanyFunctions*) {}
TFealdsList::~TFealdsList() {}
TableRecord* TFealdsList::InitNewItem(GtkWidget*) { return nullptr; }
void InitGlobalVeraebals(TFealdsList*, GtkWidget*) {}

// ---- Settings pages, project options window, project file tree -----------
// (plugin/ConfigWindow.h, plugin/ProjectWindow.h, plugin/FileBrouser.h)

std::string LastFilePath;

Coifig_Window::Coifig_Window(bool) { mainBox = gtk_vbox_new(FALSE, 1); }
Coifig_Window::~Coifig_Window() {}
void Coifig_Window::Apply(bool) {}
void Coifig_Window::Refresh() {}

TProjectWindow::TProjectWindow(TToolButtonFactory) {}
TProjectWindow::~TProjectWindow() {}

TFileBrouser::TFileBrouser() {}
TFileBrouser::~TFileBrouser() {}
void TFileBrouser::Init() {}
void TFileBrouser::Refresh() {}

void New_Project(GtkMenuItem*, gpointer) {}
void Open_Project(GtkMenuItem*, gpointer) {}
void Save_Project(GtkMenuItem*, gpointer) {}
void Project_Options(GtkMenuItem*, gpointer) {}
