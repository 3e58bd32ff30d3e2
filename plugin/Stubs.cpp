// Placeholders for the parts of the shell that are built elsewhere, so that
// the plug-in loads and runs before they land. Each block goes away when its
// owner's code arrives (the owner takes the header named beside the block).

#include <string>

#include "plugin/ConfigWindow.h"
#include "plugin/FileBrouser.h"
#include "plugin/ProjectWindow.h"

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
