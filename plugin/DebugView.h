// Debugger view and debug actions: the functions that the tool bar, the key
// bindings, the cell selector and the console call. Do-nothing definitions
// live in plugin/Stubs.cpp until the debugger view's own code replaces them.
#pragma once

#include <string>

#include "host/geanyplugin.h"

// True while a debugging session exists (a view whose Init was accepted).
// GTK main thread only.
extern bool DBGInicialized;

// Tool-bar "clicked" handlers (the widget and the user data are ignored).
void Run_DBG(GtkWidget* widget, gpointer data);
void Step_DBG(GtkWidget* widget, gpointer data);
void StepOver_DBG(GtkWidget* widget, gpointer data);
void StepOut_DBG(GtkWidget* widget, gpointer data);
void Continue_DBG(GtkWidget* widget, gpointer data);
void Run_to_Cursor_DBG(GtkWidget* widget, gpointer data);
void Jump_to_Cursor_DBG(GtkWidget* widget, gpointer data);
void Kill_DBG(GtkWidget* widget, gpointer data);
void Pause_DBG(GtkWidget* widget, gpointer data);
// "changed" handler of the cell selector.
void CellsComboboxChanged(GtkComboBox* combo, gpointer data);

// The view's part of each console pump tick (status text, button states,
// stop handling); the pump calls it while DBGInicialized is true.
void Tick_DBG();
// Hands one console line to the debugger (the view's PutCMD); the console
// calls it on Return while DBGInicialized is true.
void PutCMD_DBG(const std::string& line);
