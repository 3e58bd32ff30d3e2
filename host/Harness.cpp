// Test harness for plug-ins. See Harness.h.
#include "host/Harness.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace zqhost {

namespace {

bool display_tried = false;
bool display_ok = false;
std::string display_why;

// Under load the X server may answer late: opening the display is tried
// again for this long before the tests give up on it.
const std::chrono::milliseconds kDisplayPatience(10000);

// Opens the display, trying again with growing pauses until kDisplayPatience
// has passed.
bool OpenDisplayPatiently() {
  const auto until = std::chrono::steady_clock::now() + kDisplayPatience;
  std::chrono::milliseconds pause(50);
  while (!InitGtk(nullptr, nullptr)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
  return true;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

GtkWidget* FindPage(GtkWidget* w, const std::string& label) {
  if (!w) return nullptr;
  if (GTK_IS_NOTEBOOK(w)) {
    GtkNotebook* nb = GTK_NOTEBOOK(w);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
      const gchar* text = gtk_notebook_get_tab_label_text(nb, page);
      if (text && label == text) return page;
    }
  }
  if (GTK_IS_MENU_ITEM(w)) return nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* l = kids; l && !found; l = l->next) found = FindPage(GTK_WIDGET(l->data), label);
    g_list_free(kids);
    return found;
  }
  return nullptr;
}

GtkWidget* FirstTextView(GtkWidget* w) {
  if (!w) return nullptr;
  if (GTK_IS_TEXT_VIEW(w)) return w;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* l = kids; l && !found; l = l->next) found = FirstTextView(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
  }
  return nullptr;
}

}  // namespace

bool Harness::DisplayReady(std::string* why) {
  if (!display_tried) {
    display_tried = true;
    if (const char* file = getenv("ZQ_TEST_DISPLAY_FILE")) {
      std::ifstream in(file);
      std::string display;
      std::getline(in, display);
      display = Trim(display);
      if (display.empty()) {
        display_why = "no X server could be started for the tests (see the Xvfb fixture's output)";
        if (why) *why = display_why;
        return false;
      }
      if (display[0] != ':') display = ":" + display;
      setenv("DISPLAY", display.c_str(), 1);
    }
    const char* d = getenv("DISPLAY");
    if (!d || !*d) {
      display_why = "no X display: DISPLAY is not set";
    } else if (!OpenDisplayPatiently()) {
      display_why = std::string("cannot open the X display ") + d;
    } else {
      display_ok = true;
    }
  }
  if (!display_ok && why) *why = display_why;
  return display_ok;
}

namespace {
const char* const kComplaintDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO"};
}

GtkComplaints::GtkComplaints() {
  for (const char* domain : kComplaintDomains)
    handlers_.push_back(
        g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), Log, this));
}

GtkComplaints::~GtkComplaints() {
  for (size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kComplaintDomains[i], handlers_[i]);
}

void GtkComplaints::Log(const gchar* domain, GLogLevelFlags, const gchar* text, gpointer self) {
  static_cast<GtkComplaints*>(self)->texts_.push_back(std::string(domain ? domain : "") + ": " +
                                                      (text ? text : ""));
}

Harness::~Harness() { Stop(); }

bool Harness::Start(const std::string& plugin, const Options& options, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  if (started_ || HasMainWindow()) {
    err = "a host is already running";
    return false;
  }
  if (!DisplayReady(&err)) return false;
  if (options.configdir.empty()) {
    err = "the harness needs a configuration folder";
    return false;
  }
  if (!CreateMainWindow(options.configdir)) {
    err = "cannot create the host window";
    return false;
  }
  started_ = true;
  SetDialogHandler([this](const DialogRequest& r) { return NextAnswer(r); });
  for (const std::string& f : options.files)
    if (!OpenDocument(f)) {
      err = "cannot open " + f;
      return false;
    }
  if (options.show) ShowMainWindow();
  Pump(0);
  if (plugin.empty()) return true;
  plugin_ = LoadPlugin(plugin, &err);
  Pump(0);
  return plugin_ != nullptr;
}

LoadedPlugin* Harness::Load(const std::string& plugin, std::string* error) {
  if (!started_) {
    if (error) *error = "the host is not running";
    return nullptr;
  }
  LoadedPlugin* p = LoadPlugin(plugin, error);
  if (p && !plugin_) plugin_ = p;
  return p;
}

void Harness::Unload() {
  if (plugin_) UnloadPlugin(plugin_);
  plugin_ = nullptr;
  Pump(0);
}

