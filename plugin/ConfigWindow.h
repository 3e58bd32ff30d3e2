// Settings pages (global form in the preferences dialog, project form in the
// project options window). Do-nothing definitions live in plugin/Stubs.cpp
// until the settings code replaces them (it takes this header over).
#pragma once

#include <string>

#include "host/geanyplugin.h"

class Coifig_Window {
public:
    explicit Coifig_Window(bool isGlobal);
    ~Coifig_Window();
    void Apply(bool useDefaultToolChain);
    void Refresh();
    GtkWidget* mainBox = nullptr;  // the page; its owner packs it
};

// Folder that the last accepted file chooser showed; plugin_init empties it.
extern std::string LastFilePath;
