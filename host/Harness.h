// Test harness for plug-ins: runs the host in the test's own process, loads a
// plug-in, pumps the GTK main loop with deadlines, finds and clicks widgets,
// answers dialogs from a script and reads what the host shows.
//
//   zqhost::Harness h;
//   if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
//   ASSERT_TRUE(h.Start(plugin_path, {tmp_config, {file}}, &error)) << error;
//   h.Answer(true);                          // next question: yes
//   ASSERT_TRUE(h.ActivateMenuItem("Test Item"));
//   ASSERT_TRUE(h.PumpUntil([&] { return h.Status() == "done"; }, 5000));
//   h.Unload();                              // plugin_cleanup, dlclose
//
// Dialogs never block. Message boxes are recorded and closed at once. A
// question or an input takes the next scripted answer when that was scripted
// for its kind; otherwise it gets the default (no, cancelled) and counts as
// unscripted. GTK main thread only; one harness at a time.
#pragma once

#include "host/Host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zqhost {

// Records the warnings and criticals that GTK, GDK, GLib and GObject log
// while it lives, as "domain: text".
class GtkComplaints {
 public:
  GtkComplaints();
  ~GtkComplaints();
  GtkComplaints(const GtkComplaints&) = delete;
  GtkComplaints& operator=(const GtkComplaints&) = delete;
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  static void Log(const gchar* domain, GLogLevelFlags, const gchar* text, gpointer self);
  std::vector<std::string> texts_;
  std::vector<guint> handlers_;
};

class Harness {
 public:
  struct Options {
    std::string configdir;           // required: a fresh folder, never the user's
    std::vector<std::string> files;  // opened before the plug-in loads
    bool show = true;                // map the main window
  };

  Harness() = default;
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Opens the display once per process. Takes DISPLAY from the environment,
  // or, when ZQ_TEST_DISPLAY_FILE names a file, the display written in it
  // (as the test fixture that starts Xvfb does). A display that does not
  // open at once is tried again for up to 10 seconds, since a loaded
  // machine may be slow to answer. False with a reason when there is no
  // display.
  static bool DisplayReady(std::string* why);

  // Builds the host window, opens the files and loads the plug-in (no
  // plug-in when plugin is empty). False with the reason on failure; the
  // window stays for inspection until Stop.
  bool Start(const std::string& plugin, const Options& options, std::string* error);
  // Loads another plug-in into the running host.
  LoadedPlugin* Load(const std::string& plugin, std::string* error);
  // plugin_cleanup and dlclose of the loaded plug-in; the window stays.
  void Unload();
  // Unload and destroy the window. Called by the destructor.
  void Stop();
  LoadedPlugin* Plugin() const { return plugin_; }

  // ---- main loop ----
  // Runs the main loop until cond holds (checked after each round of
  // events) or timeout_ms passes; answers cond's last value.
  bool PumpUntil(const std::function<bool()>& cond, int timeout_ms);
  // Runs the main loop for ms milliseconds.
  void Pump(int ms);

  // ---- widgets ----
  GtkWidget* Find(const std::string& name) const;        // by widget name
  GtkWidget* FindLabel(const std::string& label) const;  // button, tool button or menu item
  // Clicks a button or tool button found by label; false when there is none
  // or it is insensitive or hidden (a person could not click it).
  bool Click(const std::string& label);
  bool Click(GtkWidget* widget);
  // Activates a menu item found by label, on the same terms.
  bool ActivateMenuItem(const std::string& label);
  bool ActivateMenuItem(GtkWidget* item);
  // Runs a key binding of a key group.
  bool PressKey(const std::string& group, unsigned id);
  // Presses and releases a key with modifiers (GdkModifierType bits) in a
  // window (the main window when null), as a person does: the events go to
  // the window itself, since the X server's pointer and focus belong to
  // every test on the display. False when there is no such window.
  bool Type(guint keyval, guint modifiers = 0, GtkWidget* window = nullptr);
  static bool Usable(GtkWidget* widget);  // sensitive and visible with its parents

