// The whole loop in the host window, for each generation's demo, starting
// from the configuration that scripts/run.sh writes with zq-democonf: the
// project whose files are open is the current one (the first-generation demo
// at once, the second after its row in the file tree is chosen), Make builds
// it with real make and the stand-in tools, a bookmark becomes a breakpoint,
// and Run, a console continue, Continue and Step in each leave the stop
// marker, the status text, the watch table and the debug buttons as they
// must. Continue without the bookmark runs the program to its end, which
// leaves no running status, no stale marker and the run-control buttons
// insensitive; the console word quit then ends the session with a word in
// the status bar. Screenshots at the first stop and at the end are kept
// under the build's test-artifacts.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/Harness.h"
#include "model/Periphery.h"
#include "tests/model/UartTestSupport.h"
#include "tests/plugin/support/ShellFixture.h"
#include "tools/Tools.h"

namespace {

constexpr uint32_t kStopMark = 1u << 15;
constexpr int kBookmark = 1;
constexpr int kWait = 30000;
// Key bindings of the group "ZQ_DBG" (the tool bar may put buttons into its
// overflow menu when the window is narrow).
enum Key { kRunKey = 2, kStepInKey = 3, kContinueKey = 6, kRunToCursorKey = 7, kJumpKey = 10 };

// The seven run-control buttons, and the sensitivity each stop leaves them.
const char* const kRunControl[] = {"Step in",       "Step over", "Step out", "Continue",
                                   "Run to cursor", "Pause",     "Run"};
enum class Buttons { AfterRun, AfterStep, NoNextPosition };
std::vector<bool> Expected(Buttons b) {
  switch (b) {
    case Buttons::AfterRun: return {false, false, false, true, true, true, true};
    case Buttons::AfterStep: return std::vector<bool>(7, true);
    case Buttons::NoNextPosition: return std::vector<bool>(7, false);
  }
  return {};
}

// A stop: the sum in the watch table and the line marked, named by the
// first instruction of its paragraph in main.s.
struct Stop {
  std::string sum;
  std::string line;
};

struct Generation {
  const char* name;  // demo folder and project "demo-<name>"
  // The stops after Run to the bookmark (on the loop's first instruction),
  // the console's continue, Continue and Step in.
  std::vector<Stop> stops;
  // The stop at the program's end, after the bookmark is removed.
  Stop end;
  // The stop of a breakpoint at the label call: a source file of the demo
  // and the text of the line marked.
  std::pair<const char*, const char*> atCall;
};
void PrintTo(const Generation& g, std::ostream* os) { *os << g.name; }

GtkWidget* FindWidget(GtkWidget* w, GType type) {
  return zqshell::FirstWidget(w,
                              [type](GtkWidget* x) { return G_TYPE_CHECK_INSTANCE_TYPE(x, type) != FALSE; });
}

class DemoInHost : public zqshell::ShellTest, public ::testing::WithParamInterface<Generation> {
 protected:
  // Both demos with their sources, project files whose tool folder wraps the
  // built tools (through the emulator when the tests run in one), and the
  // trap handler that second-generation debug builds link.
  void SetUp() override {
    zqshell::ShellTest::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"zq-as", "zq-ld", "zq-ploader", "zq-lcc-k1", "zq-lcc-k2"})
      WriteScript(
          Path(std::string("tools/bin/") + tool),
          std::string("exec ") + ZQ_EMULATOR + " '" + ZQ_TOOLS_BUILD_DIR + "/bin/" + tool + "' \"$@\"\n");
    const std::string handler = "lib/ZQc775K600704/soft_breakpoints.o";
    WriteFile(Path("tools/" + handler), ReadFile(std::string(ZQ_TOOLS_BUILD_DIR) + "/" + handler));
    for (const char* gen : {"q1", "q2"}) {
      const std::string demo = std::string(ZQ_DEMO_DIR) + "/" + gen + "/";
      for (const char* f : {"main.s", "routines.s"})
        WriteFile(Path(std::string(gen) + "/" + f), ReadFile(demo + f));
      std::string proj = ReadFile(demo + "demo-" + gen + ".proj.in");
      const std::string key = "@ZQ_TOOLS_BIN@";
      proj.replace(proj.find(key), key.size(), Path("tools/bin"));
      WriteFile(ProjectFile(gen), proj);
    }
    std::istringstream lines(ReadFile(Source("main.s")));
    for (std::string line; std::getline(lines, line);) sourceLines.push_back(line);
    loopLine = LineOf(GetParam().stops.front().line);
  }

  // The first line of main.s that holds text.
  int LineOf(const std::string& text) const {
    for (size_t i = 0; i < sourceLines.size(); ++i)
      if (sourceLines[i].find(text) != std::string::npos) return int(i) + 1;
    return 0;
  }
  // The status text of a stop at the first line of a source file of the
  // demo that holds text.
  std::string StopText(const std::string& file, const std::string& text) const {
    std::istringstream lines(ReadFile(Source(file)));
    int number = 1;
    for (std::string line; std::getline(lines, line) && line.find(text) == std::string::npos;) ++number;
    return "Process stoped at " + Source(file) + ":" + std::to_string(number);
  }

  std::string ProjectFile(const std::string& gen) const { return Path(gen + "/demo-" + gen + ".proj"); }
  std::string Source(const std::string& file) const {
    return Path(std::string(GetParam().name) + "/" + file);
  }

  // zq-democonf with its arguments; false when it fails.
  static bool DemoConf(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), "zq-democonf");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    std::ostringstream o, err;
    const bool ok = zqtools::demoConfigMain(int(argv.size()), argv.data(), o, err) == 0;
    *out = o.str() + err.str();
    return ok;
  }
  // The configuration as scripts/run.sh writes it (the second-generation
  // demo listed first, the first-generation demo last), and the files that
  // run.sh opens with it: those of the project the configuration makes
  // current.
  std::vector<std::string> WriteDemoConfig() {
    std::string out;
    EXPECT_TRUE(DemoConf({configdir, ProjectFile("q2"), ProjectFile("q1")}, &out)) << out;
    EXPECT_TRUE(DemoConf({"--current-files", configdir}, &out)) << out;
    std::vector<std::string> files;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) files.push_back(line);
    return files;
  }

  // The plug-in's current project, read through its project C interface.
  std::string CurrentProject() {
    void* handle = dlopen(ZQ_PLUGIN_SO, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "(plug-in not loaded)";
    auto getName = reinterpret_cast<std::string* (*)()>(dlsym(handle, "GetName"));
    std::string name = getName && getName() ? *getName() : "(none)";
    dlclose(handle);
    return name;
  }

  // Puts the cursor of the project file tree on a project's row, as a click
  // on it does.
  bool ChooseProjectRow(const std::string& proj) {
    GtkWidget* view = FindWidget(h.Page("Files"), GTK_TYPE_TREE_VIEW);
    if (!view) return false;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
      gchar* path = nullptr;
      gtk_tree_model_get(model, &it, 2, &path, -1);
      const bool match = path && proj == path;
      g_free(path);
      if (!match) continue;
      GtkTreePath* row = gtk_tree_model_get_path(model, &it);
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), row, nullptr, FALSE);
      gtk_tree_path_free(row);
      return true;
    }
    return false;
  }

  GtkWidget* Button(const std::string& label) { return zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label); }
  bool Sensitive(const std::string& label) {
    GtkWidget* w = Button(label);
    return w && gtk_widget_is_sensitive(w);
  }
  std::vector<bool> RunControl() {
    std::vector<bool> out;
    for (const char* b : kRunControl) out.push_back(Sensitive(b));
    return out;
  }
  std::vector<int> Marked(GeanyDocument* doc) {
    std::vector<int> lines;
    for (int i = 0; i < int(sourceLines.size()); ++i)
      if (h.Markers(doc, i) & kStopMark) lines.push_back(i + 1);
    return lines;
  }
  // The watch table's cells of one column, top to bottom.
  std::vector<GtkWidget*> WatchColumn(guint column) {
    std::map<guint, GtkWidget*> byRow;
    GtkWidget* table = FindWidget(h.Page("Watches"), GTK_TYPE_TABLE);
    if (!table) return {};
    GList* children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList* l = children; l; l = l->next) {
      guint left = 0, top = 0;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "left-attach", &left, "top-attach",
                              &top, NULL);
      if (left == column) byRow[top] = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    std::vector<GtkWidget*> out;
    for (auto& r : byRow) out.push_back(r.second);
    return out;
  }
  std::string Sum() {
    std::vector<GtkWidget*> values = WatchColumn(1);
    return values.empty() ? "" : gtk_entry_get_text(GTK_ENTRY(values[0]));
  }

  // Waits until the view shows the stop with the buttons given.
  bool Shows(GeanyDocument* doc, const Stop& stop, Buttons buttons) {
    const int line = LineOf(stop.line);
    const std::string status = "Process stoped at " + Source("main.s") + ":" + std::to_string(line);
    return h.PumpUntil(
        [&] {
          return Marked(doc) == std::vector<int>{line} && h.Status() == status && Sum() == stop.sum &&
                 RunControl() == Expected(buttons);
        },
        kWait);
  }
  std::string Shown(GeanyDocument* doc) {
    std::ostringstream s;
    s << "status \"" << h.Status() << "\", sum \"" << Sum() << "\", marked";
    for (int l : Marked(doc)) s << " " << l;
    s << ", buttons";
    for (bool b : RunControl()) s << " " << b;
    return s.str();
  }

  // The configuration of run.sh with this generation's project current and
  // its main.s open, built by Make; the watch table's first row follows the
  // sum. No session exists yet.
  void StartBuilt(GeanyDocument** doc) {
    const std::vector<std::string> opened = WriteDemoConfig();
    ASSERT_TRUE(StartPlugin(opened));
    const std::string project = ProjectFile(GetParam().name);
    if (CurrentProject() != project) {
      ASSERT_TRUE(ChooseProjectRow(project));
    }
    ASSERT_EQ(CurrentProject(), project);
    *doc = h.Open(Source("main.s"));
    ASSERT_NE(*doc, nullptr);
    ASSERT_TRUE(h.Click(Button("Make")));
    ASSERT_TRUE(WaitCommandEnd(kWait)) << Console();
    ASSERT_EQ(Console().find("Errors occurred"), std::string::npos) << Console();
    ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Run") && !WatchColumn(0).empty(); }, kWait));
    gtk_entry_set_text(GTK_ENTRY(WatchColumn(0)[0]), "sum");
  }
  // Starts a new session that stops at the loop's first line (Run to a
  // bookmark there, then Continue to it again, which leaves every
  // run-control button usable); with toEnd, the program then runs on to
  // its end without the bookmark.
  void Prepare(GeanyDocument* doc, bool toEnd) {
    // A session takes the build buttons.
    if (!Sensitive("Make")) {
      ASSERT_TRUE(EndSession()) << h.Status();
    }
    ASSERT_EQ(h.Open(Source("main.s")), doc);
    zqhost::Functions()->p_sci->sci_set_marker_at_line(doc->editor->sci, loopLine - 1, kBookmark);
    ASSERT_TRUE(h.PressKey("ZQ_DBG", kRunKey));
    ASSERT_TRUE(Shows(doc, GetParam().stops.front(), Buttons::AfterRun)) << Shown(doc) << "\n" << Console();
    ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey));
    ASSERT_TRUE(Shows(doc, GetParam().stops[1], Buttons::AfterStep)) << Shown(doc) << "\n" << Console();
    if (!toEnd) return;
    zqhost::Functions()->p_sci->sci_delete_marker_at_line(doc->editor->sci, loopLine - 1, kBookmark);
    ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey));
    ASSERT_TRUE(Shows(doc, GetParam().end, Buttons::NoNextPosition)) << Shown(doc) << "\n" << Console();
  }
  // Acts, then waits until the view has drawn as many stops as given after
  // the action (an action that starts a session draws the program's start
  // first) and the debugger's worker is free again; false when they did
  // not come.
  bool Stops(const std::function<bool()>& act, int stops = 1) {
    auto* worker = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
    const size_t drawn = h.StatusLog().size();
    if (!worker || !act()) return false;
    return h.PumpUntil(
        [&] {
          const std::vector<std::string> log = h.StatusLog();
          int seen = 0;
          for (size_t i = drawn; i < log.size(); ++i) seen += log[i].rfind("Process stoped at ", 0) == 0;
          return seen >= stops && worker->load();
        },
        kWait);
  }
  bool Press(const std::string& button) {
    return Stops([&] { return h.Click(Button(button)); });
  }
  // Step in starts a session and makes its first step.
  bool StepIntoSession() {
    return Stops([&] { return h.Click(Button("Step in")); }, 2);
  }
  bool TypeAndStop(const std::string& line) {
    return Stops([&] {
      EnterConsoleLine(line);
      return true;
    });
  }
  // Types a console line that leaves the program where it is and answers
  // what the console wrote after it, once that holds part.
  std::string Answer(const std::string& line, const std::string& part) {
    const size_t typedAt = Console().size();
    EnterConsoleLine(line);
    std::string answer;
    h.PumpUntil(
        [&] {
          const std::string console = Console();
          const size_t echo = console.find(line + "\n", typedAt);
          answer = echo == std::string::npos ? "" : console.substr(echo + line.size() + 1);
          return answer.find(part) != std::string::npos;
        },
        kWait);
    return answer;
  }
  // The console's list of breakpoints ("b") or watches ("wa").
  std::string Listed(const std::string& kind = "b") {
    return Answer("i " + kind, "Index|Enabled|Address| Name\n");
  }
  void BookmarkLine(GeanyDocument* doc, int line, bool set) {
    ScintillaObject* sci = doc->editor->sci;
    if (set)
      zqhost::Functions()->p_sci->sci_set_marker_at_line(sci, line - 1, kBookmark);
    else
      zqhost::Functions()->p_sci->sci_delete_marker_at_line(sci, line - 1, kBookmark);
  }

  bool EndSession() {
    return h.Click(Button("Stop")) &&
           h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait);
  }
  // The message boxes about the program's end shown so far.
  size_t EndBoxes() const {
    size_t n = 0;
    for (const zqhost::DialogRequest& d : h.Dialogs()) n += d.text == kEndText;
    return n;
  }
  static constexpr const char* kEndText =
      "The execution of the program has been stopped because an address of the next paragraph was not set.";

  void ConsoleWordsAsTheirButtons(bool atEnd);

  std::vector<std::string> sourceLines;
  int loopLine = 0;
};

