// Watch table rows and their handlers. The debugger calls are the
// synchronous ones of the debugger C interface and run here, on the GTK main
// thread, only while a session exists and no run-control request is running
// (the target is then stopped).
#include "plugin/WatchTable.h"

#include <string>

#include "plugin/DebugView.h"
#include "plugin/DebuggerCalls.h"

// The list and table the signal handlers work on; both stay null until InitGlobalVeraebals sets
// them, and every handler returns early while either is null.
TFealdsList* FealdsList = nullptr;
GtkWidget* Table = nullptr;
bool DataInTableChanged = false;

namespace {

// The order is the selector's index order: PrintRow passes the active index straight to
// DebuggerPrint, so index 1, "Decimal", is the format a new row starts with.
const char* const kFormats[] = {"Hexadecimal", "Decimal", "Octal", "Symbolic"};

// Gives an empty string both for a null buffer and for a buffer without text, so callers only need
// to test empty().
std::string BufferText(GtkEntryBuffer* buffer) {
  const gchar* text = buffer ? gtk_entry_buffer_get_text(buffer) : nullptr;
  return text ? std::string(text) : std::string();
}

// Reads the GtkTable "n-rows" property; InitNewItem grows the table by this count plus two, and
// RemoveItem shrinks it by two.
guint TableRows(GtkWidget* table) {
  guint rows = 0;
  g_object_get(G_OBJECT(table), "n-rows", &rows, NULL);
  return rows;
}

guint TableColumns(GtkWidget* table) {
  guint columns = 0;
  g_object_get(G_OBJECT(table), "n-columns", &columns, NULL);
  return columns;
}

void SetTooltip(GeanyFunctions* functions, GtkWidget* widget, const char* text) {
  // The host's tooltip service; plain GTK when the list has no host.
  if (functions && geany_functions)
    ui_widget_set_tooltip_text(widget, text);
  else
    gtk_widget_set_tooltip_text(widget, text);
}

}  // namespace

TFealdsList::TFealdsList(GeanyFunctions* functions) : Functions(functions) {}

TFealdsList::~TFealdsList() {
  TableRecord* row = Head;
  while (row) {
    TableRecord* next = row->NextRow;
    if (row->AddressBuffer) g_object_unref(row->AddressBuffer);
    if (row->ValueBuffer) g_object_unref(row->ValueBuffer);
    delete row;
    row = next;
  }
  Head = nullptr;
  // Clearing the global makes handlers still connected to surviving widgets see a null list and
  // return early instead of walking freed rows.
  if (FealdsList == this) FealdsList = nullptr;
}

