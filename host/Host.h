// The IDE host over GTK 2: a main window with a notebook of documents, the
// Project and Build menus, sidebar and message-window notebooks, a status
// bar with its log, dialogs, key groups and timers; and the loader that
// brings a plug-in in and out. One host per process, GTK main thread only.
#pragma once

#define ZQ_HOST_IMPLEMENTATION 1
#include "host/geanyplugin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zqhost {

// ---- Start and end ----------------------------------------------------

// Opens the display (gtk_init_check); false when there is none.
bool InitGtk(int* argc, char*** argv);

// Builds the main window (hidden until Show) and the records handed to
// plug-ins. configdir is the host's configuration folder; it is created.
// False when a window already exists.
bool CreateMainWindow(const std::string& configdir);
void ShowMainWindow();
// Unloads every plug-in still loaded, closes the documents and destroys the
// window and the records. Safe to call when nothing was created.
void DestroyMainWindow();
bool HasMainWindow();
// True once the user asked to close the main window (or chose Quit); the
// window stays until DestroyMainWindow.
bool QuitRequested();

// Host services called from a thread other than the one that created the
// window: refused (answering 0, false or null) and counted here.
int OffThreadCalls();

GeanyData* Data();
GeanyFunctions* Functions();

// ---- Plug-ins -----------------------------------------------------------

struct LoadedPlugin;

// dlopen (RTLD_NOW | RTLD_LOCAL), plugin_version_check, plugin_set_info, the
// three data pointers, plugin_init. On failure answers null, leaves nothing
// loaded and puts the reason into *error.
LoadedPlugin* LoadPlugin(const std::string& path, std::string* error);
// plugin_cleanup, removal of the plug-in's timers and key group, dlclose.
void UnloadPlugin(LoadedPlugin* plugin);
const PluginInfo* Info(const LoadedPlugin* plugin);
GeanyPlugin* Record(LoadedPlugin* plugin);
// The plug-in's configuration widget for a preferences dialog (null when the
// plug-in has no plugin_configure).
GtkWidget* Configure(LoadedPlugin* plugin, GtkDialog* dialog);
// Number of the plug-in's timers that still run.
int TimerCount(const LoadedPlugin* plugin);
// An exported symbol of the plug-in (dlsym), or null.
void* Symbol(LoadedPlugin* plugin, const char* name);
// Opens a non-modal "Plugin Preferences" dialog with the plug-in's widget and
// Cancel, Apply and OK; the host destroys it after any answer but Apply.
// Null when the plug-in has no preferences.
GtkWidget* ShowPreferences(LoadedPlugin* plugin);

// ---- Documents --------------------------------------------------------

// Same as document_open_file: opens the file (or shows it when already
// open); null when it cannot be read.
GeanyDocument* OpenDocument(const std::string& path);
// Closes the document's tab; its slot stays with is_valid cleared.
bool CloseDocument(GeanyDocument* doc);
int OpenDocumentCount();
std::string DocumentText(GeanyDocument* doc);
void SetDocumentText(GeanyDocument* doc, const std::string& text);
void SetCurrentLine(GeanyDocument* doc, int line);

// ---- Markers ------------------------------------------------------------

// Bit set of the markers on a 0-based line (bit n: marker n).
uint32_t MarkerMask(ScintillaObject* sci, int line);
struct MarkerStyle {
  int symbol = SC_MARK_CIRCLE;
  uint32_t fore = 0;  // 0xBBGGRR
  uint32_t back = 0xFFFFFF;
  int alpha = 256;  // 256: opaque
};
MarkerStyle GetMarkerStyle(ScintillaObject* sci, int marker);

// ---- Status bar and log ----------------------------------------------------

std::string StatusbarText();
// Lines of the status log, oldest first, without their time stamps.
std::vector<std::string> StatusLog();
bool ProgressBarActive();
std::string ProgressBarText();

// ---- Dialogs --------------------------------------------------------------

enum class DialogKind { MessageBox, Question, Input };

struct DialogRequest {
  DialogKind kind = DialogKind::MessageBox;
  GtkMessageType type = GTK_MESSAGE_INFO;  // message boxes only
  std::string title;                       // input only
  std::string text;                        // message, question or input label
  std::string default_text;                // input only
};

struct DialogAnswer {
  bool yes = false;  // question: yes; input: OK (false: cancel)
  std::string text;  // input: the entered text
};

// While a handler is set, dialogs never show: the handler answers them at
// once. Without one, modal GTK dialogs run.
using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;
void SetDialogHandler(DialogHandler handler);
// Ends a modal dialog that is running (as if cancelled). False when none.
bool CancelRunningDialog();

// ---- Key bindings ---------------------------------------------------------

// Runs a binding of a key group as if its key was pressed; false when the
// group or the binding is unknown.
bool ActivateKeyBinding(const std::string& group, unsigned id);
// Names of a group's bindings by id (empty where none is set).
std::vector<std::string> KeyBindingNames(const std::string& group);
bool HasKeyGroup(const std::string& group);

// ---- Widgets ----------------------------------------------------------------

// Depth-first search from root (the main window when null) through
// containers, menu items' submenus and notebook pages.
GtkWidget* FindWidgetByName(GtkWidget* root, const std::string& name);
// A button, tool button or menu item whose label (without the mnemonic
// underscores, and without trailing blanks) is label; with exact, the label
// as written.
GtkWidget* FindWidgetByLabel(GtkWidget* root, const std::string& label, bool exact = false);
// The label text of a button, tool button or menu item ("" for others).
std::string WidgetLabel(GtkWidget* widget);
// Text of a text view.
std::string TextViewText(GtkWidget* text_view);

}  // namespace zqhost
