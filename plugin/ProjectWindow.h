// Project options window. Do-nothing definitions live in plugin/Stubs.cpp
// until the project window's code replaces them (it takes this header over).
#pragma once

#include "host/geanyplugin.h"

// Tool-button factory: stock id, label, tooltip (each may be null).
typedef GtkWidget* (*TToolButtonFactory)(const gchar* stockId, const gchar* label, const gchar* tooltip);

class TProjectWindow {
public:
    // Builds the window hidden.
    explicit TProjectWindow(TToolButtonFactory factory);
    ~TProjectWindow();
};
