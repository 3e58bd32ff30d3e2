// The IDE host over GTK 2. See Host.h.
#include "host/Host.h"

#include <dlfcn.h>
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <set>

using namespace zqhost;

// ---- Records the header leaves opaque ---------------------------------------

struct GeanyKeyBinding {
  // False until keybindings_set_item fills the slot. OnKeyPress and ActivateKeyBinding skip a slot
  // that is not set, and KeyBindingNames reports it as an empty name.
  bool set = false;
  // The slot's index in its group. Both the group callback and the binding callback receive it as
  // a guint.
  gsize id = 0;
  std::string name;
  std::string label;
  // Compared in lower case against the pressed keyval. A key of 0 is never matched by a key press,
  // though ActivateKeyBinding can still run the binding by its id.
  guint key = 0;
  // Must equal the event's modifier state exactly, after that state is masked with GTK's default
  // modifier mask.
  GdkModifierType mods = GdkModifierType(0);
  GeanyKeyCallback callback = nullptr;
};

// A plug-in owns at most one group, because plugin_set_key_group deletes the owner's previous
// group first. Every live group is listed in S->key_groups, and keybindings_set_item checks a
// group pointer against that list before it writes into it.
struct GeanyKeyGroup {
  std::string name;
  // Called first with the binding's id. When it returns true, the binding's own callback is not
  // run.
  GeanyKeyGroupCallback callback = nullptr;
  std::vector<GeanyKeyBinding> items;  // sized once: handed-out pointers stay valid
  LoadedPlugin* owner = nullptr;
};

// Reached through GeanyPlugin::priv. LoadPlugin sets owner only after the version check and
// plugin_set_info have succeeded.
struct GeanyPluginPrivate {
  LoadedPlugin* owner = nullptr;
};

namespace zqhost {

// Declared ahead so LoadedPlugin can hold the timer records that point back to it.
struct TimerRec;

// Allocated by LoadPlugin and freed by UnloadPlugin. It is heap-held so that &record, which goes
// to the plug-in through its geany_plugin symbol, keeps its address. OwnerOf maps that record
// pointer back to this struct. S->plugins keeps these in load order.
struct LoadedPlugin {
  void* handle = nullptr;
  std::string path;
  PluginInfo info{};
  GeanyPlugin record{};
  GeanyPluginPrivate priv{};
  // init is required by LoadPlugin. cleanup and configure are null when the library does not
  // export them, and their callers check for that.
  void (*init)(GeanyData*) = nullptr;
  void (*cleanup)() = nullptr;
  GtkWidget* (*configure)(GtkDialog*) = nullptr;
  // Records of the plug-in's live timeouts. TimerDestroyed removes and frees a record when GLib
  // drops its source, so this list only holds sources that still run.
  std::vector<TimerRec*> timers;
  GeanyKeyGroup* group = nullptr;
  // Set once plugin_init has been called, even when it threw. This makes UnloadPlugin run
  // plugin_cleanup, so the plug-in can give back what it took.
  bool initialised = false;
};

// User data of each plug-in timeout source. It ties the source to its plug-in, so UnloadPlugin can
// remove the source and TimerDestroyed can drop the record from the right list.
struct TimerRec {
  LoadedPlugin* owner = nullptr;
  GSourceFunc function = nullptr;
  gpointer data = nullptr;
  // GLib source id, also returned to the plug-in by plugin_timeout_add.
  guint id = 0;
};

}  // namespace zqhost

namespace {

// Host data attached to each editor widget (a GtkTextView standing in for the
// Scintilla widget). Markers are text marks with left gravity at the start of
// their line, so they move with the text as Scintilla's do.
struct SciData {
  // One placed marker: its number (0..SC_MARKER_MAX), the handle MarkerAdd returned for it, and
  // the text mark that holds its line.
  struct Mark {
    int marker;
    int handle;
    GtkTextMark* mark;
  };
  GeanyDocument* doc = nullptr;
  GtkTextView* view = nullptr;
  GtkTextBuffer* buffer = nullptr;
  // Kept in the order of adding. A line may carry several marks, even several with the same marker
  // number, since MarkerAdd never merges them.
  std::vector<Mark> marks;
  // Indexed by marker number. Each style starts default, except marker 1, which document_open_file
  // sets up as the bookmark.
  MarkerStyle styles[SC_MARKER_MAX + 1];
  // Made on first need by RefreshMarkerTag, only for markers styled SC_MARK_BACKGROUND; null
  // otherwise.
  GtkTextTag* tags[SC_MARKER_MAX + 1] = {};
  // Handles start at 1 and only grow, so a real handle is never the -1 that MarkerAdd returns on
  // refusal.
  int next_handle = 1;
};

// One slot of the document array; GeanyDocument comes first so a document
// pointer is the slot's address.
struct DocRec {
  GeanyDocument doc{};
  // editor.sci holds the text view cast to ScintillaObject*. SciOf turns it back into this slot's
  // SciData by comparing it with the views in live_sci.
  GeanyEditor editor{};
  GtkWidget* page = nullptr;  // scrolled window in the documents' notebook
  GtkWidget* view = nullptr;
  GtkTextBuffer* buffer = nullptr;
  // Owned by the slot while the document is open. CloseDocument removes it from live_sci, deletes
  // it and sets this to null.
  SciData* sci = nullptr;
  // Either "UTF-8" or "ISO-8859-1", chosen when the file is read. document_save_file converts the
  // text back to it.
  std::string encoding = "UTF-8";
};

// All state of the running host. The single instance S is created by CreateMainWindow and deleted
// by DestroyMainWindow, and the entry points below check S before using it.
struct HostState {
  GtkWidget* window = nullptr;
  GtkWidget* menubar = nullptr;
  GtkWidget* project_menu = nullptr;
  GtkWidget* build_item = nullptr;
  GtkWidget* toolbar = nullptr;
  GtkWidget* sidebar = nullptr;
  GtkWidget* doc_notebook = nullptr;
  GtkWidget* msg_notebook = nullptr;
  GtkWidget* statusbar = nullptr;
  guint status_context = 0;
  GtkWidget* progressbar = nullptr;
  // Source id of the pulse timeout. It is nonzero only between ui_progress_bar_start and
  // ui_progress_bar_stop, and ProgressBarActive reports exactly that.
  guint progress_timer = 0;
  GtkWidget* log_view = nullptr;
  // The dialog that RunDialog is inside now. RunDialog restores the outer value when it returns,
  // so nested runs unwind, and CancelRunningDialog answers the innermost one.
  GtkWidget* running_dialog = nullptr;

  GeanyApp app{};
  GeanyMainWidgets widgets{};
  GeanyData data{};

  // Slots are never removed before DestroyMainWindow. A closed document's slot stays with is_valid
  // FALSE and is reused by the next open, so doc.index and the pointer in documents_array stay
  // fixed.
  std::vector<DocRec*> docs;
  // SciData of open documents only. SciOf searches this set, so a ScintillaObject of a closed
  // document finds nothing and the sci functions return 0 or FALSE.
  std::set<SciData*> live_sci;
  // Widgets a plug-in asked to be sensitive only while a document is open. OnSensitiveDestroyed
  // drops each one when it is destroyed.
  std::vector<GtkWidget*> doc_sensitive;
  std::vector<LoadedPlugin*> plugins;
  std::vector<GeanyKeyGroup*> key_groups;
  // Every text set with log true, in order and without the time stamp that the Status page shows.
  std::vector<std::string> status_log;
  std::string status_text;
  std::string progress_text;
  // When set, host dialogs are answered by this function instead of being shown (see AskHandler).
  DialogHandler dialog_handler;
};

// Null before CreateMainWindow and after DestroyMainWindow.
HostState* S = nullptr;
// Latches the result of gtk_init_check, so InitGtk stops trying once it has succeeded.
bool gtk_ready = false;

// ---- helpers -----------------------------------------------------------------

void Warn(const std::string& text) {
  std::string line = "zq-host: " + text + "\n";
  fputs(line.c_str(), stderr);
}

// The ScintillaObject handed to plug-ins is the GtkTextView itself, so the lookup compares widget
// addresses. It is a linear search, over open documents only.
SciData* SciOf(ScintillaObject* sci) {
  if (!S || !sci) return nullptr;
  GtkWidget* w = reinterpret_cast<GtkWidget*>(sci);
  for (SciData* d : S->live_sci)
    if (reinterpret_cast<GtkWidget*>(d->view) == w) return d;
  return nullptr;
}

// Matches by slot address and returns closed slots too, so callers check doc.is_valid themselves.
DocRec* RecOf(GeanyDocument* doc) {
  if (!S || !doc) return nullptr;
  for (DocRec* r : S->docs)
    if (&r->doc == doc) return r;
  return nullptr;
}

// GTK counts an empty buffer as one line, and a final newline adds an empty last line: "a\nb\n"
// gives 3.
int LineCount(SciData* d) { return gtk_text_buffer_get_line_count(d->buffer); }

// 0-based line at which the mark sits now, after any edits.
int MarkLine(SciData* d, GtkTextMark* m) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(d->buffer, &it, m);
  return gtk_text_iter_get_line(&it);
}

// Scintilla colours are 0xBBGGRR; alpha below 256 blends over white.
GdkColor ToGdk(uint32_t bgr, int alpha) {
  // Worked example: with bgr 0x0000FF, r is 255 and g and b are 0. With alpha 128 over white, g
  // becomes (0*128 + 255*127)/255 = 127, while r stays 255. Multiplying by 257 maps 0..255 exactly
  // onto 0..65535, since 255*257 is 65535.
  int r = int(bgr & 0xFF), g = int((bgr >> 8) & 0xFF), b = int((bgr >> 16) & 0xFF);
  // An alpha of 256, or any negative one, means opaque. The gutter passes 256.
  if (alpha >= 0 && alpha < 256) {
    r = (r * alpha + 255 * (255 - alpha)) / 255;
    g = (g * alpha + 255 * (255 - alpha)) / 255;
    b = (b * alpha + 255 * (255 - alpha)) / 255;
  }
  GdkColor c;
  c.pixel = 0;
  c.red = guint16(r * 257);
  c.green = guint16(g * 257);
  c.blue = guint16(b * 257);
  return c;
}