void Harness::Stop() {
  if (gtk_poll_) g_source_remove(gtk_poll_);
  gtk_poll_ = 0;
  gtk_answers_.clear();
  for (GtkWidget* w : gtk_answered_) g_object_weak_unref(G_OBJECT(w), DialogGone, this);
  gtk_answered_.clear();
  if (!started_) return;
  Unload();
  DestroyMainWindow();
  started_ = false;
}

bool Harness::PumpUntil(const std::function<bool()>& cond, int timeout_ms) {
  gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  for (;;) {
    // Bounded per round, so a source that is always ready cannot hold the
    // loop past the deadline.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (cond && cond()) return true;
    if (g_get_monotonic_time() >= deadline) return cond ? cond() : true;
    g_usleep(2000);
  }
}

void Harness::Pump(int ms) { PumpUntil(nullptr, ms); }

GtkWidget* Harness::Find(const std::string& name) const { return FindWidgetByName(nullptr, name); }

GtkWidget* Harness::FindLabel(const std::string& label) const { return FindWidgetByLabel(nullptr, label); }

bool Harness::Usable(GtkWidget* w) {
  if (!w) return false;
  // Visible and sensitive up to the top level; a menu counts through the
  // item it hangs from (menus themselves are mapped only while popped up).
  for (GtkWidget* p = w; p;) {
    if (GTK_IS_MENU(p)) {
      GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(p));
      if (!attach) return true;  // a pop-up menu
      p = attach;
      continue;
    }
    if (!gtk_widget_get_visible(p) || !gtk_widget_is_sensitive(p)) return false;
    p = gtk_widget_get_parent(p);
  }
  return true;
}

bool Harness::Click(GtkWidget* w) {
  if (!Usable(w)) return false;
  if (GTK_IS_TOOL_BUTTON(w))
    g_signal_emit_by_name(w, "clicked");
  else if (GTK_IS_BUTTON(w))
    gtk_button_clicked(GTK_BUTTON(w));
  else
    return false;
  return true;
}

bool Harness::Click(const std::string& label) { return Click(FindLabel(label)); }

bool Harness::ActivateMenuItem(GtkWidget* w) {
  if (!w || !GTK_IS_MENU_ITEM(w) || !Usable(w)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(w));
  return true;
}

bool Harness::ActivateMenuItem(const std::string& label) {
  GtkWidget* w = FindWidgetByLabel(nullptr, label);
  return w && GTK_IS_MENU_ITEM(w) && ActivateMenuItem(w);
}

bool Harness::PressKey(const std::string& group, unsigned id) { return ActivateKeyBinding(group, id); }

bool Harness::Type(guint keyval, guint modifiers, GtkWidget* window) {
  if (!window && Data()) window = Data()->main_widgets->window;
  GdkWindow* target = window ? gtk_widget_get_window(window) : nullptr;
  if (!target) return false;
  // Key bindings and accelerators are looked up by the key's code; a key
  // on the shift level carries the shift modifier.
  guint16 keycode = 0;
  guint8 group = 0;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0) {
    keycode = guint16(keys[0].keycode);
    group = guint8(keys[0].group);
    if (keys[0].level == 1) modifiers |= GDK_SHIFT_MASK;
  }
  g_free(keys);
  for (GdkEventType kind : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(kind);
    ev->key.window = GDK_WINDOW(g_object_ref(target));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.state = modifiers;
    ev->key.hardware_keycode = keycode;
    ev->key.group = group;
    // The text the key types, which widgets such as a file chooser's list
    // read from the event.
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (c != 0 && !(modifiers & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
      gchar text[8] = {};
      ev->key.length = g_unichar_to_utf8(c, text);
      ev->key.string = g_strdup(text);
    } else {
      ev->key.string = g_strdup("");
    }
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
  return true;
}

void Harness::Answer(bool yes) {
  DialogAnswer a;
  a.yes = yes;
  answers_.push_back({DialogKind::Question, a});
}

void Harness::AnswerInput(const std::string& text) {
  DialogAnswer a;
  a.yes = true;
  a.text = text;
  answers_.push_back({DialogKind::Input, a});
}

void Harness::CancelInput() { answers_.push_back({DialogKind::Input, DialogAnswer()}); }

DialogAnswer Harness::NextAnswer(const DialogRequest& r) {
  dialogs_.push_back(r);
  if (r.kind == DialogKind::MessageBox) return DialogAnswer();
  if (!answers_.empty() && answers_.front().kind == r.kind) {
    DialogAnswer a = answers_.front().answer;
    answers_.pop_front();
    return a;
  }
  ++unscripted_;
  return DialogAnswer();
}

namespace {
const char* const kSeenKey = "zqhost-harness-seen";
}

unsigned Harness::MarkShowingDialogs() {
  unsigned serial = ++gtk_serial_;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
    // The first mark stays: it tells the earliest answer the dialog predates.
    if (!g_object_get_data(G_OBJECT(w), kSeenKey))
      g_object_set_data(G_OBJECT(w), kSeenKey, GUINT_TO_POINTER(serial));
  }
  g_list_free(tops);
  return serial;
}