TableRecord* TFealdsList::InitNewItem(GtkWidget* table) {
  TableRecord* row = new TableRecord();
  // Rows are pushed at the front, so Head is the newest row even though that row is attached
  // lowest in the table.
  row->NextRow = Head;
  Head = row;

  // The buffers stay referenced by the record as well, so that a row's
  // text can still be read while GTK tears its entries down.
  row->AddressBuffer = gtk_entry_buffer_new(nullptr, -1);
  row->ValueBuffer = gtk_entry_buffer_new(nullptr, -1);
  row->AddressEntry = gtk_entry_new_with_buffer(row->AddressBuffer);
  row->ValueEntry = gtk_entry_new_with_buffer(row->ValueBuffer);
  // A new row is the empty bottom one; AdressRecordSet clears this flag once text is typed into it
  // and a newer empty row takes its place.
  row->IsLast = true;
  row->SetButton = gtk_button_new_with_label("<-");

  g_signal_connect(G_OBJECT(row->AddressEntry), "changed", G_CALLBACK(AdressRecordSet), nullptr);
  g_signal_connect(G_OBJECT(row->AddressEntry), "focus-out-event", G_CALLBACK(CheckIfEmpty), nullptr);
  g_signal_connect(G_OBJECT(row->SetButton), "clicked", G_CALLBACK(DataRecordSet), nullptr);
  // The set button is passed as the handler's data, so the key handler reaches this row's button
  // without a list lookup.
  g_signal_connect(G_OBJECT(row->ValueEntry), "key-press-event", G_CALLBACK(DataSetKeyPressed),
                   row->SetButton);
  SetTooltip(Functions, row->AddressEntry,
             "Put here an address of the memory you wish to watch while debugging.");
  SetTooltip(Functions, row->ValueEntry,
             "Put here the value you wish to set into specified by address memory.");
  SetTooltip(Functions, row->SetButton, "Sets the specified value into specified address.");

  row->FormatCombo = gtk_combo_box_new_text();
  for (const char* format : kFormats) gtk_combo_box_append_text(GTK_COMBO_BOX(row->FormatCombo), format);
  gtk_combo_box_set_active(GTK_COMBO_BOX(row->FormatCombo), 1);
  g_signal_connect(G_OBJECT(row->FormatCombo), "changed", G_CALLBACK(ComboBoxChanged), nullptr);

  if (table) {
    // Each row grows the table by two rows and fills only the last of them: a 3-row table becomes
    // 5, and the new widgets go into the band from 4 to 5.
    const guint rows = TableRows(table) + 2;
    gtk_table_resize(GTK_TABLE(table), rows, TableColumns(table));
    // The set button and the format selector keep their natural size, while the two entries take
    // the default options and stretch.
    const GtkAttachOptions fixed = GTK_SHRINK;
    gtk_table_attach_defaults(GTK_TABLE(table), row->AddressEntry, 0, 1, rows - 1, rows);
    gtk_table_attach_defaults(GTK_TABLE(table), row->ValueEntry, 1, 2, rows - 1, rows);
    gtk_table_attach(GTK_TABLE(table), row->SetButton, 2, 3, rows - 1, rows, fixed, fixed, 0, 0);
    gtk_table_attach(GTK_TABLE(table), row->FormatCombo, 3, 4, rows - 1, rows, fixed, fixed, 0, 0);
  }
  return row;
}

void TFealdsList::RemoveItem(TableRecord* row, GtkWidget* table) {
  if (!row) return;
  TableRecord** link = &Head;
  while (*link && *link != row) link = &(*link)->NextRow;
  // A row that is not in the list, such as one already removed, leaves the list, the widgets and
  // the table untouched.
  if (!*link) return;
  *link = row->NextRow;

  // Destroying an entry may emit its handlers; they must not find the row.
  Updating = true;
  gtk_widget_destroy(row->AddressEntry);
  gtk_widget_destroy(row->ValueEntry);
  gtk_widget_destroy(row->SetButton);
  gtk_widget_destroy(row->FormatCombo);
  Updating = false;
  if (row->AddressBuffer) g_object_unref(row->AddressBuffer);
  if (row->ValueBuffer) g_object_unref(row->ValueBuffer);
  delete row;
  if (table) {
    const guint rows = TableRows(table);
    // This undoes InitNewItem's growth by two but never goes below one row: 5 becomes 3, and 2
    // becomes 1.
    gtk_table_resize(GTK_TABLE(table), rows > 2 ? rows - 2 : 1, TableColumns(table));
  }
}

void TFealdsList::PrintRow(TableRecord* row) {
  if (!row) return;
  const std::string address = BufferText(row->AddressBuffer);
  const int format = gtk_combo_box_get_active(GTK_COMBO_BOX(row->FormatCombo));
  // With no active format (-1) the value is printed as Decimal, index 1.
  const char* value = DebuggerPrint(address.c_str(), format < 0 ? 1 : format);
  // Called after DebuggerPrint, so the flags it reads describe this very print.
  CheckComboboxesDataType(row);
  // A null result empties the value field instead of leaving the previous value shown.
  gtk_entry_buffer_set_text(row->ValueBuffer, value ? value : "", -1);
}

void TFealdsList::RefreshAll() {
  // With Updating set, AdressRecordSet and DataRecordSet ignore any signals these prints raise.
  Updating = true;
  for (TableRecord* row = Head; row; row = row->NextRow) PrintRow(row);
  Updating = false;
}

TableRecord* TFealdsList::FindByAddressEntry(GtkWidget* entry) const {
  // A linear scan; null means the widget belongs to no row in the list.
  for (TableRecord* row = Head; row; row = row->NextRow)
    if (row->AddressEntry == entry) return row;
  return nullptr;
}

TableRecord* TFealdsList::FindBySetButton(GtkWidget* button) const {
  for (TableRecord* row = Head; row; row = row->NextRow)
    if (row->SetButton == button) return row;
  return nullptr;
}

