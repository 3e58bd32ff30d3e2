/* The plug-in interface of the IDE host, as the ZQ-DBG plug-in compiles
 * against it: plug-in ABI 69, API 211.
 *
 * A plug-in defines the three pointers geany_plugin, geany_data and
 * geany_functions and exports the entry points declared below. The host
 * loads the plug-in, checks plugin_version_check, asks plugin_set_info for
 * its name, fills the three pointers and calls plugin_init; plugin_cleanup
 * runs before the host unloads it. Everything runs on the GTK main thread.
 *
 * The host services are reached through function tables; the macros at the
 * end of this file give them their published names, so that plug-in code
 * calls document_get_current(), sci_set_marker_at_line(), ... directly.
 */
#pragma once

#include <stdint.h>
#include <gtk/gtk.h>
#include <gmodule.h>

G_BEGIN_DECLS

/* The ABI the host offers and the API level it implements. */
#define GEANY_ABI_VERSION 69
#define GEANY_API_VERSION 211

/* ---- Scintilla editor ------------------------------------------------ */

/* The editor widget of one document; opaque to plug-ins. */
typedef struct _ScintillaObject ScintillaObject;

typedef uintptr_t uptr_t;
typedef intptr_t sptr_t;

/* Marker messages of the editor widget (scintilla_send_message). */
#define SCI_MARKERDEFINE 2040    /* wParam marker, lParam symbol */
#define SCI_MARKERSETFORE 2041   /* wParam marker, lParam colour 0xBBGGRR */
#define SCI_MARKERSETBACK 2042   /* wParam marker, lParam colour 0xBBGGRR */
#define SCI_MARKERADD 2043       /* wParam line, lParam marker; answers a handle or -1 */
#define SCI_MARKERDELETE 2044    /* wParam line, lParam marker (-1: every marker) */
#define SCI_MARKERDELETEALL 2045 /* wParam marker (-1: every marker) */
#define SCI_MARKERGET 2046       /* wParam line; answers the line's marker bit set */
#define SCI_MARKERSETALPHA 2476  /* wParam marker, lParam alpha 0..255 */
#define SCI_GETLINECOUNT 2154
#define SCI_LINEFROMPOSITION 2166
#define SCI_GETCURRENTPOS 2008
#define SCI_GOTOLINE 2024

/* Marker symbols (SCI_MARKERDEFINE). */
#define SC_MARK_CIRCLE 0
#define SC_MARK_ROUNDRECT 1
#define SC_MARK_ARROW 2
#define SC_MARK_SMALLRECT 3
#define SC_MARK_SHORTARROW 4
#define SC_MARK_EMPTY 5
#define SC_MARK_BACKGROUND 22

/* Highest marker number; markers are 0 to 31. */
#define SC_MARKER_MAX 31

/* ---- Records the host fills ---------------------------------------- */

typedef struct GeanyDocument GeanyDocument;
typedef struct GeanyEditor GeanyEditor;
typedef struct GeanyFiletype GeanyFiletype;           /* opaque; plug-ins pass NULL */
typedef struct GeanyKeyGroup GeanyKeyGroup;           /* opaque */
typedef struct GeanyKeyBinding GeanyKeyBinding;       /* opaque */
typedef struct GeanyPluginPrivate GeanyPluginPrivate; /* the host's own */

/* What a plug-in tells about itself in plugin_set_info. */
typedef struct PluginInfo {
  const gchar* name;
  const gchar* description;
  const gchar* version;
  const gchar* author;
} PluginInfo;

/* The host's record of one loaded plug-in. */
typedef struct GeanyPlugin {
  PluginInfo* info;
  GeanyPluginPrivate* priv;
} GeanyPlugin;

/* The editor of one document. */
struct GeanyEditor {
  GeanyDocument* document;
  ScintillaObject* sci;
};

/* One slot of the document array. A closed document keeps its slot with
 * is_valid cleared; the host may reuse the slot for a later document. */
struct GeanyDocument {
  gboolean is_valid;
  gint index;       /* position in documents_array */
  gchar* file_name; /* full path, UTF-8; NULL for an unsaved document */
  GeanyEditor* editor;
  gboolean changed; /* the text differs from the file */
  gboolean readonly;
};

/* The application's settings the plug-in reads. */
typedef struct GeanyApp {
  gchar* configdir; /* configuration folder */
} GeanyApp;