void Harness::RespondNextGtkDialog(int response, const std::string& filename, int timeout_ms) {
  GtkAnswer a;
  a.serial = MarkShowingDialogs();
  a.response = response;
  a.filename = filename;
  a.deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  gtk_answers_.push_back(a);
  if (!gtk_poll_) gtk_poll_ = g_timeout_add(10, PollGtkDialogs, this);
}

void Harness::OnNextGtkDialog(std::function<void(GtkDialog*)> act, int timeout_ms) {
  GtkAnswer a;
  a.serial = MarkShowingDialogs();
  a.act = std::move(act);
  a.deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  gtk_answers_.push_back(a);
  if (!gtk_poll_) gtk_poll_ = g_timeout_add(10, PollGtkDialogs, this);
}

bool Harness::AcceptTypedPath(GtkDialog* d, const std::string& path, std::string* folder) {
  bool answered = false;
  const gulong handler = g_signal_connect_after(
      d, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }),
      &answered);
  // The chooser takes its folder a moment after it shows.
  std::string shown;
  PumpUntil(
      [&] {
        gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
        shown = f ? f : "";
        g_free(f);
        return gtk_widget_get_mapped(GTK_WIDGET(d)) && !shown.empty();
      },
      5000);
  if (folder) *folder = shown;
  // "/" opens the location entry; the rest of the path goes in at once (key
  // by key, GTK's completion complains whenever a key outruns its reading of
  // the folder, which depends on the machine's load).
  Type(GDK_KEY_slash, 0, GTK_WIDGET(d));
  GtkWidget* entry = nullptr;
  PumpUntil(
      [&] {
        entry = gtk_window_get_focus(GTK_WINDOW(d));
        return entry && GTK_IS_ENTRY(entry);
      },
      5000);
  bool accepted = false;
  if (entry && GTK_IS_ENTRY(entry)) {
    gtk_entry_set_text(GTK_ENTRY(entry), path.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
    accepted = PumpUntil([&] { return answered; }, 5000);
  }
  g_signal_handler_disconnect(d, handler);
  if (!accepted) gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
  return accepted;
}

void Harness::DialogGone(gpointer self, GObject* gone) {
  auto& v = static_cast<Harness*>(self)->gtk_answered_;
  v.erase(std::remove(v.begin(), v.end(), reinterpret_cast<GtkWidget*>(gone)), v.end());
}

// Lets a file chooser show a file (in folder mode: a folder); in save mode
// a file that is not there yet is given as folder and name.
void Harness::ShowFile(GtkFileChooser* fc, const std::string& filename) {
  GtkFileChooserAction mode = gtk_file_chooser_get_action(fc);
  if (mode == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER || mode == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER) {
    gtk_file_chooser_set_current_folder(fc, filename.c_str());
  } else if (mode == GTK_FILE_CHOOSER_ACTION_SAVE && !g_file_test(filename.c_str(), G_FILE_TEST_EXISTS)) {
    gchar* folder = g_path_get_dirname(filename.c_str());
    gchar* base = g_path_get_basename(filename.c_str());
    gtk_file_chooser_set_current_folder(fc, folder);
    gtk_file_chooser_set_current_name(fc, base);
    g_free(folder);
    g_free(base);
  } else {
    gtk_file_chooser_set_filename(fc, filename.c_str());
  }
}