TEST_P(DemoInHost, FromTheDemoConfigurationToTheProgramsEnd) {
  const Generation& gen = GetParam();
  ASSERT_GT(loopLine, 0);
  // run.sh's configuration makes the first-generation demo current and
  // opens its files; the second becomes current when its row in the file
  // tree is chosen.
  const std::vector<std::string> opened = WriteDemoConfig();
  ASSERT_EQ(opened, std::vector<std::string>({Path("q1/main.s"), Path("q1/routines.s")}));
  ASSERT_TRUE(StartPlugin(opened));
  EXPECT_EQ(CurrentProject(), ProjectFile("q1"));
  const std::string project = ProjectFile(gen.name);
  if (CurrentProject() != project) {
    ASSERT_TRUE(ChooseProjectRow(project));
  }
  ASSERT_EQ(CurrentProject(), project);
  GeanyDocument* doc = h.Open(Source("main.s"));
  ASSERT_NE(doc, nullptr);

  // Make: clean and build the current project with make and the stand-in tools.
  const std::string image = Path(std::string(gen.name) + "/demo-" + gen.name + ".imagebin");
  ASSERT_TRUE(h.Click(Button("Make")));
  ASSERT_TRUE(h.PumpUntil(
      [&] { return std::ifstream(image).good() && Console().find("zq-ld") != std::string::npos; }, kWait))
      << Console();
  ASSERT_TRUE(WaitCommandEnd(kWait)) << Console();
  EXPECT_EQ(Console().find("Errors occurred"), std::string::npos) << Console();

  // A bookmark on the loop's first line; the watch table follows the sum.
  zqhost::Functions()->p_sci->sci_set_marker_at_line(doc->editor->sci, loopLine - 1, kBookmark);
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Run") && !WatchColumn(0).empty(); }, kWait));
  gtk_entry_set_text(GTK_ENTRY(WatchColumn(0)[0]), "sum");

  // Each action stops again; a console continue leaves the view as the
  // Continue button does.
  struct Action {
    const char* what;
    std::function<void()> act;
    Buttons buttons;
  };
  const std::vector<Action> actions = {
      {"Run", [&] { ASSERT_TRUE(h.PressKey("ZQ_DBG", kRunKey)); }, Buttons::AfterRun},
      {"console c", [&] { EnterConsoleLine("c"); }, Buttons::AfterStep},
      {"Continue", [&] { ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey)); }, Buttons::AfterStep},
      {"Step in", [&] { ASSERT_TRUE(h.PressKey("ZQ_DBG", kStepInKey)); }, Buttons::AfterStep},
  };
  ASSERT_EQ(actions.size(), gen.stops.size());
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(actions[i].what);
    ASSERT_NO_FATAL_FAILURE(actions[i].act());
    ASSERT_TRUE(Shows(doc, gen.stops[i], actions[i].buttons)) << Shown(doc) << "\n" << Console();
    if (i == 0) Screenshot(std::string("demo-") + gen.name + "-stop-at-bookmark");
  }

  // Without the bookmark, Continue runs the program to its end. The view
  // shows the last paragraph that ran, as stopped, and with no next
  // position every run-control button is insensitive while Stop and Jump to
  // cursor stay usable; the model's message about the next position comes
  // in a message box.
  zqhost::Functions()->p_sci->sci_delete_marker_at_line(doc->editor->sci, loopLine - 1, kBookmark);
  const size_t boxes = h.Dialogs().size();
  ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey));
  ASSERT_TRUE(Shows(doc, gen.end, Buttons::NoNextPosition)) << Shown(doc) << "\n" << Console();
  h.Pump(300);  // and stays so
  EXPECT_TRUE(Shows(doc, gen.end, Buttons::NoNextPosition)) << Shown(doc);
  EXPECT_TRUE(Sensitive("Stop"));
  EXPECT_TRUE(Sensitive("Jump to cursor"));
  bool told = false;
  for (size_t i = boxes; i < h.Dialogs().size(); ++i)
    told =
        told || h.Dialogs()[i].text ==
                    "The execution of the program has been stopped because an address of the next paragraph "
                    "was not set.";
  EXPECT_TRUE(told) << "no message box about the next position";
  Screenshot(std::string("demo-") + gen.name + "-program-end");

  // A console continue past the end: the program has nothing left to run
  // and stays at its end, which the console reports at the source line of
  // the paragraph that ran last, in both generations (the second
  // generation's program waits in its trap handler's end routine); the view
  // shows the end as before.
  EnterConsoleLine("c");
  const std::string report = Source("main.s") + ":" + std::to_string(LineOf(gen.end.line)) +
                             ". The address of the next paragraph hasn`t been set.";
  // The console's report comes through the captured output, which the view
  // moves on a tick of its own.
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        const std::string console = Console();
        const size_t typed = console.rfind("\nc\n");
        return typed != std::string::npos && console.find(report, typed) != std::string::npos;
      },
      kWait))
      << report << "\n"
      << Console();
  // The same end read again is told in the status bar (and the console),
  // not in another box.
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        return Marked(doc) == std::vector<int>{LineOf(gen.end.line)} && h.Status() == kEndText &&
               Sum() == gen.end.sum && RunControl() == Expected(Buttons::NoNextPosition);
      },
      kWait))
      << Shown(doc) << "\n"
      << Console();
  EXPECT_EQ(EndBoxes(), 1u);
  EXPECT_TRUE(Sensitive("Stop"));
  EXPECT_TRUE(Sensitive("Jump to cursor"));
  Screenshot(std::string("demo-") + gen.name + "-console-continue-after-end");

  // The console's quit ends the session and says so; the buttons are those
  // of no session.
  EnterConsoleLine("q");
  ASSERT_TRUE(h.PumpUntil([&] { return !Sensitive("Stop") && Sensitive("Make"); }, kWait)) << Shown(doc);
  EXPECT_EQ(h.Status(), "The debugging session has ended.");
  EXPECT_EQ(RunControl(), std::vector<bool>({true, true, true, true, true, false, true}));
  EXPECT_TRUE(Marked(doc).empty());
  Screenshot(std::string("demo-") + gen.name + "-after-quit");
  h.Unload();
}