/* The main window and the containers plug-ins add to. */
typedef struct GeanyMainWidgets {
  GtkWidget* window;                  /* the main window */
  GtkWidget* toolbar;                 /* the main tool bar */
  GtkWidget* sidebar_notebook;        /* the sidebar's notebook */
  GtkWidget* notebook;                /* the documents' notebook */
  GtkWidget* message_window_notebook; /* the message window's notebook */
  GtkWidget* project_menu;            /* the Project menu (a GtkMenu) */
  GtkWidget* progressbar;             /* the status bar's progress bar */
} GeanyMainWidgets;

typedef struct GeanyData {
  GeanyApp* app;
  GeanyMainWidgets* main_widgets;
  GPtrArray* documents_array; /* of GeanyDocument*, see is_valid */
} GeanyData;

/* ---- Function tables ------------------------------------------------- */

/* Called with the binding's id when its key is pressed. */
typedef void (*GeanyKeyCallback)(guint key_id);
/* A key group's own callback; TRUE when it handled the key. */
typedef gboolean (*GeanyKeyGroupCallback)(guint key_id);

typedef struct DocumentFuncs {
  GeanyDocument* (*document_get_current)(void);
  GeanyDocument* (*document_find_by_filename)(const gchar* utf8_filename);
  GeanyDocument* (*document_open_file)(const gchar* locale_filename, gboolean readonly, GeanyFiletype* ft,
                                       const gchar* forced_enc);
  gboolean (*document_save_file)(GeanyDocument* doc, gboolean force);
} DocumentFuncs;

typedef struct SciFuncs {
  gint (*sci_get_line_count)(ScintillaObject* sci);
  gint (*sci_get_current_line)(ScintillaObject* sci);
  gboolean (*sci_is_marker_set_at_line)(ScintillaObject* sci, gint line, gint marker);
  void (*sci_set_marker_at_line)(ScintillaObject* sci, gint line, gint marker);
  void (*sci_delete_marker_at_line)(ScintillaObject* sci, gint line, gint marker);
  void (*sci_goto_line)(ScintillaObject* sci, gint line, gboolean unfold);
} SciFuncs;

typedef struct ScintillaFuncs {
  sptr_t (*scintilla_send_message)(ScintillaObject* sci, unsigned int message, uptr_t wparam, sptr_t lparam);
} ScintillaFuncs;

typedef struct EditorFuncs {
  gboolean (*editor_goto_pos)(GeanyEditor* editor, gint pos, gboolean mark);
} EditorFuncs;

typedef struct UIUtilsFuncs {
  void (*ui_set_statusbar)(gboolean log, const gchar* format, ...) G_GNUC_PRINTF(2, 3);
  void (*ui_progress_bar_start)(const gchar* text);
  void (*ui_progress_bar_stop)(void);
  void (*ui_add_document_sensitive)(GtkWidget* widget);
  void (*ui_widget_set_tooltip_text)(GtkWidget* widget, const gchar* text);
  GtkWidget* (*ui_lookup_widget)(GtkWidget* widget, const gchar* widget_name);
  const gchar* (*ui_lookup_stock_label)(const gchar* stock_id);
} UIUtilsFuncs;

typedef struct DialogFuncs {
  void (*dialogs_show_msgbox)(GtkMessageType type, const gchar* format, ...) G_GNUC_PRINTF(2, 3);
  gboolean (*dialogs_show_question)(const gchar* format, ...) G_GNUC_PRINTF(1, 2);
  /* Answers a newly allocated text (g_free it), or NULL on cancel. */
  gchar* (*dialogs_show_input)(const gchar* title, GtkWindow* parent, const gchar* label_text,
                               const gchar* default_text);
} DialogFuncs;

typedef struct UtilsFuncs {
  /* 0 on success, else an errno value. */
  gint (*utils_mkdir)(const gchar* path, gboolean create_parent_dirs);
  /* Removes every character of chars from string, in place; answers string. */
  gchar* (*utils_str_remove_chars)(gchar* string, const gchar* chars);
} UtilsFuncs;

typedef struct KeybindingFuncs {
  GeanyKeyBinding* (*keybindings_set_item)(GeanyKeyGroup* group, gsize key_id, GeanyKeyCallback callback,
                                           guint key, GdkModifierType mod, const gchar* name,
                                           const gchar* label, GtkWidget* menu_item);
} KeybindingFuncs;

