// Watch table: the list of watch rows on the "Watches" page. Do-nothing
// definitions live in plugin/Stubs.cpp until the watch table's own code
// replaces them (it takes this header over).
#pragma once

#include "host/geanyplugin.h"

struct TableRecord;

class TFealdsList {
public:
    explicit TFealdsList(GeanyFunctions* functions);
    ~TFealdsList();
    // Adds a new empty row at the bottom of table and answers it.
    TableRecord* InitNewItem(GtkWidget* table);
};

// Makes the list and its GTK table known to the row handlers.
void InitGlobalVeraebals(TFealdsList* list, GtkWidget* table);