  // ---- dialogs ----
  void Answer(bool yes);                      // the next question: yes or no
  void AnswerInput(const std::string& text);  // the next input: OK with text
  void CancelInput();                         // the next input: cancelled
  // Plain GTK dialogs that the plug-in runs itself (gtk_dialog_run on a
  // file chooser, for example) do not pass the host: this answers the next
  // one that shows within timeout_ms. With a file name, a file chooser
  // first shows that file (or folder, in folder mode) and is answered once
  // it has taken it. Answers are handed out in the order they were set.
  void RespondNextGtkDialog(int response, const std::string& filename = "", int timeout_ms = 10000);
  // The same with an action of the test's own; act ends the dialog.
  void OnNextGtkDialog(std::function<void(GtkDialog*)> act, int timeout_ms = 10000);
  // For a file chooser handed to an OnNextGtkDialog action: waits until it
  // shows a folder (put into *folder), opens its location entry with "/" as
  // a person does, puts path into it and accepts. The chooser is cancelled
  // when it shows no location entry or does not end on the accept; false
  // then.
  bool AcceptTypedPath(GtkDialog* chooser, const std::string& path, std::string* folder);
  // Plain dialog answers not yet used, and ones whose time ran out.
  size_t PendingGtkDialogAnswers() const { return gtk_answers_.size(); }
  int ExpiredGtkDialogAnswers() const { return gtk_expired_; }
  const std::vector<DialogRequest>& Dialogs() const { return dialogs_; }
  int UnscriptedDialogs() const { return unscripted_; }
  size_t PendingAnswers() const { return answers_.size(); }

  // ---- what the host shows ----
  std::string Status() const { return StatusbarText(); }
  std::vector<std::string> StatusLog() const { return zqhost::StatusLog(); }
  // Text of the first text view inside the notebook page whose tab reads
  // label (searched in every notebook of the window); "" when none.
  std::string PageText(const std::string& label) const;
  GtkWidget* Page(const std::string& label) const;
  // Markers of a 0-based line of a document.
  uint32_t Markers(GeanyDocument* doc, int line) const;
  GeanyDocument* Open(const std::string& path) { return OpenDocument(path); }
  GeanyDocument* Current() const;
  // Saves a PNG picture of the main window as it is drawn now (pending
  // events are handled first). False with the reason on failure.
  bool Screenshot(const std::string& png, std::string* error = nullptr);

 private:
  DialogAnswer NextAnswer(const DialogRequest& request);
  static gboolean PollGtkDialogs(gpointer self);
  static void ShowFile(GtkFileChooser* chooser, const std::string& filename);
  static void DialogGone(gpointer self, GObject* gone);

  struct GtkAnswer {
    std::function<void(GtkDialog*)> act;  // set: act at once
    int response = 0;
    std::string filename;
    gint64 deadline = 0;
    GtkDialog* dialog = nullptr;  // found, waiting for the file name
    gint64 settle_deadline = 0;
    gint64 shown_at = 0;  // when the chooser was last shown the file
    unsigned serial = 0;  // dialogs showing when it was set are not its
  };
  // Marks the dialogs that show now, so that an answer set now goes to a
  // dialog that shows later (a preferences dialog left open, for example).
  unsigned MarkShowingDialogs();
  unsigned gtk_serial_ = 0;
  std::deque<GtkAnswer> gtk_answers_;
  std::vector<GtkWidget*> gtk_answered_;
  int gtk_expired_ = 0;
  guint gtk_poll_ = 0;

  bool started_ = false;
  LoadedPlugin* plugin_ = nullptr;
  struct Scripted {
    DialogKind kind;
    DialogAnswer answer;
  };
  std::deque<Scripted> answers_;
  std::vector<DialogRequest> dialogs_;
  int unscripted_ = 0;
};

}  // namespace zqhost