// Runs inside the nested main loop of gtk_dialog_run as well.
gboolean Harness::PollGtkDialogs(gpointer self) {
  Harness* h = static_cast<Harness*>(self);
  gint64 now = g_get_monotonic_time();
  while (!h->gtk_answers_.empty() && !h->gtk_answers_.front().dialog &&
         now > h->gtk_answers_.front().deadline) {
    h->gtk_answers_.pop_front();
    ++h->gtk_expired_;
  }
  if (h->gtk_answers_.empty()) {
    h->gtk_poll_ = 0;
    return FALSE;
  }
  GtkAnswer& a = h->gtk_answers_.front();
  if (!a.dialog) {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l && !a.dialog; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
      if (std::find(h->gtk_answered_.begin(), h->gtk_answered_.end(), w) != h->gtk_answered_.end()) continue;
      unsigned seen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), kSeenKey));
      if (seen != 0 && seen <= a.serial) continue;  // it showed before the answer was set
      a.dialog = GTK_DIALOG(w);
    }
    g_list_free(tops);
    if (!a.dialog) return TRUE;
    // Remembered until it goes, so one dialog takes one answer.
    GtkWidget* found = GTK_WIDGET(a.dialog);
    h->gtk_answered_.push_back(found);
    g_object_weak_ref(G_OBJECT(found), DialogGone, h);
    if (a.act) {
      auto act = std::move(a.act);
      h->gtk_answers_.pop_front();
      act(GTK_DIALOG(found));
      return TRUE;
    }
    if (!a.filename.empty() && GTK_IS_FILE_CHOOSER(found)) {
      ShowFile(GTK_FILE_CHOOSER(found), a.filename);
      a.shown_at = now;
      a.settle_deadline = now + 3 * G_USEC_PER_SEC;
      return TRUE;
    }
  } else if (std::find(h->gtk_answered_.begin(), h->gtk_answered_.end(), GTK_WIDGET(a.dialog)) ==
             h->gtk_answered_.end()) {
    h->gtk_answers_.pop_front();  // the dialog went before it could be answered
    return TRUE;
  } else if (!a.filename.empty() && GTK_IS_FILE_CHOOSER(a.dialog) && now < a.settle_deadline) {
    // The chooser loads folders in the background: answer once it shows
    // the file, or when the settling time is over.
    gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(a.dialog));
    bool taken = f && a.filename == f;
    g_free(f);
    if (!taken) {
      // A folder that the chooser was still loading when it was shown the
      // file may have taken the file's place: show it again.
      if (now - a.shown_at > G_USEC_PER_SEC / 4) {
        ShowFile(GTK_FILE_CHOOSER(a.dialog), a.filename);
        a.shown_at = now;
      }
      return TRUE;
    }
  }
  GtkDialog* d = a.dialog;
  int response = a.response;
  h->gtk_answers_.pop_front();
  gtk_dialog_response(d, response);
  return TRUE;
}

GtkWidget* Harness::Page(const std::string& label) const {
  GeanyData* d = Data();
  if (!d) return nullptr;
  GtkWidget* found = FindPage(d->main_widgets->window, label);
  if (found) return found;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !found; l = l->next) found = FindPage(GTK_WIDGET(l->data), label);
  g_list_free(tops);
  return found;
}

std::string Harness::PageText(const std::string& label) const {
  return TextViewText(FirstTextView(Page(label)));
}

uint32_t Harness::Markers(GeanyDocument* doc, int line) const {
  if (!doc || !doc->is_valid || !doc->editor) return 0;
  return MarkerMask(doc->editor->sci, line);
}

bool Harness::Screenshot(const std::string& png, std::string* error) {
  GeanyData* data = Data();
  GtkWidget* w = data ? data->main_widgets->window : nullptr;
  GdkWindow* win = w ? gtk_widget_get_window(w) : nullptr;
  if (!win) {
    if (error) *error = "the main window is not shown";
    return false;
  }
  gtk_window_present(GTK_WINDOW(w));
  PumpUntil([&] { return gdk_window_is_viewable(win) != FALSE; }, 5000);
  Pump(50);
  // The picture is drawn off the screen: GUI tests share one X server, and
  // another test's window may cover this one there, which a read of the
  // screen would show instead (or leave black).
  GdkPixmap* pixmap = gtk_widget_get_snapshot(w, nullptr);
  GdkPixbuf* pb = nullptr;
  if (pixmap) {
    int width = 0, height = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(pixmap), &width, &height);
    pb = gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(pixmap), nullptr, 0, 0, 0, 0, width, height);
    g_object_unref(pixmap);
  }
  GError* err = nullptr;
  const bool ok = pb && gdk_pixbuf_save(pb, png.c_str(), "png", &err, NULL);
  if (!ok && error) *error = err ? err->message : "the window could not be read";
  if (err) g_error_free(err);
  if (pb) g_object_unref(pb);
  return ok;
}

GeanyDocument* Harness::Current() const { return Functions()->p_document->document_get_current(); }

}  // namespace zqhost

#ifdef ZQ_LSAN_SUPPRESSIONS
// In the sanitizer build, leak checking of every test program that uses the
// harness reads the suppressions of GTK's process-lifetime allocations and of
// its known leaks. Those suppressions name GTK and GLib functions, so they
// need the whole stack of each allocation: the fast unwinder follows frame
// pointers, which the system's GLib has none of, and stops at g_malloc. The
// whole unwinder is slow: 12 frames reach the suppressed functions and keep
// the GUI tests' run time close to what it was with the fast one.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "suppressions=" ZQ_LSAN_SUPPRESSIONS ":print_suppressions=0:fast_unwind_on_malloc=0:malloc_context_size=12";
}
#endif