// Line-background markers show as the paragraph background of their lines.
void RefreshMarkerTag(SciData* d, int marker) {
  // Queued for every style change, background or not, so the gutter squares are redrawn too.
  gtk_widget_queue_draw(GTK_WIDGET(d->view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(d->buffer, &start, &end);
  // The tag is first taken off the whole buffer. Lines whose marker was deleted lose their
  // background, and the loop below re-applies it to the marks that remain.
  if (d->tags[marker]) gtk_text_buffer_remove_tag(d->buffer, d->tags[marker], &start, &end);
  const MarkerStyle& st = d->styles[marker];
  // A marker that is no longer a background keeps its tag object but has it applied nowhere.
  if (st.symbol != SC_MARK_BACKGROUND) return;
  if (!d->tags[marker]) {
    d->tags[marker] = gtk_text_buffer_create_tag(d->buffer, nullptr, nullptr);
    // Higher marker numbers are drawn above lower ones, as in the editor.
    gtk_text_tag_set_priority(d->tags[marker],
                              gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(d->buffer)) - 1);
  }
  // Applied as the paragraph background, so the colour covers the full width of each marked line.
  GdkColor c = ToGdk(st.back, st.alpha);
  g_object_set(d->tags[marker], "paragraph-background-gdk", &c, NULL);
  for (const SciData::Mark& m : d->marks) {
    if (m.marker != marker) continue;
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_mark(d->buffer, &a, m.mark);
    // Edits that join lines can leave a mark away from a line start, so the range starts at offset
    // 0 of the mark's current line.
    gtk_text_iter_set_line_offset(&a, 0);
    b = a;
    // forward_line fails on the last line; the range then runs to the buffer end, so the last line
    // is still covered.
    if (!gtk_text_iter_forward_line(&b)) gtk_text_buffer_get_end_iter(d->buffer, &b);
    gtk_text_buffer_apply_tag(d->buffer, d->tags[marker], &a, &b);
  }
}

// Markers other than line backgrounds show in a gutter left of the text.
gboolean OnGutterExpose(GtkWidget* w, GdkEventExpose* ev, gpointer user) {
  // Connected to "expose-event", which fires for every window of the view. Only the left border
  // window, 14 pixels wide and set up by document_open_file, is drawn here.
  SciData* d = static_cast<SciData*>(user);
  GtkTextView* view = GTK_TEXT_VIEW(w);
  GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
  // Returning FALSE here and at the end lets the text view still do its own drawing.
  if (!left || ev->window != left) return FALSE;
  cairo_t* cr = gdk_cairo_create(left);
  for (const SciData::Mark& m : d->marks) {
    const MarkerStyle& st = d->styles[m.marker];
    // Background markers are shown by tags, and SC_MARK_EMPTY draws nothing.
    if (st.symbol == SC_MARK_BACKGROUND || st.symbol == SC_MARK_EMPTY) continue;
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(d->buffer, &it, m.mark);
    int y = 0, height = 0, wx = 0, wy = 0;
    // The line's y range comes in buffer coordinates and is converted into the left window's
    // coordinates, so scrolling moves the squares with their lines.
    gtk_text_view_get_line_yrange(view, &it, &y, &height);
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y, &wx, &wy);
    // Gutter squares ignore the marker's alpha and use its back colour opaque.
    GdkColor c = ToGdk(st.back, 256);
    cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
    // The square is at most 10 pixels. For a 17-pixel line, size is 10 and it starts 3.5 pixels
    // below the line's top, which centres it.
    double size = std::min(height, 12) - 2;
    cairo_rectangle(cr, 2, wy + (height - size) / 2, size, size);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  return FALSE;
}

// Declared ahead for OnGutterPress, which toggles the bookmark through them.
int MarkerAdd(SciData* d, int line, int marker);
uint32_t MarkerGet(SciData* d, int line);
void MarkerDelete(SciData* d, int line, int marker);

// A click in the gutter sets or removes the line's bookmark (marker 1).
gboolean OnGutterPress(GtkWidget* w, GdkEventButton* ev, gpointer user) {
  SciData* d = static_cast<SciData*>(user);
  GtkTextView* view = GTK_TEXT_VIEW(w);
  // Only a single left-button press in the gutter window is handled. Anything else returns FALSE,
  // so the text view still handles it.
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 1 ||
      ev->window != gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT))
    return FALSE;
  int bx = 0, by = 0;
  // Window coordinates are converted to buffer coordinates, so the click finds the right line
  // after scrolling.
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_LEFT, int(ev->x), int(ev->y), &bx, &by);
  GtkTextIter it;
  gtk_text_view_get_line_at_y(view, &it, by, nullptr);
  int line = gtk_text_iter_get_line(&it);
  // Bit 1 of the mask is marker 1. A press on a bookmarked line removes one bookmark, otherwise
  // one is added. Returning TRUE keeps the view from moving the cursor.
  if (MarkerGet(d, line) & (1u << 1))
    MarkerDelete(d, line, 1);
  else
    MarkerAdd(d, line, 1);
  return TRUE;
}

int MarkerAdd(SciData* d, int line, int marker) {
  // A marker number outside 0..SC_MARKER_MAX, or a line outside [0, line count), gets -1 and
  // nothing is added. Adding the same marker twice to a line gives two marks with two handles.
  if (marker < 0 || marker > SC_MARKER_MAX || line < 0 || line >= LineCount(d)) return -1;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(d->buffer, &it, line);
  // Left gravity keeps the mark before text typed at the start of its line, so the marker stays
  // with that line.
  GtkTextMark* m = gtk_text_buffer_create_mark(d->buffer, nullptr, &it, TRUE);
  int handle = d->next_handle++;
  d->marks.push_back({marker, handle, m});
  RefreshMarkerTag(d, marker);
  return handle;
}

// Bit n is set when marker n is on the line. For example, markers 1 and 3 give 0b1010, which is
// 10. A line with no marks, or one out of range, gives 0.
uint32_t MarkerGet(SciData* d, int line) {
  uint32_t mask = 0;
  for (const SciData::Mark& m : d->marks)
    if (MarkLine(d, m.mark) == line) mask |= uint32_t(1) << m.marker;
  return mask;
}

// Removes one instance of marker from the line, or every marker of the line
// when marker is -1.
void MarkerDelete(SciData* d, int line, int marker) {
  // Records which marker numbers lost a mark, so that only their background tags are rebuilt
  // afterwards.
  bool touched[SC_MARKER_MAX + 1] = {};
  for (size_t i = 0; i < d->marks.size();) {
    SciData::Mark& m = d->marks[i];
    if ((marker == -1 || m.marker == marker) && MarkLine(d, m.mark) == line) {
      touched[m.marker] = true;
      gtk_text_buffer_delete_mark(d->buffer, m.mark);
      // The index is not advanced after an erase, because the next mark has moved into position i.
      d->marks.erase(d->marks.begin() + long(i));
      // A single marker number removes only the earliest-added instance on that line. With -1 the
      // loop goes on and clears the line.
      if (marker != -1) break;
    } else {
      ++i;
    }
  }
  for (int n = 0; n <= SC_MARKER_MAX; ++n)
    if (touched[n]) RefreshMarkerTag(d, n);
}