// Run to cursor and Jump to cursor, by button and by key, pressed while no
// session exists: the session starts at the program's first line, and the
// action then goes to the line that held the cursor before (the loop's
// first line), not to the start line that the session's start drew.
TEST_P(DemoInHost, RunToCursorAndJumpToCursorStartASessionAndGoToTheCursor) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const Stop& loop = GetParam().stops.front();
  ASSERT_NE(loopLine, LineOf("getl #3"));
  struct Way {
    const char* what;
    std::function<bool()> press;
    Stop stop;
  };
  const Way ways[] = {
      {"Run to cursor button", [&] { return h.Click(Button("Run to cursor")); }, loop},
      {"Run to cursor key", [&] { return h.PressKey("ZQ_DBG", kRunToCursorKey); }, loop},
      {"Jump to cursor button", [&] { return h.Click(Button("Jump to cursor")); }, {"0", loop.line}},
      {"Jump to cursor key", [&] { return h.PressKey("ZQ_DBG", kJumpKey); }, {"0", loop.line}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ASSERT_EQ(h.Open(Source("main.s")), doc);
    zqhost::SetCurrentLine(doc, loopLine - 1);
    ASSERT_TRUE(way.press());
    EXPECT_TRUE(Shows(doc, way.stop, Buttons::AfterStep)) << Shown(doc) << "\n" << Console();
    if (&way == &ways[0]) Screenshot(std::string("demo-") + GetParam().name + "-run-to-cursor-first");
    ASSERT_TRUE(EndSession()) << h.Status();
  }
  h.Unload();
}

