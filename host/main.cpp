// zq-host: loads one plug-in into the host window and runs it.
//
//   zq-host [--config DIR] [--quit-after MS] [--auto-answer] [--screenshot PNG]
//           PLUGIN.so [FILE...]
//
// --config DIR      the host's configuration folder (default: "zq-host" in the
//                   user's configuration folder)
// --quit-after MS   closes the window after MS milliseconds (bounded runs)
// --auto-answer     answers every dialog at once (message boxes OK, questions
//                   no, input cancelled) and prints it on standard output
// --screenshot PNG  with --quit-after: saves a picture of the main window
//                   just before closing it
#include "host/Host.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Usage() {
  fputs(
      "usage: zq-host [--config DIR] [--quit-after MS] [--auto-answer] [--screenshot PNG] PLUGIN.so [FILE...]\n",
      stderr);
}

std::string screenshot;

// Does nothing when there is no main window or it has not been realized yet. Pending events are
// drained and queued redraws flushed first, so the picture shows the window as last drawn rather
// than half-painted.
void SaveScreenshot() {
  GeanyData* data = zqhost::Data();
  GtkWidget* w = data ? data->main_widgets->window : nullptr;
  GdkWindow* win = w ? gtk_widget_get_window(w) : nullptr;
  if (!win) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_window_process_all_updates();
  int width = 0, height = 0;
  gdk_drawable_get_size(GDK_DRAWABLE(win), &width, &height);
  GdkPixbuf* pb =
      gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(win), nullptr, 0, 0, 0, 0, width, height);
  GError* err = nullptr;
  // A null pixbuf is reported without a reason. err is set only when gdk_pixbuf_save itself fails.
  if (!pb || !gdk_pixbuf_save(pb, screenshot.c_str(), "png", &err, NULL)) {
    fputs(
        ("zq-host: cannot save " + screenshot + (err ? std::string(": ") + err->message : "") + "\n").c_str(),
        stderr);
  }
  if (err) g_error_free(err);
  if (pb) g_object_unref(pb);
}

void Say(const std::string& text) {
  std::string line = "zq-host: " + text + "\n";
  fputs(line.c_str(), stdout);
  fflush(stdout);
}

// Accepts only a whole decimal number from 0 to one day (86,400,000 ms). For example, "1500" gives
// 1500, while "15s" fails on the trailing character. A leading '-' is refused, because strtoull
// would otherwise wrap "-1" to a huge value.
bool ParseMs(const char* s, unsigned* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  unsigned long long v = strtoull(s, &end, 10);
  if (*end != '\0' || s[0] == '-' || v > 24ull * 3600 * 1000) return false;
  *out = unsigned(v);
  return true;
}

// Timer callback. The screenshot is taken before any running dialog is cancelled. Answering FALSE
// removes the timer, so it fires once.
gboolean QuitNow(gpointer) {
  Say("time is up, closing");
  if (!screenshot.empty()) SaveScreenshot();
  zqhost::CancelRunningDialog();
  gtk_main_quit();
  return FALSE;
}

// The fallback name covers values outside the three enumerators.
const char* KindName(zqhost::DialogKind k) {
  switch (k) {
    case zqhost::DialogKind::MessageBox: return "message";
    case zqhost::DialogKind::Question: return "question";
    case zqhost::DialogKind::Input: return "input";
  }
  return "dialog";
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  unsigned quit_after = 0;
  bool has_quit = false, auto_answer = false;
  std::vector<std::string> rest;
  // An option that needs a value but is last on the line falls through to the unknown-option
  // branch and exits with 2. A lone "-" and any non-option word are kept as positional arguments,
  // and these may mix with options.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else if (a == "--quit-after" && i + 1 < argc) {
      if (!ParseMs(argv[++i], &quit_after)) {
        fputs("zq-host: --quit-after takes a number of milliseconds\n", stderr);
        return 2;
      }
      has_quit = true;
    } else if (a == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (a == "--auto-answer") {
      auto_answer = true;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      Usage();
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty()) {
    Usage();
    return 2;
  }
  // GTK starts only after parsing, so --help and usage errors work without a display. Exit code 2
  // means bad usage or no display; 1 means the plug-in failed to load.
  if (!zqhost::InitGtk(&argc, &argv)) {
    fputs("zq-host: cannot open the display\n", stderr);
    return 2;
  }
  if (config.empty()) {
    gchar* d = g_build_filename(g_get_user_config_dir(), "zq-host", NULL);
    config = d;
    g_free(d);
  }
  zqhost::CreateMainWindow(config);
  // A default DialogAnswer (yes false, empty text) means OK for message boxes, no for questions
  // and cancel for input. It is installed before the plug-in loads, so dialogs raised in
  // plugin_init are answered too.
  if (auto_answer)
    zqhost::SetDialogHandler([](const zqhost::DialogRequest& r) {
      Say(std::string("dialog ") + KindName(r.kind) + ": " + r.text);
      return zqhost::DialogAnswer();
    });
  // rest[0] is the plug-in. The files are opened before loading it, so plugin_init already sees
  // them in documents_array.
  for (size_t i = 1; i < rest.size(); ++i)
    if (!zqhost::OpenDocument(rest[i])) Say("cannot open " + rest[i]);
  zqhost::ShowMainWindow();

  std::string error;
  zqhost::LoadedPlugin* plugin = zqhost::LoadPlugin(rest[0], &error);
  if (!plugin) {
    fputs(("zq-host: " + error + "\n").c_str(), stderr);
    zqhost::DestroyMainWindow();
    return 1;
  }
  const PluginInfo* info = zqhost::Info(plugin);
  // The version may be null and is then printed as empty.
  Say(std::string("loaded ") + info->name + " " + (info->version ? info->version : ""));
  if (has_quit) g_timeout_add(quit_after, QuitNow, nullptr);
  gtk_main();
  // Unloading before DestroyMainWindow lets plugin_cleanup run while the window and records still
  // exist.
  zqhost::UnloadPlugin(plugin);
  Say("unloaded");
  zqhost::DestroyMainWindow();
  return 0;
}