// Like MarkerDelete but over every line: with -1 every mark goes, otherwise every mark of that
// number.
void MarkerDeleteAll(SciData* d, int marker) {
  bool touched[SC_MARKER_MAX + 1] = {};
  for (size_t i = 0; i < d->marks.size();) {
    SciData::Mark& m = d->marks[i];
    if (marker == -1 || m.marker == marker) {
      touched[m.marker] = true;
      gtk_text_buffer_delete_mark(d->buffer, m.mark);
      d->marks.erase(d->marks.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (int n = 0; n <= SC_MARKER_MAX; ++n)
    if (touched[n]) RefreshMarkerTag(d, n);
}

void GotoLine(SciData* d, int line) {
  int count = LineCount(d);
  if (line < 0) line = 0;
  if (line >= count) line = count - 1;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(d->buffer, &it, line);
  gtk_text_buffer_place_cursor(d->buffer, &it);
  gtk_text_view_scroll_to_mark(d->view, gtk_text_buffer_get_insert(d->buffer), 0.1, FALSE, 0, 0);
}

// Counts open documents; closed slots in S->docs are skipped.
int OpenCount() {
  int n = 0;
  if (S)
    for (DocRec* r : S->docs)
      if (r->doc.is_valid) ++n;
  return n;
}

// Called after every open and close, so registered widgets turn sensitive with the first document
// and insensitive after the last.
void UpdateDocumentSensitive() {
  if (!S) return;
  gboolean on = OpenCount() > 0;
  for (GtkWidget* w : S->doc_sensitive) gtk_widget_set_sensitive(w, on);
}

// Destroy handler that keeps S->doc_sensitive free of dead widgets.
void OnSensitiveDestroyed(GtkWidget* w, gpointer) {
  if (!S) return;
  auto& v = S->doc_sensitive;
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

// Maps a notebook page to its document. Closed slots are skipped, which matters while
// CloseDocument removes a page.
DocRec* RecOfPage(GtkWidget* page) {
  if (!S) return nullptr;
  for (DocRec* r : S->docs)
    if (r->doc.is_valid && r->page == page) return r;
  return nullptr;
}

void ShowDocument(DocRec* r) {
  // page_num is -1 for a page not in the notebook; the current page is then left alone.
  int n = gtk_notebook_page_num(GTK_NOTEBOOK(S->doc_notebook), r->page);
  if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(S->doc_notebook), n);
}

// Resolves symbolic links and "..". Returns "" when the path does not exist, and callers treat ""
// as not found. Two paths to one file resolve to the same string, so they share one document.
std::string RealPath(const std::string& path) {
  char* rp = realpath(path.c_str(), nullptr);
  if (!rp) return std::string();
  std::string out(rp);
  free(rp);
  return out;
}

// A relative path is joined to the current folder without being normalised; RealPath does the
// normalising afterwards.
std::string AbsolutePath(const std::string& path) {
  if (g_path_is_absolute(path.c_str())) return path;
  gchar* cwd = g_get_current_dir();
  gchar* full = g_build_filename(cwd, path.c_str(), NULL);
  std::string out(full);
  g_free(full);
  g_free(cwd);
  return out;
}

// A null format gives "", and so does a failed format.
std::string Vformat(const gchar* format, va_list ap) {
  if (!format) return std::string();
  gchar* s = g_strdup_vprintf(format, ap);
  std::string out(s ? s : "");
  g_free(s);
  return out;
}

// ---- status bar --------------------------------------------------------------

void SetStatus(bool log, const std::string& text) {
  // status_text always changes. Only with log true is the text also appended to status_log and,
  // with an "HH:MM:SS: " stamp, to the Status page. Pop before push keeps at most one message of
  // the host's context on the bar.
  if (!S) return;
  S->status_text = text;
  if (S->statusbar) {
    gtk_statusbar_pop(GTK_STATUSBAR(S->statusbar), S->status_context);
    gtk_statusbar_push(GTK_STATUSBAR(S->statusbar), S->status_context, text.c_str());
  }
  if (!log) return;
  S->status_log.push_back(text);
  if (S->log_view) {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%H:%M:%S: ", &tmv);
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(S->log_view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(b, &end);
    std::string line = std::string(stamp) + text + "\n";
    gtk_text_buffer_insert(b, &end, line.c_str(), -1);
  }
}

// ---- dialogs -------------------------------------------------------------------

bool AskHandler(const DialogRequest& req, DialogAnswer* answer) {
  // Returns true whenever a handler is set, even when it throws, in which case a default
  // DialogAnswer is used. The real dialog is therefore never shown while a handler is installed,
  // and no exception reaches the plug-in's C code.
  if (!S || !S->dialog_handler) return false;
  try {
    *answer = S->dialog_handler(req);
  } catch (const std::exception& e) {
    Warn(std::string("dialog handler failed: ") + e.what());
    *answer = DialogAnswer();
  } catch (...) {
    Warn("dialog handler failed");
    *answer = DialogAnswer();
  }
  return true;
}

GtkWindow* MainWindow() { return S && S->window ? GTK_WINDOW(S->window) : nullptr; }

// Sets running_dialog for CancelRunningDialog while the nested main loop of gtk_dialog_run runs. A
// dialog opened from inside another restores the outer one on return.
gint RunDialog(GtkWidget* dialog) {
  GtkWidget* outer = S ? S->running_dialog : nullptr;
  if (S) S->running_dialog = dialog;
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (S) S->running_dialog = outer;
  return response;
}

// ---- the function tables --------------------------------------------------------

// Host services belong to the GTK main thread. A call from another thread is
// refused and counted, so a plug-in's threading fault shows in its tests
// instead of corrupting GTK's state now and then.
GThread* gtk_thread = nullptr;
// Atomic because other threads increment it.
std::atomic<int> off_thread_calls{0};

// Before CreateMainWindow records the GTK thread, every call is allowed.
bool OnGtkThread(const char* what) {
  if (!gtk_thread || g_thread_self() == gtk_thread) return true;
  ++off_thread_calls;
  Warn(std::string(what) + " called outside the GTK main thread; ignored");
  return false;
}

// The current notebook page is mapped to its open document. With no page, or a page that is not a
// document, the result is null.
GeanyDocument* f_document_get_current() {
  if (!OnGtkThread("document_get_current")) return nullptr;
  if (!S || !S->doc_notebook) return nullptr;
  GtkNotebook* nb = GTK_NOTEBOOK(S->doc_notebook);
  int n = gtk_notebook_get_current_page(nb);
  if (n < 0) return nullptr;
  DocRec* r = RecOfPage(gtk_notebook_get_nth_page(nb, n));
  return r ? &r->doc : nullptr;
}

// Tries the exact stored string first, then the resolved real path of name. Stored names are real
// paths, so a relative or linked name of an open file still finds it.
GeanyDocument* f_document_find_by_filename(const gchar* name) {
  if (!OnGtkThread("document_find_by_filename")) return nullptr;
  if (!S || !name || !*name) return nullptr;
  for (DocRec* r : S->docs)
    if (r->doc.is_valid && r->doc.file_name && strcmp(r->doc.file_name, name) == 0) return &r->doc;
  std::string real = RealPath(name);
  if (real.empty()) return nullptr;
  for (DocRec* r : S->docs)
    if (r->doc.is_valid && r->doc.file_name && real == r->doc.file_name) return &r->doc;
  return nullptr;
}

void OnModifiedChanged(GtkTextBuffer* b, gpointer user) {
  DocRec* r = static_cast<DocRec*>(user);
  // Follows the buffer's modified flag into doc.changed and marks the tab: "a.txt" becomes
  // "*a.txt", and the plain name returns once the buffer is saved.
  r->doc.changed = gtk_text_buffer_get_modified(b);
  GtkWidget* label = gtk_notebook_get_tab_label(GTK_NOTEBOOK(S->doc_notebook), r->page);
  if (label && GTK_IS_LABEL(label) && r->doc.file_name) {
    gchar* base = g_path_get_basename(r->doc.file_name);
    std::string text = r->doc.changed ? std::string("*") + base : std::string(base);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    g_free(base);
  }
}

// The file type and encoding arguments are not used. The steps run in order: resolve the path,
// reuse an open document, read, refuse NUL bytes, then decode. Each failure logs a status line and
// returns null.
GeanyDocument* f_document_open_file(const gchar* filename, gboolean readonly, GeanyFiletype*, const gchar*) {
  if (!OnGtkThread("document_open_file")) return nullptr;
  if (!S || !S->doc_notebook || !filename || !*filename) return nullptr;
  std::string real = RealPath(AbsolutePath(filename));
  if (real.empty()) {
    SetStatus(true, std::string("Could not find file '") + filename + "'.");
    return nullptr;
  }
  // An already open file is only brought to the front; its text is not read again.
  if (GeanyDocument* open = f_document_find_by_filename(real.c_str())) {
    ShowDocument(RecOf(open));
    return open;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GError* err = nullptr;
  if (!g_file_get_contents(real.c_str(), &contents, &length, &err)) {
    SetStatus(true, std::string("Could not open file '") + real + "' (" + (err ? err->message : "") + ").");
    if (err) g_error_free(err);
    return nullptr;
  }
  // A file holding any NUL byte is refused as not text.
  if (memchr(contents, '\0', length)) {
    SetStatus(true, std::string("The file '") + real + "' is not a text file.");
    g_free(contents);
    return nullptr;
  }
  std::string encoding = "UTF-8";
  std::string text;
  // Valid UTF-8 is kept as it is. Anything else is converted from ISO-8859-1, and that encoding is
  // remembered for document_save_file.
  if (g_utf8_validate(contents, gssize(length), nullptr)) {
    text.assign(contents, length);
  } else {
    // Kept in its own encoding on save.
    gsize out_len = 0;
    gchar* conv = g_convert(contents, gssize(length), "UTF-8", "ISO-8859-1", nullptr, &out_len, nullptr);
    if (!conv) {
      SetStatus(true, std::string("The file '") + real + "' has an unknown encoding.");
      g_free(contents);
      return nullptr;
    }
    text.assign(conv, out_len);
    g_free(conv);
    encoding = "ISO-8859-1";
  }
  g_free(contents);

  // The first closed slot is reused so that its index and its place in documents_array stay. A new
  // slot gets the next index: with two slots, the third document gets index 2.
  DocRec* r = nullptr;
  for (DocRec* x : S->docs)
    if (!x->doc.is_valid) {
      r = x;
      break;
    }
  if (!r) {
    r = new DocRec();
    r->doc.index = gint(S->docs.size());
    S->docs.push_back(r);
    g_ptr_array_add(S->data.documents_array, &r->doc);
  }
  r->encoding = encoding;
  r->view = gtk_text_view_new();
  // Named "scintilla" so that lookups by widget name find the editor.
  gtk_widget_set_name(r->view, "scintilla");
  PangoFontDescription* font = pango_font_description_from_string("Monospace 10");
  gtk_widget_modify_font(r->view, font);
  pango_font_description_free(font);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(r->view), 4);
  r->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->view));
  gtk_text_buffer_set_text(r->buffer, text.c_str(), gint(text.size()));
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(r->buffer, &start);
  gtk_text_buffer_place_cursor(r->buffer, &start);
  // Cleared after loading, so a freshly opened document is not changed. The "modified-changed"
  // handler is connected only after the page is in the notebook, because it reads the tab label
  // through the notebook.
  gtk_text_buffer_set_modified(r->buffer, FALSE);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(r->view), !readonly);
  r->page = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(r->page), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(r->page), r->view);

  r->sci = new SciData();
  r->sci->doc = &r->doc;
  r->sci->view = GTK_TEXT_VIEW(r->view);
  r->sci->buffer = r->buffer;
  // Registering the SciData makes SciOf, and so the sci and scintilla functions, find this view.
  S->live_sci.insert(r->sci);
  // Marker 1 is the bookmark, as the editor defines it.
  r->sci->styles[1].symbol = SC_MARK_SHORTARROW;
  r->sci->styles[1].back = 0xE0C0A0;
  // The left border window is the gutter that OnGutterExpose draws and OnGutterPress reads.
  gtk_text_view_set_border_window_size(GTK_TEXT_VIEW(r->view), GTK_TEXT_WINDOW_LEFT, 14);
  g_signal_connect(r->view, "expose-event", G_CALLBACK(OnGutterExpose), r->sci);
  g_signal_connect(r->view, "button-press-event", G_CALLBACK(OnGutterPress), r->sci);

  r->doc.is_valid = TRUE;
  // Owned by the document and freed by CloseDocument. It is always the resolved real path.
  r->doc.file_name = g_strdup(real.c_str());
  r->doc.editor = &r->editor;
  r->doc.changed = FALSE;
  r->doc.readonly = readonly;
  r->editor.document = &r->doc;
  r->editor.sci = reinterpret_cast<ScintillaObject*>(r->view);

  gchar* base = g_path_get_basename(real.c_str());
  GtkWidget* label = gtk_label_new(base);
  g_free(base);
  gtk_widget_show_all(r->page);
  gtk_notebook_append_page(GTK_NOTEBOOK(S->doc_notebook), r->page, label);
  g_signal_connect(r->buffer, "modified-changed", G_CALLBACK(OnModifiedChanged), r);
  ShowDocument(r);
  UpdateDocumentSensitive();
  return &r->doc;
}

