// Watch table: the first page ("Watches") of the plug-in's notebook. Each row
// holds an address or expression, the value the debugger prints for it in the
// row's format, a set button and the format selector. The debugger view
// re-reads every row after each stop. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include "host/geanyplugin.h"

// One row of the table. The record belongs to the list, its widgets to the
// GTK table.
struct TableRecord {
  GtkWidget* AddressEntry = nullptr;
  GtkWidget* ValueEntry = nullptr;
  GtkWidget* SetButton = nullptr;
  GtkWidget* FormatCombo = nullptr;
  GtkEntryBuffer* AddressBuffer = nullptr;
  GtkEntryBuffer* ValueBuffer = nullptr;
  bool IsLast = false;             // the empty row at the bottom
  TableRecord* NextRow = nullptr;  // the next older row
};

// The list of rows, newest first.
class TFealdsList {
 public:
  bool Updating = false;        // rows are being refreshed or set
  TableRecord* Head = nullptr;  // the newest row
  GeanyFunctions* Functions = nullptr;

  explicit TFealdsList(GeanyFunctions* functions = nullptr);
  // Frees every row record; the widgets belong to the table.
  ~TFealdsList();
  TFealdsList(const TFealdsList&) = delete;
  TFealdsList& operator=(const TFealdsList&) = delete;

  // Builds a new empty row, makes it Head and attaches it at the bottom of table.
  TableRecord* InitNewItem(GtkWidget* table);
  // Takes row out of the list, destroys its widgets, frees it and shrinks
  // the table. Nothing happens when row is not in the list.
  void RemoveItem(TableRecord* row, GtkWidget* table);

  // Prints one row's value in its own format.
  void PrintRow(TableRecord* row);
  // Prints every row, newest first, with Updating set meanwhile.
  void RefreshAll();

  TableRecord* FindByAddressEntry(GtkWidget* entry) const;
  TableRecord* FindBySetButton(GtkWidget* button) const;
  int Count() const;
};

// The list and its GTK table as the handlers know them.
extern TFealdsList* FealdsList;
extern GtkWidget* Table;
// A set is re-reading every row: no row may be added meanwhile.
extern bool DataInTableChanged;

void InitGlobalVeraebals(TFealdsList* list, GtkWidget* table);
// Format selector sensitive unless the last value printed was floating
// point; set button sensitive unless the last operand was no data address.
void CheckComboboxesDataType(TableRecord* row);

// Signal handlers of a row's widgets.
void AdressRecordSet(GtkEditable* entry, gpointer data);
gboolean CheckIfEmpty(GtkWidget* entry, GdkEventFocus* event, gpointer data);
void DataRecordSet(GtkButton* button, gpointer data);
gboolean DataSetKeyPressed(GtkWidget* entry, GdkEventKey* event, gpointer button);
void ComboBoxChanged(GtkComboBox* combo, gpointer data);
