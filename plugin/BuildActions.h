// Build and upload actions of the current project: generate the makefile,
// make clean, make (clean, then build), make one file and upload. Each
// builds its command line, saves the open documents, brings the console
// forward and hands the command to the debugger core's worker thread.
// GTK main thread only.
#pragma once

#include <string>

#include "host/geanyplugin.h"

// Command lines of the job handed to the worker; unchanged while it runs.
extern std::string glob_cmd_str;
extern std::string glob_cmd_str2;

void GenMake_Project(GtkWidget* widget, gpointer data);
// Builds the make-clean line into out; shows "Project path isn`t set." when
// the project folder is empty (the line is built all the same).
void MakeClear_Project_String(std::string* out);
void MakeClear_Project(GtkWidget* widget, gpointer data);
void Make_Project(GtkWidget* widget, gpointer data);
void Make_File(GtkWidget* widget, gpointer data);
void UploadButton(GtkWidget* widget, gpointer data);