// Without force, a document is written only when it has changes and is not read-only. With force
// it is written in any case. Every outcome logs a status line.
gboolean f_document_save_file(GeanyDocument* doc, gboolean force) {
  if (!OnGtkThread("document_save_file")) return FALSE;
  DocRec* r = RecOf(doc);
  if (!r || !r->doc.is_valid || !r->doc.file_name) return FALSE;
  if (!force && (!r->doc.changed || r->doc.readonly)) return FALSE;
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(r->buffer, &a, &b);
  gchar* text = gtk_text_buffer_get_text(r->buffer, &a, &b, TRUE);
  std::string bytes(text);
  g_free(text);
  // The text is converted back to the encoding it was read in. Text that has no form in that
  // encoding fails the save, and the file is left untouched.
  if (r->encoding != "UTF-8") {
    gsize out_len = 0;
    gchar* conv = g_convert(bytes.data(), gssize(bytes.size()), r->encoding.c_str(), "UTF-8", nullptr,
                            &out_len, nullptr);
    if (!conv) {
      SetStatus(true, std::string("Error saving file '") + r->doc.file_name +
                          "': the text does not fit its encoding " + r->encoding + ".");
      return FALSE;
    }
    bytes.assign(conv, out_len);
    g_free(conv);
  }
  // Written to a temporary file and renamed over the old one, keeping its
  // permission bits: an interrupted save never leaves a cut file.
  int mode = 0644;
  struct stat st;
  // The old file's permission bits are kept, including the special ones (07777). A file that did
  // not exist gets 0644.
  const bool existed = stat(r->doc.file_name, &st) == 0;
  if (existed) mode = int(st.st_mode & 07777);
  GError* err = nullptr;
  if (!g_file_set_contents_full(r->doc.file_name, bytes.data(), gssize(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &err)) {
    SetStatus(true, std::string("Error saving file '") + r->doc.file_name + "' (" +
                        (err ? err->message : "") + ").");
    if (err) g_error_free(err);
    return FALSE;
  }
  // The new file was created through the umask, which may have taken bits
  // the old file had.
  if (existed) (void)chmod(r->doc.file_name, mode_t(mode));
  // Clearing the flag fires OnModifiedChanged, which sets doc.changed to FALSE and takes the "*"
  // off the tab.
  gtk_text_buffer_set_modified(r->buffer, FALSE);
  SetStatus(true, std::string("File ") + r->doc.file_name + " saved.");
  return TRUE;
}

// An unknown or closed sci gives 0, as in the other sci functions.
gint f_sci_get_line_count(ScintillaObject* sci) {
  if (!OnGtkThread("sci_get_line_count")) return 0;
  SciData* d = SciOf(sci);
  return d ? LineCount(d) : 0;
}

gint f_sci_get_current_line(ScintillaObject* sci) {
  if (!OnGtkThread("sci_get_current_line")) return 0;
  SciData* d = SciOf(sci);
  return d ? MarkLine(d, gtk_text_buffer_get_insert(d->buffer)) : 0;
}

gboolean f_sci_is_marker_set_at_line(ScintillaObject* sci, gint line, gint marker) {
  if (!OnGtkThread("sci_is_marker_set_at_line")) return FALSE;
  SciData* d = SciOf(sci);
  if (!d || marker < 0 || marker > SC_MARKER_MAX) return FALSE;
  // The marker bit is shifted down to 0 or 1.
  return (MarkerGet(d, line) >> marker) & 1u;
}

void f_sci_set_marker_at_line(ScintillaObject* sci, gint line, gint marker) {
  if (!OnGtkThread("sci_set_marker_at_line")) return;
  if (SciData* d = SciOf(sci)) MarkerAdd(d, line, marker);
}

void f_sci_delete_marker_at_line(ScintillaObject* sci, gint line, gint marker) {
  if (!OnGtkThread("sci_delete_marker_at_line")) return;
  if (SciData* d = SciOf(sci)) MarkerDelete(d, line, marker);
}

void f_sci_goto_line(ScintillaObject* sci, gint line, gboolean) {
  if (!OnGtkThread("sci_goto_line")) return;
  if (SciData* d = SciOf(sci)) GotoLine(d, line);
}

// wparam carries the marker number for the define and set messages, but the line for add, delete
// and get. Each message validates the field it uses, and messages not listed return 0.
sptr_t f_scintilla_send_message(ScintillaObject* sci, unsigned int message, uptr_t wparam, sptr_t lparam) {
  if (!OnGtkThread("scintilla_send_message")) return 0;
  SciData* d = SciOf(sci);
  if (!d) return 0;
  const int marker = int(intptr_t(wparam));
  const bool marker_ok = marker >= 0 && marker <= SC_MARKER_MAX;
  switch (message) {
    case SCI_MARKERDEFINE:
      if (!marker_ok) return 0;
      d->styles[marker].symbol = int(lparam);
      RefreshMarkerTag(d, marker);
      return 0;
    case SCI_MARKERSETFORE:
      // Only the low 24 bits, the 0xBBGGRR colour, are kept.
      if (marker_ok) d->styles[marker].fore = uint32_t(lparam) & 0xFFFFFFu;
      return 0;
    case SCI_MARKERSETBACK:
      if (!marker_ok) return 0;
      d->styles[marker].back = uint32_t(lparam) & 0xFFFFFFu;
      RefreshMarkerTag(d, marker);
      return 0;
    case SCI_MARKERSETALPHA:
      if (!marker_ok) return 0;
      // Clamped to 0..256: -5 is stored as 0 and 300 as 256, which ToGdk treats as opaque.
      d->styles[marker].alpha = int(std::min<sptr_t>(std::max<sptr_t>(lparam, 0), 256));
      RefreshMarkerTag(d, marker);
      return 0;
    case SCI_MARKERADD: return MarkerAdd(d, int(intptr_t(wparam)), int(lparam));
    case SCI_MARKERDELETE:
      // lparam -1 removes every marker on the line; other values outside the marker range are
      // ignored.
      if (lparam >= -1 && lparam <= SC_MARKER_MAX) MarkerDelete(d, int(intptr_t(wparam)), int(lparam));
      return 0;
    case SCI_MARKERDELETEALL:
      if (marker == -1 || marker_ok) MarkerDeleteAll(d, marker);
      return 0;
    case SCI_MARKERGET: return sptr_t(MarkerGet(d, int(intptr_t(wparam))));
    case SCI_GETLINECOUNT: return LineCount(d);
    case SCI_GETCURRENTPOS: {
      GtkTextIter it;
      gtk_text_buffer_get_iter_at_mark(d->buffer, &it, gtk_text_buffer_get_insert(d->buffer));
      // A GTK offset counts characters from the buffer start.
      return gtk_text_iter_get_offset(&it);
    }
    case SCI_LINEFROMPOSITION: {
      GtkTextIter it;
      gtk_text_buffer_get_iter_at_offset(d->buffer, &it, int(intptr_t(wparam)));
      return gtk_text_iter_get_line(&it);
    }
    case SCI_GOTOLINE: GotoLine(d, int(intptr_t(wparam))); return 0;
    default: return 0;
  }
}

gboolean f_editor_goto_pos(GeanyEditor* editor, gint pos, gboolean) {
  if (!OnGtkThread("editor_goto_pos")) return FALSE;
  // Negative positions start at 0. The document's page is brought to the front before scrolling,
  // so the cursor is shown in a visible view.
  if (!editor) return FALSE;
  SciData* d = SciOf(editor->sci);
  if (!d) return FALSE;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(d->buffer, &it, std::max(pos, 0));
  gtk_text_buffer_place_cursor(d->buffer, &it);
  if (DocRec* r = RecOf(d->doc)) ShowDocument(r);
  gtk_text_view_scroll_to_mark(d->view, gtk_text_buffer_get_insert(d->buffer), 0.1, FALSE, 0, 0);
  return TRUE;
}

void f_ui_set_statusbar(gboolean log, const gchar* format, ...) {
  if (!OnGtkThread("ui_set_statusbar")) return;
  va_list ap;
  va_start(ap, format);
  // The plug-in's printf-style format is expanded before SetStatus.
  std::string text = Vformat(format, ap);
  va_end(ap);
  SetStatus(log, text);
}

gboolean PulseProgress(gpointer) {
  // Returning TRUE keeps the 200 ms pulse going.
  if (!S || !S->progressbar) return FALSE;
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(S->progressbar));
  return TRUE;
}

// A second start only replaces the text; the timer check keeps a single pulse source.
void f_ui_progress_bar_start(const gchar* text) {
  if (!OnGtkThread("ui_progress_bar_start")) return;
  if (!S || !S->progressbar) return;
  S->progress_text = text ? text : "";
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(S->progressbar), S->progress_text.c_str());
  gtk_widget_show(S->progressbar);
  if (!S->progress_timer) S->progress_timer = g_timeout_add(200, PulseProgress, nullptr);
}

void f_ui_progress_bar_stop() {
  if (!OnGtkThread("ui_progress_bar_stop")) return;
  if (!S || !S->progressbar) return;
  // The pulse source is removed and its id cleared, so ProgressBarActive answers false.
  if (S->progress_timer) g_source_remove(S->progress_timer);
  S->progress_timer = 0;
  S->progress_text.clear();
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(S->progressbar), "");
  gtk_widget_hide(S->progressbar);
}

// A widget is recorded once, and repeated calls only set its sensitivity again. It is set from the
// current number of open documents at once, so a widget added with no document open starts
// insensitive.
void f_ui_add_document_sensitive(GtkWidget* widget) {
  if (!OnGtkThread("ui_add_document_sensitive")) return;
  if (!S || !widget || !GTK_IS_WIDGET(widget)) return;
  auto& v = S->doc_sensitive;
  if (std::find(v.begin(), v.end(), widget) == v.end()) {
    v.push_back(widget);
    g_signal_connect(widget, "destroy", G_CALLBACK(OnSensitiveDestroyed), nullptr);
  }
  gtk_widget_set_sensitive(widget, OpenCount() > 0);
}

void f_ui_widget_set_tooltip_text(GtkWidget* widget, const gchar* text) {
  if (!OnGtkThread("ui_widget_set_tooltip_text")) return;
  if (widget && GTK_IS_WIDGET(widget)) gtk_widget_set_tooltip_text(widget, text);
}

// The search runs from the given widget's toplevel, or from the main window when widget is null.
// It covers only that tree (see FindEverywhere).
GtkWidget* f_ui_lookup_widget(GtkWidget* widget, const gchar* name) {
  if (!OnGtkThread("ui_lookup_widget")) return nullptr;
  if (!name) return nullptr;
  GtkWidget* root = widget ? gtk_widget_get_toplevel(widget) : (S ? S->window : nullptr);
  if (!root) return nullptr;
  return FindWidgetByName(root, name);
}

const gchar* f_ui_lookup_stock_label(const gchar* stock_id) {
  if (!OnGtkThread("ui_lookup_stock_label")) return nullptr;
  GtkStockItem item;
  // The label belongs to GTK's stock table and must not be freed by the caller.
  if (stock_id && gtk_stock_lookup(stock_id, &item)) return item.label;
  return nullptr;
}

void f_dialogs_show_msgbox(GtkMessageType type, const gchar* format, ...) {
  if (!OnGtkThread("dialogs_show_msgbox")) return;
  va_list ap;
  va_start(ap, format);
  std::string text = Vformat(format, ap);
  va_end(ap);
  DialogRequest req;
  req.kind = DialogKind::MessageBox;
  req.type = type;
  req.text = text;
  DialogAnswer ans;
  // A dialog handler takes the message, and nothing is shown. Otherwise a modal dialog runs until
  // OK or close.
  if (AskHandler(req, &ans)) return;
  GtkWidget* dlg =
      gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  RunDialog(dlg);
  gtk_widget_destroy(dlg);
}

gboolean f_dialogs_show_question(const gchar* format, ...) {
  if (!OnGtkThread("dialogs_show_question")) return FALSE;
  va_list ap;
  va_start(ap, format);
  std::string text = Vformat(format, ap);
  va_end(ap);
  DialogRequest req;
  req.kind = DialogKind::Question;
  req.type = GTK_MESSAGE_QUESTION;
  req.text = text;
  DialogAnswer ans;
  // Without a handler, only the Yes button answers TRUE; closing the window counts as no.
  if (AskHandler(req, &ans)) return ans.yes;
  GtkWidget* dlg = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", text.c_str());
  gint response = RunDialog(dlg);
  gtk_widget_destroy(dlg);
  return response == GTK_RESPONSE_YES;
}

gchar* f_dialogs_show_input(const gchar* title, GtkWindow* parent, const gchar* label_text,
                            const gchar* default_text) {
  if (!OnGtkThread("dialogs_show_input")) return nullptr;
  DialogRequest req;
  req.kind = DialogKind::Input;
  req.title = title ? title : "";
  req.text = label_text ? label_text : "";
  req.default_text = default_text ? default_text : "";
  DialogAnswer ans;
  // Returns a newly allocated copy of the text, which the caller frees, or null when cancelled.
  // The handler's yes flag stands for OK.
  if (AskHandler(req, &ans)) return ans.yes ? g_strdup(ans.text.c_str()) : nullptr;
  GtkWidget* dlg =
      gtk_dialog_new_with_buttons(title, parent ? parent : MainWindow(), GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
                                  GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_ACCEPT, NULL);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (label_text && *label_text) gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label_text), FALSE, FALSE, 4);
  GtkWidget* entry = gtk_entry_new();
  if (default_text) gtk_entry_set_text(GTK_ENTRY(entry), default_text);
  // Enter in the entry triggers the default response, which is ACCEPT, so typing a text and
  // pressing Enter accepts it.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
  gtk_widget_show_all(dlg);
  gint response = RunDialog(dlg);
  gchar* out = response == GTK_RESPONSE_ACCEPT ? g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))) : nullptr;
  gtk_widget_destroy(dlg);
  return out;
}

gint f_utils_mkdir(const gchar* path, gboolean parents) {
  // Returns 0 on success, otherwise errno, or EIO when errno was left at 0. It is not checked for
  // the GTK thread, since it touches no GTK state.
  if (!path || !*path) return EINVAL;
  int rc = parents ? g_mkdir_with_parents(path, 0700) : g_mkdir(path, 0700);
  return rc == 0 ? 0 : (errno ? errno : EIO);
}

// Edits in place and returns the same pointer. For example, "a-b_c" with chars "-_" becomes "abc".
gchar* f_utils_str_remove_chars(gchar* string, const gchar* chars) {
  if (!string || !chars) return string;
  gchar* w = string;
  for (const gchar* r = string; *r; ++r)
    if (!strchr(chars, *r)) *w++ = *r;
  *w = '\0';
  return string;
}