// Make runs two jobs, its clean line and then its build line, and the
// console says "Finished successfully" after the first. While the build line
// still writes the image (its linker held at a gate here), every debug
// button and a console line get the busy note, and no session begins: no
// box, no session, the job still running. Once the build has ended, Step in
// begins a session on the new image.
TEST_P(DemoInHost, DebugActionsWaitForTheWholeMake) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const std::string held = Path("link-held"), gate = Path("link-gate");
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  WriteScript(Path("tools/bin/zq-ld"), "touch '" + held + "'\nread -r _ < '" + gate + "'\nexec " +
                                           ZQ_EMULATOR + " '" + ZQ_TOOLS_BUILD_DIR + "/bin/zq-ld' \"$@\"\n");
  auto* worker = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
  auto* session = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Inicialized"));
  ASSERT_TRUE(worker && session);
  ASSERT_TRUE(h.Click(Button("Make")));
  ASSERT_TRUE(h.PumpUntil([&] { return g_file_test(held.c_str(), G_FILE_TEST_EXISTS); }, kWait)) << Console();

  const std::string busy =
      "The debugger is busy with another job (a build, an upload or a console command); try again when it has "
      "finished.";
  struct Action {
    const char* what;
    std::function<bool()> act;
  };
  const Action actions[] = {
      {"Run", [&] { return h.Click(Button("Run")); }},
      {"Run key", [&] { return h.PressKey("ZQ_DBG", kRunKey); }},
      {"Step in", [&] { return h.Click(Button("Step in")); }},
      {"Step over", [&] { return h.Click(Button("Step over")); }},
      {"Step out", [&] { return h.Click(Button("Step out")); }},
      {"Continue", [&] { return h.Click(Button("Continue")); }},
      {"Run to cursor", [&] { return h.Click(Button("Run to cursor")); }},
      {"Jump to cursor", [&] { return h.Click(Button("Jump to cursor")); }},
      {"console i b",
       [&] {
         EnterConsoleLine("i b");
         return true;
       }},
  };
  const size_t boxes = h.Dialogs().size();
  for (const Action& action : actions) {
    SCOPED_TRACE(action.what);
    const size_t said = h.StatusLog().size();
    // The refusal is made in the press itself.
    ASSERT_TRUE(action.act());
    const std::vector<std::string> log = h.StatusLog();
    EXPECT_TRUE(log.size() > said && log.back() == busy) << h.Status();
    EXPECT_FALSE(session->load());
    EXPECT_EQ(h.Dialogs().size(), boxes) << h.Dialogs().back().text;
  }
  EXPECT_FALSE(worker->load()) << "the build ended before the debug actions were tried";
  EXPECT_TRUE(Sensitive("Stop"));
  Screenshot(std::string("demo-") + GetParam().name + "-debug-actions-while-make-runs");

  // The linker goes on once the gate is opened (possible once it waits there).
  int fd = -1;
  ASSERT_TRUE(h.PumpUntil([&] { return (fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, kWait));
  ASSERT_EQ(write(fd, "\n", 1), 1);
  close(fd);
  ASSERT_TRUE(WaitCommandEnd(kWait)) << Console();
  EXPECT_NE(Console().find("Finished successfully"), std::string::npos) << Console();
  EXPECT_EQ(Console().find("Errors occurred"), std::string::npos) << Console();
  EXPECT_TRUE(StepIntoSession()) << Shown(doc) << "\n" << Console();
  EXPECT_TRUE(session->load());
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

// Jump to cursor on a line without code (the label "main:", the comment
// above it) has no place to jump to: without a session it begins none, the
// status bar says so and the buttons stay those of no session; in a session
// the stop stays where it was. The refusal begins nothing at all: no image
// is loaded and no UART bridge opens, not even for a moment (with the
// bridge's port variable naming a free port, the console names no bridge
// and nothing listens there). On the line below the label, the program's
// first instruction, it begins a session there with every run-control
// button usable, and its bridge on that port.
TEST_P(DemoInHost, JumpToCursorOnALineWithoutCodeBeginsNothing) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  auto* session = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Inicialized"));
  ASSERT_NE(session, nullptr);
  const int label = LineOf("main:");
  ASSERT_GT(label, 1);
  // Make's Stop goes once a tick has seen its job gone.
  ASSERT_TRUE(h.PumpUntil([&] { return !Sensitive("Stop"); }, kWait));
  // A port free a moment ago, which the sessions of this test are to use.
  uint16_t port = 0;
  {
    const uart_test::Listener picked(0);
    ASSERT_TRUE(picked.ok());
    port = picked.port();
  }
  ASSERT_NE(port, 0);
  if (port == TPeriphery::DefaultPort) GTEST_SKIP() << "the system picked the bridge's default port";
  const uart_test::PortVariable variable(std::to_string(port).c_str());
  ASSERT_TRUE(variable.ok());
  const std::string bridged = "The program`s UART is bridged to TCP port ";
  const std::vector<bool> idle = RunControl();
  const size_t boxes = h.Dialogs().size();
  for (int line : {label, label - 1}) {
    SCOPED_TRACE(line);
    zqhost::SetCurrentLine(doc, line - 1);
    // The refusal is made in the press itself.
    ASSERT_TRUE(h.Click(Button("Jump to cursor")));
    EXPECT_EQ(h.Status(), "Can`t define the place to jump.");
    EXPECT_FALSE(session->load());
    EXPECT_FALSE(uart_test::Client(port).connected());
    EXPECT_EQ(h.Dialogs().size(), boxes) << h.Dialogs().back().text;
    EXPECT_EQ(RunControl(), idle) << Shown(doc);
    EXPECT_TRUE(Sensitive("Make")) << Shown(doc);
    EXPECT_FALSE(Sensitive("Stop")) << Shown(doc);
    EXPECT_TRUE(Marked(doc).empty());
  }
  // Whatever the presses wrote shows in the console before a line written
  // after them.
  const std::string after = "written after the refused jumps\n";
  std::cout << after << std::flush;
  ASSERT_TRUE(h.PumpUntil([&] { return Console().find(after) != std::string::npos; }, kWait)) << Console();
  EXPECT_EQ(Console().find(bridged), std::string::npos) << Console();
  Screenshot(std::string("demo-") + GetParam().name + "-jump-to-label-refused");

  ASSERT_EQ(LineOf("getl #3"), label + 1);
  zqhost::SetCurrentLine(doc, label);
  ASSERT_TRUE(h.Click(Button("Jump to cursor")));
  ASSERT_TRUE(Shows(doc, {"0", "getl #3"}, Buttons::AfterStep)) << Shown(doc) << "\n" << Console();
  const std::string opened = bridged + std::to_string(port) + " on 127.0.0.1\n";
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find(opened) != std::string::npos; }, kWait)) << Console();
  zqhost::SetCurrentLine(doc, label - 1);
  ASSERT_TRUE(h.Click(Button("Jump to cursor")));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "Can`t define the place to jump."; }, kWait))
      << h.Status();
  EXPECT_EQ(Marked(doc), std::vector<int>{label + 1});
  EXPECT_EQ(RunControl(), Expected(Buttons::AfterStep)) << Shown(doc);
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

