// The plug-in as the host sees it: entry points, the page with its tool bar
// and notebook, the key group, the Project-menu items, and the rule that
// makes the project-dependent controls sensitive. GTK main thread only.
#pragma once

#include <streambuf>
#include <string>

#include "host/geanyplugin.h"

class Coifig_Window;
class TProjectWindow;
class TFileBrouser;
class TFealdsList;

// Key group "ZQ_DBG" and the index of the plug-in's page in the host's
// message-window notebook.
extern GeanyKeyGroup* GeanyDBGKeyGroup;
extern gint PageNumber;

// The page's tool bar and its buttons.
extern GtkWidget* tool_bar;
extern GtkWidget* toolbar_GenerateMakeFile;
extern GtkWidget* toolbar_ExecuteMakeClear;
extern GtkWidget* toolbar_ExecuteMake;
extern GtkWidget* toolbar_Upload;
extern GtkWidget* toolbar_start;  // Run
extern GtkWidget* toolbar_step_in;
extern GtkWidget* toolbar_step_over;
extern GtkWidget* toolbar_step_out;
extern GtkWidget* toolbar_continue;
extern GtkWidget* toolbar_run_to_cursor;
extern GtkWidget* toolbar_jmp;      // Jump to cursor
extern GtkWidget* toolbar_restart;  // Stop
extern GtkWidget* toolbar_stop;     // Pause
extern GtkWidget* Separator;

// Cell selector, the page's notebook (0 "Watches", 1 "Console") and the page.
extern GtkWidget* CellsCombobox;
extern GtkWidget* note_book;
extern GtkWidget* mainvbox;

// The plug-in's items in the host's Project menu.
extern GtkWidget* main_menu_New;
extern GtkWidget* main_menu_Open;
extern GtkWidget* main_menu_SaveAs;
extern GtkWidget* main_menu_Properties;
extern GtkWidget* Separator0;

// Non-zero while the user has a project open (not only the unnamed one).
extern int SomeProjectOpend;
// The settings page shown in the host's preferences dialog, or null.
extern Coifig_Window* Curr_Config_Window;
// Created by plugin_init, deleted by plugin_cleanup.
extern TFileBrouser* FileBrouser;
extern TProjectWindow* ProjectWindow;
extern TFealdsList* FList;
extern GtkWidget* table;  // the watch rows' GTK table

// The standard output stream's own buffer while the stream writes into the
// console capture.
extern std::streambuf* x;
// Error-message function of the command runner (MES).
extern void (*mMSG)(const char*);

// Shows text in the host's error message box (the text is data, not a format).
void MES(const char* text);
// A tool button with an optional stock id, label and tooltip; the label loses
// its underscores and is the tooltip unless one is given.
GtkWidget* ui_tool_button_new(const gchar* stock_id, const gchar* label, const gchar* tooltip);

// Applies the sensitivity rule: with a project open, the project-dependent
// controls are sensitive (Generate makefile, Make clean, Make, Upload, Run to
// cursor and Jump to cursor only while a document is open as well); without
// one they are not. Stop and Pause are left alone.
void CheckIfProjectIsOpened();
// Sets a project-dependent tool button on or off as the debugger wants it;
// it shows sensitive only when the rule above allows it too. Buttons outside
// the rule (Stop, Pause) are set directly.
void SetToolSensitive(GtkWidget* button, bool on);

// "Restore defaults" of the global settings page.
void Restore_device(GtkWidget* widget, gpointer data);
// Response handler of the preferences dialog.
void plugin_configure_apply(GtkDialog* dialog, gint response, gpointer data);
// Brings the plug-in's page to the front of the message-window notebook.
void KeyGroopCallback(guint key_id);
