/*
 * Sets up each GUI test's world on disk and drives the loaded plug-in through the host's widgets.
 * SetUp skips the test when no display is available, and it places the configuration folder inside
 * the test's temporary folder. WriteConfig uses the project library's own globals to fill the
 * plug-in's configuration file in that folder. StartPlugin then hands the folder to the harness.
 * The console helpers find the console by widget name, read and click it, and WaitCommandEnd pumps
 * the host loop until both the end text and the worker flag the library exports say the command is
 * over.
 */
#include "tests/plugin/support/ShellFixture.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "tests/plugin/support/DebugProject.h"

namespace zqshell {

namespace {

// The output file comes from the argument after "-o" or from "--output=X", and the last one given
// wins. If the tool cannot create that file, it exits 1 so the build step fails. For example,
// "zq-as a.s --output=a.o" appends "zq-as [a.s] [--output=a.o]" to calls.log beside the tool and
// creates an empty a.o.
const char* const kStandInTool = R"SH(#!/bin/sh
# Stand-in tool: logs its arguments and makes the output file.
log="$(dirname "$0")/calls.log"
{
  printf '%s' "$(basename "$0")"
  for a in "$@"; do printf ' [%s]' "$a"; done
  printf '\n'
} >> "$log"
out=""
prev=""
for a in "$@"; do
  if [ "$prev" = "-o" ]; then out="$a"; fi
  case "$a" in --output=*) out="${a#--output=}" ;; esac
  prev="$a"
done
if [ -n "$out" ]; then : > "$out" || exit 1; fi
exit 0
)SH";

// Cuts path at every '/' after the first character, so the ancestors are made top-down and the
// last component never is; path may therefore name a file. mkdir errors, such as a folder that
// already exists, are ignored. Example: "/t/a/b.txt" makes "/t" and then "/t/a".
void MakeFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// When there is no display, the test is skipped before anything is written. configdir is set only
// once the temporary folder is known to exist.
void ShellTest::SetUp() {
  std::string why;
  if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(dir.ok());
  configdir = dir.file("config");
}

void ShellTest::TearDown() { h.Stop(); }

void ShellTest::WriteFile(const std::string& path, const std::string& text) {
  MakeFolders(path);
  // The stream is a temporary, so it is closed and flushed at the end of this statement. The file
  // is therefore complete before any caller reads it.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ShellTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ShellTest::WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, body);
  // Mode 0755 lets the script be run directly through its "#!/bin/sh" line.
  chmod(path.c_str(), 0755);
}

void ShellTest::WriteStandInTools(const std::string& folder) {
  for (const char* tool : {"zq-as", "zq-lcc-k1", "zq-lcc-k2", "zq-ld", "zq-ploader"})
    WriteScript(folder + "/" + tool, kStandInTool);
  // The objects go to folder/../lib/ZQc775K600704, relative to the tool folder. They are written
  // empty.
  for (const char* crt0 : {"crt0.o", "crt0_dbg.o", "soft_breakpoints.o"})
    WriteFile(folder + "/../lib/ZQc775K600704/" + crt0, "");
}

std::string ShellTest::MakeProject(const ProjectSetup& setup) {
  MakeFolders(setup.file);
  TProject project;
  project.Lists[PL_Files] = setup.sources;
  // The project path is the file's folder with its trailing slash: "/t/demo.proj" gives "/t/".
  if (setup.setProjectPath) project.Lists[PL_ProjectPath] = {setup.file.substr(0, setup.file.rfind('/') + 1)};
  project.Lists[PL_IsDefault] = {setup.isDefault};
  if (!setup.binStr.empty()) project.Lists[PL_BinStr] = {setup.binStr};
  if (!setup.uploadType.empty()) project.Lists[PL_UploadType] = {setup.uploadType};
  project.Lists[PL_ProcessorType] = {"ZQc775K600704"};
  EXPECT_TRUE(project.WriteProjectToFile(setup.file.c_str())) << project.ErrorText;
  // Answers the project's Path member, not setup.file.
  return project.Path;
}

void ShellTest::WriteConfig(const std::vector<std::string>& projects,
                            const std::function<void(s_ConfigFileInformation&)>& tweak) {
  const std::string path = ConfigFilePath();
  MakeFolders(path);
  // The copy is a NUL-terminated buffer that lives only until this function returns. That is why
  // ConfigFile is set back to null before leaving.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  ConfigFile = name.data();
  // The defaults are restored first and the tweak runs afterwards, so a tweak only changes what
  // differs from the defaults.
  RestorGlobalSettingsToDefault();
  if (tweak) tweak(ConfigFileInformation);
  for (const std::string& p : projects) {
    std::string error;
    EXPECT_FALSE(ProjInitOpen(&error, p.c_str())) << error;
  }
  // The projects are opened while ConfigFile names the file at path, and then all of them are
  // closed again.
  ProjDeInitAll();
  ConfigFile = nullptr;
}