// A stop at code without a source line names its address in the status bar
// and marks no line: the second generation's console jump into the trap
// handler that its debug build links, which has no line table (the routine
// the program ends in). A jump back to a line marks that line again.
TEST_P(DemoInHost, AStopWithoutASourceLineNamesItsAddressAndMarksNoLine) {
  if (std::string(GetParam().name) != "q2")
    GTEST_SKIP() << "the first generation's debug build links no code without source lines";
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  ASSERT_TRUE(StepIntoSession()) << Shown(doc);
  ASSERT_EQ(Marked(doc), std::vector<int>{loopLine}) << Shown(doc);
  const size_t typedAt = Console().size();
  ASSERT_TRUE(TypeAndStop("j Software_Breakpoint_End")) << Shown(doc) << "\n" << Console();
  // The console names the address jumped to: "Jump to  0x...".
  const std::string console = Console();
  const size_t said = console.find("Jump to ", typedAt);
  ASSERT_NE(said, std::string::npos) << console.substr(typedAt);
  const unsigned long long address = std::strtoull(console.c_str() + said + 8, nullptr, 16);
  ASSERT_NE(address, 0u) << console.substr(said);
  char hex[32];
  snprintf(hex, sizeof hex, "0x%llX", address);
  EXPECT_EQ(h.Status(), std::string("Process stoped at ") + hex + " (no source line)");
  EXPECT_TRUE(Marked(doc).empty()) << Shown(doc);
  Screenshot(std::string("demo-") + GetParam().name + "-stop-without-source-line");

  const int callLine = LineOf("getl #back");
  ASSERT_TRUE(TypeAndStop("j call")) << Shown(doc);
  EXPECT_EQ(Marked(doc), std::vector<int>{callLine}) << Shown(doc);
  EXPECT_EQ(h.Status(), StopText("main.s", "getl #back"));
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

// The box about the program's end opens once, when the program gets there.
// The console lines typed at the end read the same end again: it goes to
// the console and the status bar, and no box takes the keys typed next. A
// new end, after a jump (by button or by the console) or in a new session,
// opens the box again.
TEST_P(DemoInHost, TheEndBoxOpensOncePerEnd) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const Generation& gen = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(doc, true));
  EXPECT_TRUE(h.PumpUntil([&] { return EndBoxes() == 1; }, kWait)) << EndBoxes();

  for (const char* line : {"p sum", "where back", "n", "c", "info b", "p result"}) {
    SCOPED_TRACE(line);
    const size_t typedAt = Console().size();
    const size_t boxes = EndBoxes();
    EnterConsoleLine(line);
    // Read again: told in the console on a line of its own after the
    // answer to the typed line (or, wrongly, in another box). The answer of
    // where does not end its line.
    const std::string told = "\n" + std::string(kEndText) + "\n";
    ASSERT_TRUE(h.PumpUntil(
        [&] {
          const std::string c = Console();
          const size_t echo = c.find(std::string(line) + "\n", typedAt);
          return EndBoxes() > boxes || (echo != std::string::npos && c.find(told, echo) != std::string::npos);
        },
        kWait))
        << Console().substr(typedAt);
    EXPECT_EQ(EndBoxes(), 1u);
    EXPECT_EQ(h.Status(), kEndText);
    EXPECT_EQ(RunControl(), Expected(Buttons::NoNextPosition)) << Shown(doc);
  }
  // The answer to the last line is whole: no box took its keys.
  EXPECT_NE(Console().find("p result\n"), std::string::npos) << Console();
  EXPECT_EQ(Console().find("is incorrect"), std::string::npos) << Console();
  Screenshot(std::string("demo-") + gen.name + "-console-at-the-end");

  // A jump by button, and one by the console, back to the call of the
  // routine after the loop, make new ends.
  const Stop call{gen.end.sum, "getl #back"};
  auto runToNewEnd = [&](size_t boxes) {
    ASSERT_TRUE(Shows(doc, call, Buttons::AfterStep)) << Shown(doc);
    ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey));
    EXPECT_TRUE(h.PumpUntil(
        [&] {
          return RunControl() == Expected(Buttons::NoNextPosition) &&
                 h.Status().rfind("Process stoped at ", 0) == 0 && EndBoxes() == boxes;
        },
        kWait))
        << Shown(doc) << ", boxes " << EndBoxes();
  };
  zqhost::SetCurrentLine(doc, LineOf(call.line) - 1);
  ASSERT_TRUE(h.Click(Button("Jump to cursor")));
  ASSERT_NO_FATAL_FAILURE(runToNewEnd(2));
  EnterConsoleLine("j call");
  ASSERT_NO_FATAL_FAILURE(runToNewEnd(3));

  // And a new session.
  ASSERT_NO_FATAL_FAILURE(Prepare(doc, true));
  EXPECT_TRUE(h.PumpUntil([&] { return EndBoxes() == 4; }, kWait)) << EndBoxes();
  h.Pump(300);
  EXPECT_EQ(EndBoxes(), 4u);
  h.Unload();
}