// Maps the record handed to a plug-in back to its LoadedPlugin, by address. Unknown records give
// null.
LoadedPlugin* OwnerOf(GeanyPlugin* plugin) {
  if (!S || !plugin) return nullptr;
  for (LoadedPlugin* p : S->plugins)
    if (&p->record == plugin) return p;
  return nullptr;
}

// Removed from the list before it is freed, so a stale pointer passed to keybindings_set_item
// fails the list check.
void DeleteKeyGroup(GeanyKeyGroup* g) {
  if (!S || !g) return;
  auto& v = S->key_groups;
  v.erase(std::remove(v.begin(), v.end(), g), v.end());
  delete g;
}

GeanyKeyGroup* f_plugin_set_key_group(GeanyPlugin* plugin, const gchar* name, gsize count,
                                      GeanyKeyGroupCallback callback) {
  // A name that is null or empty, a count above 10000, or an unknown plug-in is refused with null.
  // A second call replaces the first group and all its bindings.
  if (!OnGtkThread("plugin_set_key_group")) return nullptr;
  LoadedPlugin* owner = OwnerOf(plugin);
  if (!owner || !name || !*name || count > 10000) return nullptr;
  if (owner->group) DeleteKeyGroup(owner->group);
  GeanyKeyGroup* g = new GeanyKeyGroup();
  g->name = name;
  g->callback = callback;
  g->items.resize(count);
  g->owner = owner;
  owner->group = g;
  S->key_groups.push_back(g);
  return g;
}

GeanyKeyBinding* f_keybindings_set_item(GeanyKeyGroup* group, gsize key_id, GeanyKeyCallback callback,
                                        guint key, GdkModifierType mod, const gchar* name, const gchar* label,
                                        GtkWidget*) {
  // key_id must be below the count given to plugin_set_key_group. A slot set twice takes the later
  // values, and a null label falls back to the name.
  if (!OnGtkThread("keybindings_set_item")) return nullptr;
  if (!S || !group || std::find(S->key_groups.begin(), S->key_groups.end(), group) == S->key_groups.end())
    return nullptr;
  if (key_id >= group->items.size()) return nullptr;
  GeanyKeyBinding& kb = group->items[key_id];
  kb.set = true;
  kb.id = key_id;
  kb.name = name ? name : "";
  kb.label = label ? label : kb.name;
  kb.key = key;
  kb.mods = mod;
  kb.callback = callback;
  return &kb;
}

// Exceptions are caught here so that they never unwind through GLib's C frames. Returning FALSE
// ends the source, and GLib then calls TimerDestroyed.
gboolean TimerTrampoline(gpointer user) {
  TimerRec* t = static_cast<TimerRec*>(user);
  try {
    return t->function(t->data);
  } catch (...) {
    Warn("a plug-in timer failed; it is removed");
    return FALSE;
  }
}

// Destroy notify of each plug-in source. It runs however the source ends (FALSE returned,
// g_source_remove), drops the record from its owner's list and frees it.
void TimerDestroyed(gpointer user) {
  TimerRec* t = static_cast<TimerRec*>(user);
  auto& v = t->owner->timers;
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
  delete t;
}

// Returns the GLib source id, or 0 when the plug-in is unknown or function is null.
guint f_plugin_timeout_add(GeanyPlugin* plugin, guint interval, GSourceFunc function, gpointer data) {
  if (!OnGtkThread("plugin_timeout_add")) return 0;
  LoadedPlugin* owner = OwnerOf(plugin);
  if (!owner || !function) return 0;
  TimerRec* t = new TimerRec();
  t->owner = owner;
  t->function = function;
  t->data = data;
  owner->timers.push_back(t);
  t->id = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, TimerTrampoline, t, TimerDestroyed);
  return t->id;
}

// These tables are filled by position, so their order has to follow the members of the structs
// declared in Host.h.
DocumentFuncs document_funcs = {f_document_get_current, f_document_find_by_filename, f_document_open_file,
                                f_document_save_file};
SciFuncs sci_funcs = {f_sci_get_line_count,     f_sci_get_current_line,      f_sci_is_marker_set_at_line,
                      f_sci_set_marker_at_line, f_sci_delete_marker_at_line, f_sci_goto_line};
ScintillaFuncs scintilla_funcs = {f_scintilla_send_message};
EditorFuncs editor_funcs = {f_editor_goto_pos};
UIUtilsFuncs ui_funcs = {f_ui_set_statusbar,          f_ui_progress_bar_start,      f_ui_progress_bar_stop,
                         f_ui_add_document_sensitive, f_ui_widget_set_tooltip_text, f_ui_lookup_widget,
                         f_ui_lookup_stock_label};
DialogFuncs dialog_funcs = {f_dialogs_show_msgbox, f_dialogs_show_question, f_dialogs_show_input};
UtilsFuncs utils_funcs = {f_utils_mkdir, f_utils_str_remove_chars};
KeybindingFuncs keybinding_funcs = {f_keybindings_set_item};
PluginFuncs plugin_funcs = {f_plugin_set_key_group, f_plugin_timeout_add};
// Handed to each plug-in through its geany_functions symbol in LoadPlugin.
GeanyFunctions functions = {&document_funcs, &sci_funcs,   &scintilla_funcs,  &editor_funcs, &ui_funcs,
                            &dialog_funcs,   &utils_funcs, &keybinding_funcs, &plugin_funcs};

// ---- key presses ------------------------------------------------------------------

bool RunBinding(GeanyKeyGroup* g, GeanyKeyBinding& kb) {
  guint id = guint(kb.id);
  try {
    if (g->callback && g->callback(id)) return true;
    if (kb.callback) kb.callback(id);
  } catch (...) {
    Warn("a key binding's callback failed");
  }
  return true;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* ev, gpointer) {
  if (!S) return FALSE;
  // Masking drops lock bits such as Caps Lock, and both keyvals are compared in lower case. Ctrl+A
  // with Caps Lock on therefore matches a binding of GDK_a with the Control mask, while Shift,
  // which is part of the mask, must still match exactly.
  guint mods = ev->state & gtk_accelerator_get_default_mod_mask();
  guint key = gdk_keyval_to_lower(ev->keyval);
  // A copy: a callback may unload the plug-in and its group.
  std::vector<GeanyKeyGroup*> groups = S->key_groups;
  // Groups are searched in creation order and the first matching binding runs; later matches are
  // not tried.
  for (GeanyKeyGroup* g : groups)
    for (GeanyKeyBinding& kb : g->items)
      if (kb.set && kb.key != 0 && gdk_keyval_to_lower(kb.key) == key && guint(kb.mods) == mods)
        return RunBinding(g, kb);
  return FALSE;
}

// ---- main window -------------------------------------------------------------------

GtkWidget* AddMenu(GtkWidget* bar, const char* label, const char* item_name, const char* menu_name) {
  // Returns the new submenu, not the item in the bar.
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (item_name) gtk_widget_set_name(item, item_name);
  GtkWidget* menu = gtk_menu_new();
  if (menu_name) gtk_widget_set_name(menu, menu_name);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

void OnHostItem(GtkMenuItem* item, gpointer) {
  // The default action of host menu items that have no handler of their own: a status line without
  // a log entry.
  SetStatus(false, WidgetLabel(GTK_WIDGET(item)) + ": not handled by this host.");
}

GtkWidget* AddItem(GtkWidget* menu, const char* label, const char* name, GCallback cb) {
  // A null label makes a separator, which gets no activate handler.
  GtkWidget* item = label ? gtk_menu_item_new_with_mnemonic(label) : gtk_separator_menu_item_new();
  if (name) gtk_widget_set_name(item, name);
  if (label) g_signal_connect(item, "activate", cb ? cb : G_CALLBACK(OnHostItem), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void OnSave(GtkWidget*, gpointer) {
  // Not forced, so an unchanged or read-only document is not written.
  if (GeanyDocument* d = f_document_get_current()) f_document_save_file(d, FALSE);
}

void OnClose(GtkMenuItem*, gpointer) {
  GeanyDocument* d = f_document_get_current();
  if (!d) return;
  // A yes is followed by a save. When that save fails, for example on a read-only document, the
  // document stays open. A no closes it and drops the changes.
  if (d->changed && f_dialogs_show_question("The file '%s' is not saved. Save it now?", d->file_name))
    if (!f_document_save_file(d, FALSE)) return;  // keep the text when saving failed
  CloseDocument(d);
}

// ---- a chooser keeps a typed path ----
//
// Once GTK's file chooser has read its folder it selects the folder's first
// file, and that selection writes the file's name into the location entry.
// When the folder is read only after a path was typed there (a large or
// slow folder, a busy machine), the typed path is replaced and the chooser
// answers with the first file of the folder instead of the typed one. The
// chooser's entries therefore refuse a change that a list selection makes
// without the user acting in the chooser while they hold a typed name or
// path. A folder path (ending in "/") that the chooser wrote itself may
// still be replaced, as GTK does; a row the user picks always is.

// True while the selection of one of the chooser's lists is changing.
bool ListSelectionChanging(GtkWidget* w) {
  // g_signal_get_invocation_hint is non-null only while a signal is being emitted on the selection
  // object. gtk_container_forall visits internal children too, so the chooser's own lists are
  // reached.
  if (GTK_IS_TREE_VIEW(w) && g_signal_get_invocation_hint(gtk_tree_view_get_selection(GTK_TREE_VIEW(w))))
    return true;
  if (!GTK_IS_CONTAINER(w)) return false;
  // Carries the result through the C callback of gtk_container_forall and stops visiting after the
  // first hit.
  struct Walk {
    bool found = false;
    static void Visit(GtkWidget* child, gpointer data) {
      auto* walk = static_cast<Walk*>(data);
      if (!walk->found) walk->found = ListSelectionChanging(child);
    }
  } walk;
  gtk_container_forall(GTK_CONTAINER(w), Walk::Visit, &walk);
  return walk.found;
}

// The event being handled comes from the user acting in the chooser.
bool UserActsIn(GtkWidget* dialog) {
  // gtk_get_current_event returns a copy, freed below, or null when no event is being handled, as
  // in a timeout or idle callback.
  GdkEvent* event = gtk_get_current_event();
  if (!event) return false;
  GtkWidget* target = gtk_get_event_widget(event);
  const bool in = target && gtk_widget_get_toplevel(target) == dialog;
  gdk_event_free(event);
  return in;
}

bool KeepsTypedText(GtkEditable* editable, GtkWidget* dialog) {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(editable));
  const size_t n = text ? strlen(text) : 0;
  // An empty entry is not guarded, nor is a text ending in "/", the folder path the chooser writes
  // itself.
  if (n == 0 || text[n - 1] == '/') return false;
  return ListSelectionChanging(dialog) && !UserActsIn(dialog);
}

void KeepTypedTextOnDelete(GtkEditable* editable, gint, gint, gpointer dialog) {
  // Stopping the emission cancels the deletion, so the typed text stays.
  if (KeepsTypedText(editable, GTK_WIDGET(dialog))) g_signal_stop_emission_by_name(editable, "delete-text");
}

void KeepTypedTextOnInsert(GtkEditable* editable, gchar*, gint, gpointer, gpointer dialog) {
  if (KeepsTypedText(editable, GTK_WIDGET(dialog))) g_signal_stop_emission_by_name(editable, "insert-text");
}

// An entry of the chooser is guarded once it gets the focus, as it does
// before anything is typed into it.
void GuardFocusedEntry(GtkWindow* dialog, GtkWidget* focus, gpointer) {
  // The object data marks an entry already guarded, so its handlers are connected once even when
  // it gets the focus again.
  if (!focus || !GTK_IS_ENTRY(focus) || g_object_get_data(G_OBJECT(focus), "host-keeps-typed-text")) return;
  g_object_set_data(G_OBJECT(focus), "host-keeps-typed-text", GINT_TO_POINTER(1));
  g_signal_connect(focus, "delete-text", G_CALLBACK(KeepTypedTextOnDelete), dialog);
  g_signal_connect(focus, "insert-text", G_CALLBACK(KeepTypedTextOnInsert), dialog);
}

// A file chooser of the host that starts in a folder, that of the current
// document or else the working folder. Without one it shows its recently
// used files, and its location entry then completes typed names against no
// list at all (GTK complains on every key). A path typed into it is kept
// (see above).
GtkWidget* HostFileChooser(const char* title, GtkFileChooserAction action, const char* accept) {
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title, MainWindow(), action, GTK_STOCK_CANCEL,
                                               GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, NULL);
  // Entries are guarded as they take the focus, since the chooser builds its location entry only
  // when it is first shown.
  g_signal_connect(dlg, "set-focus", G_CALLBACK(GuardFocusedEntry), nullptr);
  GeanyDocument* doc = f_document_get_current();
  // Both branches return newly allocated strings, freed below.
  gchar* folder = doc && doc->file_name ? g_path_get_dirname(doc->file_name) : g_get_current_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), folder);
  g_free(folder);
  return dlg;
}