int TFealdsList::Count() const {
  int n = 0;
  for (TableRecord* row = Head; row; row = row->NextRow) ++n;
  return n;
}

void InitGlobalVeraebals(TFealdsList* list, GtkWidget* table) {
  FealdsList = list;
  Table = table;
}

void CheckComboboxesDataType(TableRecord* row) {
  if (!row) return;
  gtk_widget_set_sensitive(row->FormatCombo, !DebuggerLastPrintWasFloat());
  gtk_widget_set_sensitive(row->SetButton, !DebuggerLastPrintWasNoDataAddress());
}

void AdressRecordSet(GtkEditable* entry, gpointer) {
  if (!Table || !FealdsList) {
    DataInTableChanged = false;
    return;
  }
  // The handler can be re-entered through changes it causes itself; the flag stops that second
  // pass.
  if (FealdsList->Updating) return;
  FealdsList->Updating = true;
  TableRecord* row = FealdsList->FindByAddressEntry(GTK_WIDGET(entry));
  if (row) {
    if (WatchTargetReady()) FealdsList->PrintRow(row);
    // Typing into the empty bottom row appends a fresh empty row, so there is always one left to
    // type into. This is skipped while DataRecordSet re-reads the rows.
    if (row->IsLast && !DataInTableChanged) {
      FealdsList->InitNewItem(Table);
      // The new row's widgets stay hidden until they are shown here.
      gtk_widget_show_all(Table);
      row->IsLast = false;
    }
  }
  FealdsList->Updating = false;
}

gboolean CheckIfEmpty(GtkWidget* entry, GdkEventFocus*, gpointer) {
  if (!Table || !FealdsList || FealdsList->Updating) return FALSE;
  TableRecord* row = FealdsList->FindByAddressEntry(entry);
  // Only a row the user has emptied is removed; the bottom row stays even when empty. TRUE stops
  // the other focus-out handlers, because the entry has just been destroyed.
  if (row && BufferText(row->AddressBuffer).empty() && !row->IsLast) {
    FealdsList->RemoveItem(row, Table);
    return TRUE;
  }
  return FALSE;
}

void DataRecordSet(GtkButton* button, gpointer) {
  if (!Table || !FealdsList || !WatchTargetReady()) {
    DataInTableChanged = false;
    return;
  }
  if (FealdsList->Updating) return;
  FealdsList->Updating = true;
  TableRecord* row = FealdsList->FindBySetButton(GTK_WIDGET(button));
  if (!row) {
    FealdsList->Updating = false;
    return;
  }
  const std::string address = BufferText(row->AddressBuffer);
  const std::string value = BufferText(row->ValueBuffer);
  // A set is sent when either field has text; when both are empty nothing is set and no row is
  // re-read.
  if (!address.empty() || !value.empty()) {
    DebuggerSet(address.c_str(), value.c_str());
    // Every row is printed again; none is added meanwhile.
    DataInTableChanged = true;
    // Cleared before the loop because AdressRecordSet does nothing while Updating is set;
    // DataInTableChanged still keeps it from adding a row, even for the bottom row.
    FealdsList->Updating = false;
    for (TableRecord* r = FealdsList->Head; r; r = r->NextRow)
      AdressRecordSet(GTK_EDITABLE(r->AddressEntry), nullptr);
    DataInTableChanged = false;
  }
  FealdsList->Updating = false;
}

gboolean DataSetKeyPressed(GtkWidget*, GdkEventKey* event, gpointer button) {
  // Only a sensitive button is used, so the key cannot set a value where CheckComboboxesDataType
  // has turned the button off. FALSE lets the entry handle the key as well.
  if (event && event->keyval == 0xFF0D && button && GTK_IS_WIDGET(button) &&
      gtk_widget_is_sensitive(GTK_WIDGET(button)))
    DataRecordSet(GTK_BUTTON(button), nullptr);
  return FALSE;
}

void ComboBoxChanged(GtkComboBox*, gpointer) {
  if (!Table || !FealdsList || !WatchTargetReady()) return;
  // A change in one selector reprints every row, each in its own format.
  for (TableRecord* row = FealdsList->Head; row; row = row->NextRow) FealdsList->PrintRow(row);
}
