// The project options window "ZS-Project Options": the current project's file
// lists, folder lists, libraries, tool options and its "Build" page. Its lists
// always show the current project; only OK writes them back and saves the
// project file. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

class Coifig_Window;

// One list of the window.
struct TreePointers {
  GtkWidget* view;
  GtkListStore* store;
  GtkCellRenderer* renderer;
  GtkTreeViewColumn* column;
  std::string key;  // the project key last loaded into the store

  TreePointers() : view(nullptr), store(nullptr), renderer(nullptr), column(nullptr) {}
};

// The widgets of one list pad.
struct PadWindow {
  GtkWidget* box;
  GtkWidget* listScroller;
  GtkWidget* listRow;
  GtkWidget* buttonBox;
  GtkWidget* addButton;
  GtkWidget* editButton;
  GtkWidget* removeButton;
  GtkWidget* upButton;
  GtkWidget* downButton;
};

// One page of the window with its sub-notebook.
struct SupPadWindow {
  GtkWidget* box;
  GtkWidget* book;
};

// The tool-button factory (stock id, label, tooltip).
typedef GtkWidget* (*TToolButtonFactory)(const gchar* stockId, const gchar* label, const gchar* tooltip);

class TProjectWindow {
 public:
  GtkWidget* window;
  TreePointers includeDirsList, libDirsList, filesList, libsList, asmOptionsList, linkerOptionsList,
      cOptionsList;
  SupPadWindow filesBook, libsBook, advancedBook;
  PadWindow filesPad, includeDirsPad, libDirsPad, libsPad, asmPad, linkerPad, cPad;
  Coifig_Window* buildPage;
  GtkWidget* mainBox;
  GtkWidget* filesPageBox;
  GtkWidget* libsPageBox;
  GtkWidget* buildPageBox;
  GtkWidget* advancedPageBox;
  GtkWidget* filesFrame;
  GtkWidget* includeDirsFrame;
  GtkWidget* libDirsFrame;
  GtkWidget* libsFrame;
  GtkWidget* asmFrame;
  GtkWidget* linkerFrame;
  GtkWidget* cFrame;
  GtkWidget* okButton;
  GtkWidget* cancelButton;

  // The tool-button factory that every list pad and settings page uses.
  static TToolButtonFactory ui_tool_button_new;

  explicit TProjectWindow(TToolButtonFactory factory);
  ~TProjectWindow();
  TProjectWindow(const TProjectWindow&) = delete;
  TProjectWindow& operator=(const TProjectWindow&) = delete;

  void GetList(TreePointers& list, const char* key);
  void SetList(TreePointers& list, const char* key);
  void RefreshLists();
  void fRefresh();
  void RefreshFileBar();
  // Commits the window into the current project and saves it. Answers
  // false when the project file could not be written (the user is told
  // unless reportFailure is false).
  bool fDump(bool reportFailure = true);
  TreePointers* DifineTreeByButton(GtkWidget* button);

  // List-pad operations on a pad's store and view.
  static void fButton_AddPath(GtkListStore* store, GtkWidget* view);
  static void fButton_AddFile(GtkListStore* store, GtkWidget* view);
  static void fButton_AddPar(GtkListStore* store, GtkWidget* view);
  static void fButton_EditPar(GtkListStore* store, GtkWidget* view);
  static void fButton_Rem(GtkListStore* store, GtkWidget* view);
  static void fButton_Up(GtkListStore* store, GtkWidget* view);
  static void fButton_Down(GtkListStore* store, GtkWidget* view);
  static void List_AddFile(GtkListStore* store, GSList* files);

  // Builds one list pad (scrolled view and the five buttons) into box; the
  // buttons are connected to the shared handlers with userData.
  static void BuildListPad(PadWindow& pad, GtkWidget* view, gpointer userData);

  static void Button_Ok(GtkWidget* button, gpointer unused);
  static void Button_Cancel(GtkWidget* button, gpointer unused);
  static gboolean destroy(GtkWidget* widget, GdkEvent* event, gpointer unused);

  // The operation that Add performs on a list of this window.
  enum EAddKind { AddFileKind, AddPathKind, AddParKind };
  EAddKind AddKindOf(const TreePointers* list) const;

 private:
  static void InitPointers(TreePointers& list);
  static void InitPointers(PadWindow& pad);
  static void InitPointers(SupPadWindow& page);
  static void GenerateTree(TreePointers& list, const char* title);
  static void DrawPad(GtkWidget* pageBox, SupPadWindow& page, GtkWidget* frame1, const char* title1,
                      GtkWidget* frame2, const char* title2, GtkWidget* frame3 = nullptr,
                      const char* title3 = nullptr);
  static void DrawSubPad(GtkWidget* frame, PadWindow& pad, TreePointers& list);
  static void Destroy(TreePointers& list);
  static void Destroy(PadWindow&) {}
  static void Destroy(SupPadWindow&) {}
};

// The window instance, set by its constructor.
extern TProjectWindow* Current;
// The project options window kept by the plug-in's start-up.
extern TProjectWindow* ProjectWindow;

// Fills a list store from a value list (non-empty values, in order) and writes
// a store back (each value once, at the position of its last occurrence).
#include "project/Project.h"
void FillStoreFromList(GtkListStore* store, const TValueList* values);
void WriteStoreToList(GtkListStore* store, TValueList& values);
