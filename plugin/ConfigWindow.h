// Settings pages: the tool-chain settings on the notebook pages "Compile",
// "Make" and "Load & Debug", built either as the plug-in's page in the
// host's preferences dialog (global settings) or as the "Build" page of the
// project options window (the current project's own tool chain). Also the
// list-button handlers and file-chooser globals that the project windows
// share. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

struct s_ConfigFileInformation;

class Coifig_Window {
 public:
  GtkWidget* mainBox;
  GtkWidget* useDefaultCheck;    // project form only
  GtkWidget* hideAdvancedCheck;  // global form only
  GtkWidget* compilePage;
  GtkWidget* makePage;
  GtkWidget* makeEnvCombo;
  GtkWidget* autoRewriteCheck;
  GtkWidget* loadPage;
  GtkWidget* uploadCombo;
  GtkWidget* debugTargetCombo;
  GtkWidget* generalPage;
  GtkWidget* processorCombo;
  GtkWidget* compileTypeCombo;
  GtkEntryBuffer* binUtilsBuffer;
  GtkWidget* setButton;
  GtkWidget* includesPage;
  GtkListStore* includesStore;
  GtkWidget* includesView;
  GtkWidget* includesAdd;
  GtkWidget* includesRemove;
  GtkWidget* includesEdit;
  GtkWidget* includesUp;
  GtkWidget* includesDown;
  GtkWidget* librariesPage;
  GtkListStore* librariesStore;
  GtkWidget* librariesView;
  GtkWidget* librariesAdd;
  GtkWidget* librariesRemove;
  GtkWidget* librariesEdit;
  GtkWidget* librariesUp;
  GtkWidget* librariesDown;
  bool isGlobal;
  s_ConfigFileInformation* config;

  explicit Coifig_Window(bool isGlobal);
  ~Coifig_Window();
  Coifig_Window(const Coifig_Window&) = delete;
  Coifig_Window& operator=(const Coifig_Window&) = delete;

  // Writes the widgets to the settings record (global form) and, unless the
  // default tool chain is used, to the current project's keys.
  void Apply(bool useDefaultToolChain);
  // Loads the widgets again from the settings record or the current project.
  void Refresh();
  // The "Set" action of the "Binary utilities" entry: a folder chooser.
  void Edit(GtkEntryBuffer* buffer);
  // What a button of the page acts on: the entry buffer or a list store; null otherwise.
  void* DifineWidget(GtkWidget* button);

  // True while obj is a live settings page (tells a page from other user data).
  static bool IsPage(const void* obj);

 private:
  bool widgetsGone;  // the page's widgets were destroyed with their dialog
  static void MainBoxDestroyed(GtkWidget* box, gpointer page);
  void Gen_Compile_Pad_Window(GtkWidget* page);
  void Gen_Make_Pad_Window(GtkWidget* page);
  void Gen_Load_Pad_Window(GtkWidget* page);
  void Gen_General_Compile_SubPad_Window(GtkWidget* page);
  void Gen_Includes_Compile_SubPad_Window(GtkWidget* page);
  void Gen_Libraries_Compile_SubPad_Window(GtkWidget* page);
  void SetPagesSensitive(bool useDefault);
};

// "toggled" of "Use default tool chain": the General and Load & Debug pages
// are sensitive exactly while the check is off.
void Button_Tougled(GtkToggleButton* button, gpointer page);
// Switches the plug-in page between the simple and the full interface.
void Button_Tougled_Dbg_Hide(bool hide);

// "clicked" handlers of every list-pad button and of "Set". userData is the
// settings page, or null (Add, Remove, Up, Down of the project options
// window), or the pad's Add button (Edit of the project options window).
void Button_Add(GtkWidget* button, gpointer userData);
void Button_Edit(GtkWidget* button, gpointer userData);
void Button_Rem(GtkWidget* button, gpointer userData);
void Button_Up(GtkWidget* button, gpointer userData);
void Button_Down(GtkWidget* button, gpointer userData);

// File choosers of the settings pages, the project options window and the
// file tree: at most one runs at a time, and each opens in the folder that
// the last accepted one showed.
extern bool DialogOpened;
extern GtkWidget* NewDialog;
extern std::string LastFilePath;

// Helpers of the choosers: a new chooser opening in LastFilePath (before
// the first accept, in the current project's folder), and the update of
// LastFilePath after an accept.
GtkWidget* NewFileChooser(GtkWindow* parent, GtkFileChooserAction action, const char* acceptStock,
                          bool confirmOverwrite);
// The folder of the current project's file, else its "ProjectPath#" when
// that is a folder, else the working folder.
std::string CurrentProjectFolder();
void RememberChooserFolder(GtkWidget* chooser);

// The global settings page shown in the preferences dialog, or null.
extern Coifig_Window* Curr_Config_Window;