// The chosen file of a chooser that was accepted, or "".
std::string RunFileChooser(GtkWidget* dlg) {
  // Destroys the dialog in every case. Anything but ACCEPT, or an accept without a file name,
  // gives "".
  std::string chosen;
  if (RunDialog(dlg) == GTK_RESPONSE_ACCEPT) {
    gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
    if (f) chosen = f;
    g_free(f);
  }
  gtk_widget_destroy(dlg);
  return chosen;
}

void OnOpen(GtkWidget*, gpointer) {
  std::string f = RunFileChooser(HostFileChooser("Open File", GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_OPEN));
  // Opened read-write; an empty answer means the chooser was cancelled.
  if (!f.empty()) f_document_open_file(f.c_str(), FALSE, nullptr, nullptr);
}

// A new document is a file of its own: the chooser names it, an empty file
// is made unless one is there already (its text is kept), and it opens.
void OnNew(GtkWidget*, gpointer) {
  std::string f = RunFileChooser(HostFileChooser("New File", GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_NEW));
  if (f.empty()) return;
  // A file that already exists is opened as it is, without being emptied.
  if (!g_file_test(f.c_str(), G_FILE_TEST_EXISTS)) {
    GError* err = nullptr;
    if (!g_file_set_contents(f.c_str(), "", 0, &err)) {
      SetStatus(true, std::string("Could not create file '") + f + "' (" + (err ? err->message : "") + ").");
      if (err) g_error_free(err);
      return;
    }
  }
  f_document_open_file(f.c_str(), FALSE, nullptr, nullptr);
}

void OnPreferences(GtkMenuItem*, gpointer) {
  if (!S) return;
  // Plug-ins are tried in load order, and the first one whose preferences dialog opens ends the
  // search.
  for (LoadedPlugin* p : S->plugins)
    if (ShowPreferences(p)) return;
  SetStatus(false, "No plug-in has preferences.");
}

// Reset by CreateMainWindow and read through QuitRequested.
bool quit_requested = false;

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  quit_requested = true;
  if (gtk_main_level() > 0) gtk_main_quit();
  // Quits only when a main loop runs. Returning TRUE stops GTK from destroying the window, which
  // DestroyMainWindow does later.
  return TRUE;  // the window goes when the host has unloaded its plug-ins
}

void OnQuit(GtkMenuItem*, gpointer) { OnDelete(nullptr, nullptr, nullptr); }

// Sets S->log_view, so it must run after S exists and before any logged status.
GtkWidget* LogPage() {
  GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  S->log_view = gtk_text_view_new();
  gtk_widget_set_name(S->log_view, "msgwin_status");
  gtk_text_view_set_editable(GTK_TEXT_VIEW(S->log_view), FALSE);
  gtk_container_add(GTK_CONTAINER(sw), S->log_view);
  return sw;
}

GtkWidget* Placeholder(const char* name, const char* text) {
  GtkWidget* l = gtk_label_new(text);
  gtk_widget_set_name(l, name);
  return l;
}

// The work area of the screen's first monitor: its geometry, less what the
// window manager keeps for panels (_NET_WORKAREA) when it says so.
GdkRectangle WorkArea(GdkScreen* screen) {
  // For example, a monitor of 1920x1080 with a work area of 0, 32, 1920, 1048 gives 1920x1048 at y
  // 32. Without the property, or with a rectangle that does not meet the monitor, the monitor's
  // geometry is used.
  GdkRectangle area;
  gdk_screen_get_monitor_geometry(screen, 0, &area);
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // Asks for four 32-bit items. length counts bytes, and each item arrives as a C long, so four
  // items need 4*sizeof(long) bytes.
  if (gdk_property_get(gdk_screen_get_root_window(screen), gdk_atom_intern_static_string("_NET_WORKAREA"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format, &length,
                       &data) &&
      format == 32 && length >= 4 * int(sizeof(long))) {
    // Format 32 comes as C longs: x, y, width, height of the first desktop.
    const long* v = reinterpret_cast<const long*>(data);
    GdkRectangle desk = {int(v[0]), int(v[1]), int(v[2]), int(v[3])}, both;
    if (desk.width > 0 && desk.height > 0 && gdk_rectangle_intersect(&area, &desk, &both)) area = both;
  }
  // data stays null when the property is missing, and g_free accepts null.
  g_free(data);
  return area;
}

// Menu item with a Ctrl accelerator.
GtkWidget* AddCtrlItem(GtkWidget* menu, const char* label, const char* name, GCallback cb, guint key,
                       GtkAccelGroup* accel) {
  GtkWidget* item = AddItem(menu, label, name, cb);
  // GTK_ACCEL_VISIBLE shows the Ctrl shortcut next to the item's label.
  gtk_widget_add_accelerator(item, "activate", accel, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  return item;
}

// The status bar row holds the progress bar only while it runs; the row
// keeps the height of the taller of the two, so the window's content does
// not move when the progress bar comes and goes.
void FixStatusRowHeight(GtkWidget* row) {
  GtkRequisition status, progress;
  // The progress bar's height depends on its text, so it is measured with a sample text that is
  // then cleared.
  gtk_widget_size_request(S->statusbar, &status);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(S->progressbar), "Debugging");
  gtk_widget_size_request(S->progressbar, &progress);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(S->progressbar), "");
  gtk_widget_set_size_request(row, -1, std::max(status.height, progress.height));
}

