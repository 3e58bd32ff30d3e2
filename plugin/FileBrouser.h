// The project file tree: the sidebar page "Files" with every open project
// and its source files, whose cursor chooses the current project, and the
// project actions of its pop-up menus and of the host's Project menu.
// GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host/geanyplugin.h"

class TProjectWindow;

class TFileBrouser {
 public:
  GeanyPlugin* plugin;
  GeanyData* data;
  GeanyFunctions* functions;
  GtkWidget* view;
  GtkWidget* scroller;
  GtkTreeStore* store;
  unsigned pageNumber;
  GtkTreeViewColumn* nameColumn;
  GtkTreeViewColumn* numberColumn;
  GtkTreeViewColumn* pathColumn;
  GtkTreeViewColumn* projectColumn;

  // plugin_init stores plugin, data and functions before Init.
  explicit TFileBrouser(GeanyPlugin* plugin = nullptr, GeanyData* data = nullptr,
                        GeanyFunctions* functions = nullptr);
  ~TFileBrouser();
  TFileBrouser(const TFileBrouser&) = delete;
  TFileBrouser& operator=(const TFileBrouser&) = delete;

  void Init();
  void Refresh();
  void SortByName();
  void SortByLinkNumb();
  static std::string GetCorName(const std::string& path);
  void RenewProjPointer(TProjectWindow* window);
  void ConnectSignals();

  // Column 2 (the row's path) and column 3 (its project's path) of the
  // cursor row; false when the tree has no cursor row.
  bool CursorPaths(std::string* path, std::string* projectPath);

 private:
  bool refreshing;  // the store is being refilled: cursor moves are not the user's
};

// The tree object (kept by the plug-in's start-up).
extern TFileBrouser* FileBrouser;
extern bool SortByLinkingOrder;

// Actions of the menus and the tree (arguments ignored).
void New_Project(GtkMenuItem* item, gpointer userData);
void Open_Project(GtkMenuItem* item, gpointer userData);
void Save_Project(GtkMenuItem* item, gpointer userData);
void Project_Options(GtkMenuItem* item, gpointer userData);
void Project_Close(GtkMenuItem* item, gpointer userData);
void AddFile(GtkMenuItem* item, gpointer userData);
void AddAllFiles(GtkMenuItem* item, gpointer userData);
void AddCurrentFile(GtkMenuItem* item, gpointer userData);
void AddLib(GtkMenuItem* item, gpointer userData);
void SortByName(GtkMenuItem* item, gpointer userData);
void SortByLink(GtkMenuItem* item, gpointer userData);
void Open_File(GtkMenuItem* item, gpointer userData);
void Remove_File(GtkMenuItem* item, gpointer userData);
void FileTreeCursorChanged(GtkTreeView* view, gpointer userData);
gboolean PopUpMenu(GtkWidget* view, GdkEventButton* event, gpointer userData);
