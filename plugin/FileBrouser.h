// Project file tree in the sidebar and the project menu actions. Do-nothing
// definitions live in plugin/Stubs.cpp until the file tree's code replaces
// them (it takes this header over).
#pragma once

#include "host/geanyplugin.h"

class TFileBrouser {
public:
    TFileBrouser();
    ~TFileBrouser();
    // Builds the sidebar page and connects the signals; plugin_init stores
    // plugin, data and functions first.
    void Init();
    // Redraws the tree from the open-project list.
    void Refresh();

    GeanyPlugin* plugin = nullptr;
    GeanyData* data = nullptr;
    GeanyFunctions* functions = nullptr;
    GtkWidget* view = nullptr;   // the tree view; column 2 holds a row's file path
    unsigned pageNumber = 0;     // the page's number in the sidebar notebook
};

// "activate" handlers of the Project-menu items.
void New_Project(GtkMenuItem* item, gpointer data);
void Open_Project(GtkMenuItem* item, gpointer data);
void Save_Project(GtkMenuItem* item, gpointer data);
void Project_Options(GtkMenuItem* item, gpointer data);