// The widget names follow those that plug-ins and tests look up through ui_lookup_widget and
// Harness::Find.
void BuildWindow() {
  S->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(S->window, "GeanyMainWindow");
  gtk_window_set_title(GTK_WINDOW(S->window), "zq-host");
  // 1560 by 960 holds a plug-in's page with a full tool bar of labelled
  // buttons beside the sidebar and a dozen lines of its console below the
  // documents; a smaller screen gets its work area. (What the window must
  // at least have fits a 1280 by 720 screen.)
  GdkRectangle area = WorkArea(gtk_window_get_screen(GTK_WINDOW(S->window)));
  // For a work area of 1366x736, the window asks for 1366x736 and is maximised below.
  const int width = std::min(1560, area.width), height = std::min(960, area.height);
  gtk_window_set_default_size(GTK_WINDOW(S->window), width, height);
  // On a small screen the window fills the work area; a window manager
  // keeps its frame inside it, too.
  if (width < 1560 || height < 960) gtk_window_maximize(GTK_WINDOW(S->window));
  g_signal_connect(S->window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(S->window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(S->window), accel);
  // The window holds its own reference, so the local one is dropped here.
  g_object_unref(accel);

  GtkWidget* vbox = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(S->window), vbox);

  S->menubar = gtk_menu_bar_new();
  gtk_widget_set_name(S->menubar, "menubar1");
  GtkWidget* file = AddMenu(S->menubar, "_File", "menu_file1", "file1_menu");
  // Ties the File menu to the accel group, so that the Ctrl shortcuts of its items work and are
  // shown.
  gtk_menu_set_accel_group(GTK_MENU(file), accel);
  AddCtrlItem(file, "_New...", "menu_new1", G_CALLBACK(OnNew), GDK_n, accel);
  AddCtrlItem(file, "_Open...", "menu_open1", G_CALLBACK(OnOpen), GDK_o, accel);
  AddCtrlItem(file, "_Save", "menu_save1", G_CALLBACK(OnSave), GDK_s, accel);
  AddItem(file, "_Close", "menu_close1", G_CALLBACK(OnClose));
  AddItem(file, nullptr, nullptr, nullptr);
  AddItem(file, "_Quit", "menu_quit1", G_CALLBACK(OnQuit));
  GtkWidget* edit = AddMenu(S->menubar, "_Edit", "menu_edit1", "edit1_menu");
  AddItem(edit, "Plugin _Preferences", "plugin_preferences1", G_CALLBACK(OnPreferences));
  // The Project menu starts with eight items of the host's own.
  S->project_menu = AddMenu(S->menubar, "_Project", "menu_project1", "project1_menu");
  AddItem(S->project_menu, "_New...", "project_new1", nullptr);
  AddItem(S->project_menu, "_Open...", "project_open1", nullptr);
  AddItem(S->project_menu, "_Recent Projects", "recent_projects1", nullptr);
  AddItem(S->project_menu, "_Close", "project_close1", nullptr);
  AddItem(S->project_menu, nullptr, "separator_project1", nullptr);
  AddItem(S->project_menu, "Apply the D_efault Indentation Settings", "project_indent1", nullptr);
  AddItem(S->project_menu, nullptr, "separator_project2", nullptr);
  AddItem(S->project_menu, "_Properties", "project_properties1", nullptr);
  GtkWidget* build = AddMenu(S->menubar, "_Build", "menu_build1", "build1_menu");
  // The Build menu's item in the menu bar, the widget that the submenu is attached to.
  S->build_item = gtk_menu_get_attach_widget(GTK_MENU(build));
  AddItem(build, "_Compile", "build_compile1", nullptr);
  AddItem(build, "_Build", "build_build1", nullptr);
  AddItem(build, "_Make", "build_make1", nullptr);
  AddItem(build, "_Execute", "build_execute1", nullptr);
  gtk_box_pack_start(GTK_BOX(vbox), S->menubar, FALSE, FALSE, 0);

  S->toolbar = gtk_toolbar_new();
  gtk_widget_set_name(S->toolbar, "toolbar");
  // Icons only, as the editor's own tool bar; the tooltips name them.
  gtk_toolbar_set_style(GTK_TOOLBAR(S->toolbar), GTK_TOOLBAR_ICONS);
  gtk_toolbar_set_icon_size(GTK_TOOLBAR(S->toolbar), GTK_ICON_SIZE_SMALL_TOOLBAR);
  struct {
    const char* stock;
    const char* name;
    const char* tooltip;
    GCallback clicked;
  } const buttons[] = {
      {GTK_STOCK_NEW, "toolbutton_new", "Create a new file", G_CALLBACK(OnNew)},
      {GTK_STOCK_OPEN, "toolbutton_open", "Open an existing file", G_CALLBACK(OnOpen)},
      {GTK_STOCK_SAVE, "toolbutton_save", "Save the current file", G_CALLBACK(OnSave)},
  };
  // Each button's name and tooltip are set here; its label comes from its stock id, which
  // WidgetLabel reads.
  for (const auto& b : buttons) {
    GtkToolItem* item = gtk_tool_button_new_from_stock(b.stock);
    gtk_widget_set_name(GTK_WIDGET(item), b.name);
    gtk_tool_item_set_tooltip_text(item, b.tooltip);
    g_signal_connect(item, "clicked", b.clicked, nullptr);
    gtk_toolbar_insert(GTK_TOOLBAR(S->toolbar), item, -1);
  }
  gtk_box_pack_start(GTK_BOX(vbox), S->toolbar, FALSE, FALSE, 0);

  GtkWidget* hpaned = gtk_hpaned_new();
  gtk_box_pack_start(GTK_BOX(vbox), hpaned, TRUE, TRUE, 0);
  S->sidebar = gtk_notebook_new();
  gtk_widget_set_name(S->sidebar, "notebook3");
  gtk_notebook_append_page(GTK_NOTEBOOK(S->sidebar), Placeholder("treeview_symbols", "No symbols"),
                           gtk_label_new("Symbols"));
  gtk_notebook_append_page(GTK_NOTEBOOK(S->sidebar), Placeholder("treeview_openfiles", ""),
                           gtk_label_new("Documents"));
  gtk_widget_set_size_request(S->sidebar, 220, -1);
  // The sidebar keeps its width when the window grows and may shrink below the 220 pixels it asks
  // for.
  gtk_paned_pack1(GTK_PANED(hpaned), S->sidebar, FALSE, TRUE);

  GtkWidget* vpaned = gtk_vpaned_new();
  gtk_paned_pack2(GTK_PANED(hpaned), vpaned, TRUE, TRUE);
  S->doc_notebook = gtk_notebook_new();
  gtk_widget_set_name(S->doc_notebook, "notebook1");
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(S->doc_notebook), TRUE);
  // The documents and the message window share the height: the message
  // window keeps room for a plug-in's page with ten lines of its console,
  // the documents get the rest, and both together fit a 720-pixel screen
  // with a panel and the window's title bar.
  gtk_widget_set_size_request(S->doc_notebook, -1, 150);
  gtk_paned_pack1(GTK_PANED(vpaned), S->doc_notebook, TRUE, TRUE);
  S->msg_notebook = gtk_notebook_new();
  gtk_widget_set_name(S->msg_notebook, "notebook_info");
  gtk_notebook_append_page(GTK_NOTEBOOK(S->msg_notebook), LogPage(), gtk_label_new("Status"));
  gtk_notebook_append_page(GTK_NOTEBOOK(S->msg_notebook), Placeholder("treeview5", ""),
                           gtk_label_new("Compiler"));
  gtk_notebook_append_page(GTK_NOTEBOOK(S->msg_notebook), Placeholder("treeview4", ""),
                           gtk_label_new("Messages"));
  gtk_widget_set_size_request(S->msg_notebook, -1, 350);
  // The message window does not grow with the window, but it may shrink; the documents take the
  // extra height.
  gtk_paned_pack2(GTK_PANED(vpaned), S->msg_notebook, FALSE, TRUE);

  GtkWidget* hbox = gtk_hbox_new(FALSE, 2);
  S->statusbar = gtk_statusbar_new();
  gtk_widget_set_name(S->statusbar, "statusbar");
  // Each statusbar message uses this one context, so SetStatus's pop always removes the previous
  // host message.
  S->status_context = gtk_statusbar_get_context_id(GTK_STATUSBAR(S->statusbar), "host");
  S->progressbar = gtk_progress_bar_new();
  gtk_widget_set_name(S->progressbar, "progressbar1");
  gtk_box_pack_start(GTK_BOX(hbox), S->progressbar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), S->statusbar, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  gtk_widget_show_all(vbox);
  // show_all would also show the progress bar; it stays hidden until ui_progress_bar_start.
  gtk_widget_hide(S->progressbar);
  FixStatusRowHeight(hbox);
}

// Removes every underscore, then trailing blanks and tabs: "_Save " becomes "Save".
std::string StripLabel(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '_') out += c;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// Depth-first search with a seen set, so a widget is tested at most once. Submenus hang off menu
// items rather than being their children, so they are searched explicitly.
GtkWidget* FindIn(GtkWidget* w, const std::function<bool(GtkWidget*)>& match, std::set<GtkWidget*>& seen) {
  if (!w || seen.count(w)) return nullptr;
  seen.insert(w);
  if (match(w)) return w;
  if (GTK_IS_MENU_ITEM(w)) {
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
      if (GtkWidget* f = FindIn(sub, match, seen)) return f;
  }
  if (GTK_IS_CONTAINER(w)) {
    std::vector<GtkWidget*> kids;
    // The children are copied into a vector first, which keeps the recursion outside GTK's forall
    // callback.
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* c, gpointer u) { static_cast<std::vector<GtkWidget*>*>(u)->push_back(c); }, &kids);
    for (GtkWidget* c : kids)
      if (GtkWidget* f = FindIn(c, match, seen)) return f;
  }
  return nullptr;
}

// With a root, only that tree is searched. Without one, the main window comes first and then every
// toplevel, such as dialogs and menu windows; the shared seen set skips the main window's widgets
// the second time.
GtkWidget* FindEverywhere(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  std::set<GtkWidget*> seen;
  if (root) return FindIn(root, match, seen);
  if (S && S->window)
    if (GtkWidget* f = FindIn(S->window, match, seen)) return f;
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) found = FindIn(GTK_WIDGET(l->data), match, seen);
  g_list_free(tops);
  return found;
}

}  // namespace

// ---- public ----------------------------------------------------------------------------

namespace zqhost {

bool InitGtk(int* argc, char*** argv) {
  // Once GTK has opened, later calls return true without calling gtk_init_check again.
  if (!gtk_ready) gtk_ready = gtk_init_check(argc, argv);
  return gtk_ready;
}

bool CreateMainWindow(const std::string& configdir) {
  // Refused while a window exists or before GTK is ready. The calling thread becomes the only one
  // that the host services accept.
  if (S || !gtk_ready) return false;
  S = new HostState();
  gtk_thread = g_thread_self();
  // The configuration folder is made absolute and created with mode 0700.
  std::string dir = AbsolutePath(configdir);
  g_mkdir_with_parents(dir.c_str(), 0700);
  // GTK's file choosers keep the list of recently used files in the user's
  // data folder and their settings in GTK's folder of the user's
  // configuration; made here, since GTK does not make the first (it warns
  // instead) and makes the second only after a failed write.
  g_mkdir_with_parents(g_get_user_data_dir(), 0700);
  gchar* settings = g_build_filename(g_get_user_config_dir(), "gtk-2.0", NULL);
  g_mkdir_with_parents(settings, 0700);
  g_free(settings);
  S->app.configdir = g_strdup(dir.c_str());
  S->data.documents_array = g_ptr_array_new();
  // BuildWindow needs S and creates every widget that the widgets record below points to.
  BuildWindow();
  S->widgets.window = S->window;
  S->widgets.toolbar = S->toolbar;
  S->widgets.sidebar_notebook = S->sidebar;
  S->widgets.notebook = S->doc_notebook;
  S->widgets.message_window_notebook = S->msg_notebook;
  S->widgets.project_menu = S->project_menu;
  S->widgets.progressbar = S->progressbar;
  S->data.app = &S->app;
  S->data.main_widgets = &S->widgets;
  quit_requested = false;
  return true;
}

void ShowMainWindow() {
  if (S && S->window) gtk_widget_show(S->window);
}

bool HasMainWindow() { return S && S->window; }

void DestroyMainWindow() {
  // Plug-ins are unloaded first, so their cleanup still finds the window and documents. Leftover
  // groups, the documents, the pulse timer and the window follow, and the slots are freed last.
  if (!S) return;
  while (!S->plugins.empty()) UnloadPlugin(S->plugins.back());
  while (!S->key_groups.empty()) DeleteKeyGroup(S->key_groups.back());
  for (DocRec* r : S->docs)
    if (r->doc.is_valid) CloseDocument(&r->doc);
  if (S->progress_timer) g_source_remove(S->progress_timer);
  S->progress_timer = 0;
  if (S->window) gtk_widget_destroy(S->window);
  S->window = nullptr;
  for (DocRec* r : S->docs) delete r;
  g_ptr_array_free(S->data.documents_array, TRUE);
  g_free(S->app.configdir);
  delete S;
  S = nullptr;
  // Let GTK finish what the destruction queued.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

GeanyData* Data() { return S ? &S->data : nullptr; }
GeanyFunctions* Functions() { return &functions; }

bool QuitRequested() { return quit_requested; }

int OffThreadCalls() { return off_thread_calls.load(); }

// error may be null. Every refusal then still writes its reason, into the dummy string.
LoadedPlugin* LoadPlugin(const std::string& path, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  if (!S) {
    err = "no main window";
    return nullptr;
  }
  // Clears any earlier error, so the dlerror below reports this dlopen.
  dlerror();
  // RTLD_NOW resolves every symbol now, so a missing one fails the load here. RTLD_LOCAL keeps the
  // plug-in's symbols out of the global namespace, so two plug-ins can export the same entry
  // points.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    err = std::string("cannot load ") + path + ": " + (e ? e : "unknown error");
    return nullptr;
  }
  auto version_check = reinterpret_cast<gint (*)(gint)>(dlsym(h, "plugin_version_check"));
  auto set_info = reinterpret_cast<void (*)(PluginInfo*)>(dlsym(h, "plugin_set_info"));
  auto init = reinterpret_cast<void (*)(GeanyData*)>(dlsym(h, "plugin_init"));
  if (!version_check || !set_info || !init) {
    err = path + " is not a plug-in: it lacks plugin_version_check, plugin_set_info or plugin_init";
    dlclose(h);
    return nullptr;
  }
  LoadedPlugin* p = new LoadedPlugin();
  p->handle = h;
  p->path = path;
  p->init = init;
  p->cleanup = reinterpret_cast<void (*)()>(dlsym(h, "plugin_cleanup"));
  p->configure = reinterpret_cast<GtkWidget* (*)(GtkDialog*)>(dlsym(h, "plugin_configure"));
  bool ok = false;
  try {
    // A negative answer means another ABI. An API number above the host's is refused, and a lower
    // one is accepted.
    gint api = version_check(GEANY_ABI_VERSION);
    if (api < 0) {
      err = path + " was built for another plug-in ABI than " + std::to_string(GEANY_ABI_VERSION);
    } else if (api > GEANY_API_VERSION) {
      err = path + " needs plug-in API " + std::to_string(api) + ", the host has " +
            std::to_string(GEANY_API_VERSION);
    } else {
      set_info(&p->info);
      if (!p->info.name || !*p->info.name)
        err = path + " gives no plug-in name";
      else
        ok = true;
    }
  } catch (...) {
    err = path + ": a plug-in entry point failed";
  }
  if (!ok) {
    dlclose(h);
    delete p;
    return nullptr;
  }
  p->priv.owner = p;
  p->record.info = &p->info;
  p->record.priv = &p->priv;
  // Each of the three variables is set only when the plug-in exports it, and all are set before
  // plugin_init so that init can use them.
  if (auto pp = static_cast<GeanyPlugin**>(dlsym(h, "geany_plugin"))) *pp = &p->record;
  if (auto pd = static_cast<GeanyData**>(dlsym(h, "geany_data"))) *pd = &S->data;
  if (auto pf = static_cast<GeanyFunctions**>(dlsym(h, "geany_functions"))) *pf = &functions;
  // Listed before init, so that plugin_set_key_group and plugin_timeout_add called from
  // plugin_init find their owner through OwnerOf.
  S->plugins.push_back(p);
  try {
    p->init(&S->data);
    p->initialised = true;
  } catch (...) {
    err = path + ": plugin_init failed";
    p->initialised = true;  // let it give back what it took
    UnloadPlugin(p);
    return nullptr;
  }
  return p;
}

void UnloadPlugin(LoadedPlugin* p) {
  // A plug-in not in the list is ignored, so unloading it twice does nothing.
  if (!S || !p) return;
  auto it = std::find(S->plugins.begin(), S->plugins.end(), p);
  if (it == S->plugins.end()) return;
  // cleanup runs first, while the plug-in's timers, key group and library are all still in place.
  if (p->initialised && p->cleanup) {
    try {
      p->cleanup();
    } catch (...) {
      Warn(p->path + ": plugin_cleanup failed");
    }
  }
  // Timers and the key group go with the plug-in.
  while (!p->timers.empty()) {
    TimerRec* t = p->timers.back();
    guint id = t->id;
    if (!g_source_remove(id)) {  // already gone: forget it
      p->timers.pop_back();
      delete t;
    }
  }
  if (p->group) DeleteKeyGroup(p->group);
  p->group = nullptr;
  S->plugins.erase(std::find(S->plugins.begin(), S->plugins.end(), p));
  // The library is closed last, since the callbacks, cleanup included, live in its code.
  dlclose(p->handle);
  delete p;
}

const PluginInfo* Info(const LoadedPlugin* p) { return p ? &p->info : nullptr; }
GeanyPlugin* Record(LoadedPlugin* p) { return p ? &p->record : nullptr; }

// Exceptions from plugin_configure are caught and reported, and the result is then null.
GtkWidget* Configure(LoadedPlugin* p, GtkDialog* dialog) {
  if (!p || !p->configure) return nullptr;
  try {
    return p->configure(dialog);
  } catch (...) {
    Warn(p->path + ": plugin_configure failed");
    return nullptr;
  }
}

// Shows a non-modal dialog and returns it without running it. Apply leaves it open, and any other
// response destroys it. With no configure function, or a null page, the dialog is destroyed and
// null is returned.
GtkWidget* ShowPreferences(LoadedPlugin* p) {
  if (!S || !p || !p->configure) return nullptr;
  GtkWidget* dlg = gtk_dialog_new_with_buttons(
      "Plugin Preferences", MainWindow(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_APPLY, GTK_RESPONSE_APPLY, GTK_STOCK_OK, GTK_RESPONSE_OK, NULL);
  gtk_widget_set_name(dlg, "plugin_preferences");
  GtkWidget* page = Configure(p, GTK_DIALOG(dlg));
  if (!page) {
    gtk_widget_destroy(dlg);
    return nullptr;
  }
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), page, TRUE, TRUE, 4);
  // Connected after the plug-in's own handler, so the plug-in sees the
  // answer before the dialog goes.
  g_signal_connect_after(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                           if (response != GTK_RESPONSE_APPLY) gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         nullptr);
  gtk_widget_show_all(dlg);
  return dlg;
}