typedef struct PluginFuncs {
  GeanyKeyGroup* (*plugin_set_key_group)(GeanyPlugin* plugin, const gchar* section_name, gsize count,
                                         GeanyKeyGroupCallback callback);
  /* A timer that runs while function answers TRUE; removed at unload. */
  guint (*plugin_timeout_add)(GeanyPlugin* plugin, guint interval, GSourceFunc function, gpointer data);
} PluginFuncs;

typedef struct GeanyFunctions {
  DocumentFuncs* p_document;
  SciFuncs* p_sci;
  ScintillaFuncs* p_scintilla;
  EditorFuncs* p_editor;
  UIUtilsFuncs* p_ui;
  DialogFuncs* p_dialogs;
  UtilsFuncs* p_utils;
  KeybindingFuncs* p_keybindings;
  PluginFuncs* p_plugin;
} GeanyFunctions;

/* ---- Plug-in side ------------------------------------------------------ */

/* Defined by the plug-in, filled by the host before plugin_init. */
extern G_MODULE_EXPORT GeanyPlugin* geany_plugin;
extern G_MODULE_EXPORT GeanyData* geany_data;
extern G_MODULE_EXPORT GeanyFunctions* geany_functions;

/* Entry points. plugin_version_check gets the host's ABI number and answers
 * the API level the plug-in needs, or a negative number when it was built
 * for another ABI. plugin_configure and plugin_cleanup are optional. */
G_MODULE_EXPORT gint plugin_version_check(gint abi_version);
G_MODULE_EXPORT void plugin_set_info(PluginInfo* info);
G_MODULE_EXPORT void plugin_init(GeanyData* data);
G_MODULE_EXPORT GtkWidget* plugin_configure(GtkDialog* dialog);
G_MODULE_EXPORT void plugin_cleanup(void);

/* The host's own sources define ZQ_HOST_IMPLEMENTATION and use the tables
 * directly; plug-ins call the services by their published names. */
#ifndef ZQ_HOST_IMPLEMENTATION

#define document_get_current geany_functions->p_document->document_get_current
#define document_find_by_filename geany_functions->p_document->document_find_by_filename
#define document_open_file geany_functions->p_document->document_open_file
#define document_save_file geany_functions->p_document->document_save_file

#define sci_get_line_count geany_functions->p_sci->sci_get_line_count
#define sci_get_current_line geany_functions->p_sci->sci_get_current_line
#define sci_is_marker_set_at_line geany_functions->p_sci->sci_is_marker_set_at_line
#define sci_set_marker_at_line geany_functions->p_sci->sci_set_marker_at_line
#define sci_delete_marker_at_line geany_functions->p_sci->sci_delete_marker_at_line
#define sci_goto_line geany_functions->p_sci->sci_goto_line

#define scintilla_send_message geany_functions->p_scintilla->scintilla_send_message

#define editor_goto_pos geany_functions->p_editor->editor_goto_pos

#define ui_set_statusbar geany_functions->p_ui->ui_set_statusbar
#define ui_progress_bar_start geany_functions->p_ui->ui_progress_bar_start
#define ui_progress_bar_stop geany_functions->p_ui->ui_progress_bar_stop
#define ui_add_document_sensitive geany_functions->p_ui->ui_add_document_sensitive
#define ui_widget_set_tooltip_text geany_functions->p_ui->ui_widget_set_tooltip_text
#define ui_lookup_widget geany_functions->p_ui->ui_lookup_widget
#define ui_lookup_stock_label geany_functions->p_ui->ui_lookup_stock_label

#define dialogs_show_msgbox geany_functions->p_dialogs->dialogs_show_msgbox
#define dialogs_show_question geany_functions->p_dialogs->dialogs_show_question
#define dialogs_show_input geany_functions->p_dialogs->dialogs_show_input

#define utils_mkdir geany_functions->p_utils->utils_mkdir
#define utils_str_remove_chars geany_functions->p_utils->utils_str_remove_chars

#define keybindings_set_item geany_functions->p_keybindings->keybindings_set_item

#define plugin_set_key_group geany_functions->p_plugin->plugin_set_key_group
#define plugin_timeout_add geany_functions->p_plugin->plugin_timeout_add

#endif /* ZQ_HOST_IMPLEMENTATION */

G_END_DECLS