// A console word that moves the program leaves the view as the matching
// button does, at the program's end and inside the loop: the same stop
// line and the same run-control buttons. Where no button does the same (no
// button of its own, or its button cannot be pressed at the end), the word
// follows the rule of the steps: every run-control button on while the
// program has a next position, all off at its end. One test for each of
// the two places (atEnd), each word in a session of its own.
void DemoInHost::ConsoleWordsAsTheirButtons(bool atEnd) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const int callLine = LineOf("getl #back");
  auto key = [&](int k) { return [this, k] { return h.PressKey("ZQ_DBG", unsigned(k)); }; };
  auto jump = [&] {
    h.Open(Source("main.s"));
    zqhost::SetCurrentLine(doc, callLine - 1);
    return h.Click(Button("Jump to cursor"));
  };
  struct Row {
    bool atEnd;
    const char* line;
    std::function<bool()> button;  // none: no button does this
    Buttons buttons;
  };
  const Row rows[] = {
      {true, "j call", jump, Buttons::AfterStep},
      {true, "n", nullptr, Buttons::NoNextPosition},
      {true, "c", nullptr, Buttons::NoNextPosition},
      {true, "r", nullptr, Buttons::NoNextPosition},
      {true, "until call", nullptr, Buttons::NoNextPosition},
      {true, "k", nullptr, Buttons::AfterStep},
      {false, "j call", jump, Buttons::AfterStep},
      {false, "n", key(kStepInKey), Buttons::AfterStep},
      {false, "c", key(kContinueKey), Buttons::AfterStep},
      {false, "r", key(kRunKey), Buttons::NoNextPosition},
      {false, "until back", nullptr, Buttons::AfterStep},
      {false, "where call", nullptr, Buttons::AfterStep},
      {false, "k", nullptr, Buttons::AfterStep},
  };
  // Acts and waits for the stop that the action draws.
  auto after = [&](const std::function<bool()>& act) {
    EXPECT_TRUE(Stops(act));
    std::ostringstream s;
    s << "marked";
    for (int l : Marked(doc)) s << " " << l;
    s << ", buttons";
    for (bool b : RunControl()) s << " " << b;
    return s.str();
  };
  for (const Row& row : rows) {
    if (row.atEnd != atEnd) continue;
    SCOPED_TRACE(std::string(row.line) + (row.atEnd ? " at the end" : " in the loop"));
    ASSERT_NO_FATAL_FAILURE(Prepare(doc, row.atEnd));
    const std::string byConsole = after([&] {
      EnterConsoleLine(row.line);
      return true;
    });
    EXPECT_EQ(RunControl(), Expected(row.buttons)) << byConsole;
    if (!row.button) continue;
    ASSERT_NO_FATAL_FAILURE(Prepare(doc, row.atEnd));
    EXPECT_EQ(after(row.button), byConsole);
  }
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