// Counts sources still live, since TimerDestroyed removes ended ones.
int TimerCount(const LoadedPlugin* p) { return p ? int(p->timers.size()) : 0; }

// Looks the name up in this plug-in's library only.
void* Symbol(LoadedPlugin* p, const char* name) { return p && name ? dlsym(p->handle, name) : nullptr; }

GeanyDocument* OpenDocument(const std::string& path) {
  return f_document_open_file(path.c_str(), FALSE, nullptr, nullptr);
}

// The slot stays in docs and in documents_array with is_valid FALSE, ready for reuse by the next
// open. Removing the notebook page destroys the page and its view.
bool CloseDocument(GeanyDocument* doc) {
  DocRec* r = RecOf(doc);
  if (!r || !r->doc.is_valid) return false;
  S->live_sci.erase(r->sci);
  delete r->sci;
  r->sci = nullptr;
  int n = gtk_notebook_page_num(GTK_NOTEBOOK(S->doc_notebook), r->page);
  // Cleared before the page is removed. The removal may change the current page, and RecOfPage
  // then no longer sees this document.
  r->doc.is_valid = FALSE;
  if (n >= 0) gtk_notebook_remove_page(GTK_NOTEBOOK(S->doc_notebook), n);
  r->page = nullptr;
  r->view = nullptr;
  r->buffer = nullptr;
  g_free(r->doc.file_name);
  r->doc.file_name = nullptr;
  r->doc.changed = FALSE;
  r->editor.sci = nullptr;
  UpdateDocumentSensitive();
  return true;
}

int OpenDocumentCount() { return OpenCount(); }

// The whole buffer as UTF-8, whatever encoding the file is kept in; "" for a closed or unknown
// document.
std::string DocumentText(GeanyDocument* doc) {
  DocRec* r = RecOf(doc);
  if (!r || !r->doc.is_valid) return std::string();
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(r->buffer, &a, &b);
  gchar* t = gtk_text_buffer_get_text(r->buffer, &a, &b, TRUE);
  std::string out(t);
  g_free(t);
  return out;
}

void SetDocumentText(GeanyDocument* doc, const std::string& text) {
  DocRec* r = RecOf(doc);
  // Replacing the text sets the buffer's modified flag, so doc.changed becomes true through
  // OnModifiedChanged.
  if (r && r->doc.is_valid) gtk_text_buffer_set_text(r->buffer, text.c_str(), gint(text.size()));
}

void SetCurrentLine(GeanyDocument* doc, int line) {
  DocRec* r = RecOf(doc);
  // Clamped as in GotoLine; the line is 0-based.
  if (r && r->doc.is_valid) GotoLine(r->sci, line);
}

uint32_t MarkerMask(ScintillaObject* sci, int line) {
  SciData* d = SciOf(sci);
  // The same mask as SCI_MARKERGET: bit n for marker n on the line.
  return d ? MarkerGet(d, line) : 0;
}

MarkerStyle GetMarkerStyle(ScintillaObject* sci, int marker) {
  SciData* d = SciOf(sci);
  // A default MarkerStyle for an unknown sci or a marker number out of range.
  if (!d || marker < 0 || marker > SC_MARKER_MAX) return MarkerStyle();
  return d->styles[marker];
}

std::string StatusbarText() { return S ? S->status_text : std::string(); }
std::vector<std::string> StatusLog() { return S ? S->status_log : std::vector<std::string>(); }
// True between ui_progress_bar_start and ui_progress_bar_stop, while the pulse source is set.
bool ProgressBarActive() { return S && S->progress_timer != 0; }
std::string ProgressBarText() { return S ? S->progress_text : std::string(); }

void SetDialogHandler(DialogHandler handler) {
  // Has no effect while there is no window. A new window starts without a handler, so it has to be
  // set again after CreateMainWindow.
  if (S) S->dialog_handler = std::move(handler);
}

bool CancelRunningDialog() {
  if (!S || !S->running_dialog) return false;
  // Makes gtk_dialog_run in RunDialog return CANCEL for the innermost running host dialog.
  gtk_dialog_response(GTK_DIALOG(S->running_dialog), GTK_RESPONSE_CANCEL);
  return true;
}

bool ActivateKeyBinding(const std::string& group, unsigned id) {
  if (!S) return false;
  // Only the first group with this name is used. A slot out of range or not set gives false
  // without trying later groups.
  for (GeanyKeyGroup* g : S->key_groups) {
    if (g->name != group) continue;
    if (id >= g->items.size() || !g->items[id].set) return false;
    return RunBinding(g, g->items[id]);
  }
  return false;
}

std::vector<std::string> KeyBindingNames(const std::string& group) {
  std::vector<std::string> out;
  if (S)
    for (GeanyKeyGroup* g : S->key_groups)
      if (g->name == group)
        for (const GeanyKeyBinding& kb : g->items) out.push_back(kb.set ? kb.name : std::string());
  return out;
}

bool HasKeyGroup(const std::string& group) {
  if (S)
    for (GeanyKeyGroup* g : S->key_groups)
      if (g->name == group) return true;
  return false;
}

std::string WidgetLabel(GtkWidget* w) {
  if (!w) return std::string();
  const gchar* l = nullptr;
  if (GTK_IS_TOOL_BUTTON(w)) {
    // A tool button made from stock has no label of its own, so the stock item's label is used.
    l = gtk_tool_button_get_label(GTK_TOOL_BUTTON(w));
    if (!l) l = f_ui_lookup_stock_label(gtk_tool_button_get_stock_id(GTK_TOOL_BUTTON(w)));
  } else if (GTK_IS_MENU_ITEM(w)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    // The label text as set, mnemonic underscores included, which FindWidgetByLabel strips unless
    // exact is set.
    if (child && GTK_IS_LABEL(child)) l = gtk_label_get_label(GTK_LABEL(child));
  } else if (GTK_IS_BUTTON(w)) {
    l = gtk_button_get_label(GTK_BUTTON(w));
  }
  return l ? std::string(l) : std::string();
}

GtkWidget* FindWidgetByName(GtkWidget* root, const std::string& name) {
  return FindEverywhere(root, [&](GtkWidget* w) {
    const gchar* n = gtk_widget_get_name(w);
    return n && name == n;
  });
}

GtkWidget* FindWidgetByLabel(GtkWidget* root, const std::string& label, bool exact) {
  // Without exact, both sides are compared after StripLabel: "_Save" finds a button labelled "Save
  // " or "S_ave".
  std::string want = exact ? label : StripLabel(label);
  return FindEverywhere(root, [&](GtkWidget* w) {
    if (!GTK_IS_TOOL_BUTTON(w) && !GTK_IS_MENU_ITEM(w) && !GTK_IS_BUTTON(w)) return false;
    std::string have = WidgetLabel(w);
    if (have.empty()) return false;
    return exact ? have == want : StripLabel(have) == want;
  });
}

std::string TextViewText(GtkWidget* view) {
  if (!view || !GTK_IS_TEXT_VIEW(view)) return std::string();
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter a, e;
  gtk_text_buffer_get_bounds(b, &a, &e);
  // TRUE includes hidden characters, so the text matches the buffer's full contents.
  gchar* t = gtk_text_buffer_get_text(b, &a, &e, TRUE);
  std::string out(t);
  g_free(t);
  return out;
}

}  // namespace zqhost