bool ShellTest::StartPlugin(const std::vector<std::string>& files) {
  zqhost::Harness::Options options;
  options.configdir = configdir;
  options.files = files;
  std::string error;
  const bool ok = h.Start(ZQ_PLUGIN_SO, options, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

void ShellTest::StartWithConsole(const zqtest::ElfImage* image) {
  // WriteSourceAndImage answers an empty string on success and an error message otherwise.
  ASSERT_EQ(dvtest::WriteSourceAndImage(dir.path(), image), "");
  ProjectSetup setup;
  setup.file = Path("demo.proj");
  setup.sources = {Path("main.c")};
  WriteConfig({MakeProject(setup)}, [](s_ConfigFileInformation& c) { c.HideAdvancedDebugging = false; });
  ASSERT_TRUE(StartPlugin({Path("main.c")}));
  GtkWidget* console = ConsoleView();
  ASSERT_NE(console, nullptr);
  GtkWidget* pages = gtk_widget_get_ancestor(console, GTK_TYPE_NOTEBOOK);
  ASSERT_NE(pages, nullptr);
  // Page 1 of the notebook holding the console is brought to the front. ClickConsoleLine needs the
  // console's text window, which exists only once the console is shown.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(pages), 1);
}

GtkWidget* ShellTest::ConsoleView() const { return h.Find("zq_console"); }

void ShellTest::EnterConsoleLine(const std::string& text) {
  GtkWidget* entry = h.Find("zq_console_entry");
  ASSERT_NE(entry, nullptr);
  gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  // An entry on a page not shown yet has no window of its own: the event
  // then comes from the toplevel's, as a real key press would.
  GdkWindow* window = gtk_widget_get_window(entry);
  if (!window) window = gtk_widget_get_window(gtk_widget_get_toplevel(entry));
  GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
  // The event holds its own reference to the window, and gdk_event_free drops it.
  ev->key.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
  ev->key.send_event = TRUE;
  ev->key.keyval = 0xFF0D;  // Return
  gboolean handled = FALSE;
  // Emitting the signal runs the entry's key handlers at once, without the main loop. The handled
  // result is not checked.
  g_signal_emit_by_name(entry, "key-press-event", ev, &handled);
  gdk_event_free(ev);
}

std::string ShellTest::Console() const { return zqhost::TextViewText(ConsoleView()); }

bool ShellTest::LineTagged(int line) const {
  GtkWidget* view = ConsoleView();
  if (!view) return false;
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(b), "gray_bg");
  GtkTextIter it, end;
  // end starts at the line's start and is moved to the line's end; on an empty line it is already
  // there.
  gtk_text_buffer_get_iter_at_line(b, &it, line);
  end = it;
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  // Tagged: every character of the line, and its line break when it has one.
  for (GtkTextIter c = it; gtk_text_iter_compare(&c, &end) < 0; gtk_text_iter_forward_char(&c))
    if (!gtk_text_iter_has_tag(&c, tag)) return false;
  // Unless the line is the last one, the position at end is its line break, which must carry the
  // tag too.
  if (!gtk_text_iter_is_end(&end) && !gtk_text_iter_has_tag(&end, tag)) return false;
  // On an empty line the loop checks nothing, so the answer rests on this check of the first
  // position. It is also false when the tag table has no such tag.
  return tag && gtk_text_iter_has_tag(&it, tag);
}

// The end text is written by the job on the debugger's worker thread, a
// moment before the worker is free again; a debug action taken in between is
// refused as busy. So the wait also lasts until the worker is free (the flag
// the plug-in library exports).
bool ShellTest::WaitCommandEnd(int timeout_ms) {
  // RTLD_NOLOAD answers a handle only if the harness has already loaded the library; it never
  // loads it. dlclose later drops the extra reference. When the symbol is missing, the wait rests
  // on the text alone.
  void* handle = dlopen(ZQ_PLUGIN_SO, RTLD_NOW | RTLD_NOLOAD);
  const auto* workerFree = handle ? static_cast<const std::atomic<bool>*>(dlsym(handle, "Thfree")) : nullptr;
  const bool ended = h.PumpUntil(
      [&] {
        const std::string text = Console();
        return (EndsWith(text, "\nFinished successfully\n\n") || EndsWith(text, "\nErrors occurred\n\n")) &&
               (workerFree == nullptr || workerFree->load());
      },
      timeout_ms);
  if (handle) dlclose(handle);
  return ended;
}

void ShellTest::ClickConsoleLine(int line) {
  GtkWidget* view = ConsoleView();
  ASSERT_NE(view, nullptr);
  GtkTextView* tv = GTK_TEXT_VIEW(view);
  GtkTextBuffer* b = gtk_text_view_get_buffer(tv);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(b, &it, line);
  // The line is scrolled to the middle of the view, and the loop is pumped so the layout is done
  // before the line's y range is read.
  gtk_text_view_scroll_to_iter(tv, &it, 0.0, TRUE, 0.0, 0.5);
  h.Pump(50);
  gint y = 0, height = 0, wx = 0, wy = 0;
  gtk_text_view_get_line_yrange(tv, &it, &y, &height);
  // x = 2 points just inside the left edge, and y is the middle of the line, both in text-window
  // coordinates.
  gtk_text_view_buffer_to_window_coords(tv, GTK_TEXT_WINDOW_TEXT, 2, y + height / 2, &wx, &wy);
  GdkWindow* win = gtk_text_view_get_window(tv, GTK_TEXT_WINDOW_TEXT);
  ASSERT_NE(win, nullptr) << "the console is not shown";
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(win));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = wx;
    ev->button.y = wy;
    ev->button.button = 1;
    ev->button.device = gdk_device_get_core_pointer();
    // gtk_main_do_event delivers a press and then a release, as a real first-button click would.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
  h.Pump(20);
}

void ShellTest::Screenshot(const std::string& name) {
  std::string error;
  const std::string png = std::string(ZQ_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_TRUE(h.Screenshot(png, &error)) << error;
}

GtkWidget* FirstWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
  if (!root) return nullptr;
  if (pred(root)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  // The loop stops at the first match, and the child list from gtk_container_get_children is freed
  // afterwards.
  for (GList* l = kids; l && !found; l = l->next) found = FirstWidget(GTK_WIDGET(l->data), pred);
  g_list_free(kids);
  return found;
}

}  // namespace zqshell