TEST_P(DemoInHost, ConsoleWordsAtTheEndLeaveTheButtonsAsTheMatchingButtonDoes) {
  ConsoleWordsAsTheirButtons(true);
}

TEST_P(DemoInHost, ConsoleWordsInTheLoopLeaveTheButtonsAsTheMatchingButtonDoes) {
  ConsoleWordsAsTheirButtons(false);
}

// The breakpoints and watches typed in the console stay set whatever button
// is pressed, beside the editor's bookmarks, which each button loads afresh:
// a bookmark removed is no breakpoint any more.
TEST_P(DemoInHost, ButtonsKeepTheConsolesBreakpointsAndWatchesBesideTheBookmarks) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const Generation& gen = GetParam();
  ASSERT_TRUE(StepIntoSession()) << Shown(doc);
  ASSERT_NE(Answer("b call", "\n").find("Set breakpoint at call(0x"), std::string::npos) << Console();

  // The bookmark on the loop stops Continue first; once it is removed,
  // the console's breakpoint does.
  BookmarkLine(doc, loopLine, true);
  ASSERT_TRUE(Press("Continue")) << Shown(doc);
  EXPECT_EQ(Marked(doc), std::vector<int>{loopLine}) << Shown(doc) << "\n" << Console();
  BookmarkLine(doc, loopLine, false);
  ASSERT_TRUE(Press("Continue")) << Shown(doc);
  EXPECT_EQ(h.Status(), StopText(gen.atCall.first, gen.atCall.second)) << Shown(doc) << "\n" << Console();
  EXPECT_EQ(RunControl(), Expected(Buttons::AfterStep)) << Shown(doc);
  Screenshot(std::string("demo-") + gen.name + "-console-breakpoint-by-continue");
  std::string listed = Listed();
  EXPECT_NE(listed.find(" call\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("main.s:" + std::to_string(loopLine)), std::string::npos) << listed;

  // A watch typed in the console stops Continue as well; the console names
  // it by the word's address.
  const std::string set = Answer("watch result", "\n");
  const size_t named = set.find("Set watch at ");
  ASSERT_NE(named, std::string::npos) << Console();
  const std::string watch = set.substr(named + 13, set.find('\n', named) - named - 13);
  const size_t since = Console().size();
  ASSERT_TRUE(Press("Continue")) << Shown(doc);
  EXPECT_NE(Console().find("Stopped by watch point", since), std::string::npos) << Console().substr(since);
  EXPECT_EQ(RunControl(), Expected(Buttons::AfterStep)) << Shown(doc);
  listed = Listed();
  EXPECT_NE(listed.find(" call\n"), std::string::npos) << listed;
  listed = Listed("wa");
  EXPECT_NE(listed.find(" " + watch + "\n"), std::string::npos) << listed;
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

// Run to cursor's breakpoint holds for its own run only. The run stops at a
// breakpoint typed in the console before the cursor, and however the run
// ended, the cursor's breakpoint is gone from the list and stops nothing
// afterwards; a breakpoint of the user's at the cursor's line stays.
TEST_P(DemoInHost, RunToCursorKeepsTheConsolesBreakpointsAndLeavesNoneOfItsOwn) {
  GeanyDocument* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartBuilt(&doc));
  const Generation& gen = GetParam();
  auto runToCursor = [&](int line) {
    zqhost::SetCurrentLine(doc, line - 1);
    return Press("Run to cursor");
  };
  // Stopped in the loop, which has a next pass.
  auto atLoop = [&] {
    return Marked(doc) == std::vector<int>{loopLine} && RunControl() == Expected(Buttons::AfterStep);
  };
  auto listedOnce = [&](const std::string& listed, int line) {
    const std::string name = "main.s:" + std::to_string(line) + "\n";
    const size_t first = listed.find(name);
    return first != std::string::npos && listed.find(name, first + 1) == std::string::npos;
  };

  // Past call: the console's breakpoint stops the run.
  ASSERT_TRUE(StepIntoSession()) << Shown(doc);
  ASSERT_NE(Answer("b call", "\n").find("Set breakpoint at call(0x"), std::string::npos) << Console();
  const int backLine = LineOf(" #result");
  ASSERT_TRUE(runToCursor(backLine)) << Shown(doc);
  EXPECT_EQ(h.Status(), StopText(gen.atCall.first, gen.atCall.second)) << Shown(doc) << "\n" << Console();
  std::string listed = Listed();
  EXPECT_NE(listed.find(" call\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("main.s:" + std::to_string(backLine)), std::string::npos) << listed;
  ASSERT_TRUE(EndSession()) << h.Status();

  // To a line inside the loop: stopped there, the cursor's breakpoint is
  // gone, and the console's continue runs on to the program's end.
  const int sumLine = LineOf("; sum + element");
  ASSERT_TRUE(StepIntoSession()) << Shown(doc);
  ASSERT_TRUE(runToCursor(sumLine)) << Shown(doc);
  EXPECT_TRUE(atLoop()) << Shown(doc) << "\n" << Console();
  Screenshot(std::string("demo-") + gen.name + "-run-to-cursor-in-the-loop");
  listed = Listed();
  EXPECT_EQ(listed.find("main.s:" + std::to_string(sumLine)), std::string::npos) << listed;
  ASSERT_TRUE(TypeAndStop("c")) << Shown(doc);
  EXPECT_TRUE(Shows(doc, gen.end, Buttons::NoNextPosition)) << Shown(doc) << "\n" << Console();
  ASSERT_TRUE(EndSession()) << h.Status();

  // A breakpoint of the user's at the same line stays, listed once, and
  // stops the loop's next pass.
  ASSERT_TRUE(StepIntoSession()) << Shown(doc);
  const std::string line = std::to_string(sumLine);
  ASSERT_NE(Answer("b " + line, "\n").find("Set breakpoint at main.s:" + line + "(0x"), std::string::npos)
      << Console();
  ASSERT_TRUE(runToCursor(sumLine)) << Shown(doc);
  EXPECT_TRUE(atLoop()) << Shown(doc) << "\n" << Console();
  const std::string sum = Sum();
  listed = Listed();
  EXPECT_TRUE(listedOnce(listed, sumLine)) << listed;
  ASSERT_TRUE(TypeAndStop("c")) << Shown(doc);
  EXPECT_TRUE(atLoop() && Sum() != sum) << Shown(doc) << "\n" << Console();
  ASSERT_TRUE(EndSession()) << h.Status();
  h.Unload();
}

// q1 stops before the bookmarked paragraph runs; q2 after it has run (its
// software breakpoint traps as the paragraph jumps away).
INSTANTIATE_TEST_SUITE_P(
    BothGenerations, DemoInHost,
    ::testing::Values(
        Generation{"q1",
                   {{"0", "rdq #count"}, {"3", "rdq #count"}, {"8", "rdq #count"}, {"15", "rdq #count"}},
                   {"24", "rdq #result"},
                   {"main.s", "getl #back"}},
        Generation{"q2",
                   {{"3", "rdl #count"}, {"8", "rdl #count"}, {"15", "rdl #count"}, {"24", "getl #back"}},
                   {"24", "rdl #result"},
                   {"routines.s", "rdl #sum"}}),
    [](const ::testing::TestParamInfo<Generation>& info) { return std::string(info.param.name); });

}  // namespace
