// The debugger view and the watch table in the loaded plug-in: a project
// whose image the image builder made is debugged through the tool buttons
// and key bindings; stops mark their line, the watch table prints and sets
// values, and Stop gives the buttons back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/Harness.h"
#include "tests/plugin/support/DebugProject.h"
#include "tests/plugin/support/ShellFixture.h"
#include "testing/Promptness.h"

namespace {

constexpr uint32_t kStopMark = 1u << 15;
constexpr uint32_t kBookmark = 1u << 1;
constexpr int kWait = 20000;  // ms; a stop normally comes within a few ticks

// Key bindings of the group "ZQ_DBG".
enum Key {
  kRunKey = 2,
  kStepInKey = 3,
  kStepOverKey = 4,
  kStepOutKey = 5,
  kContinueKey = 6,
  kRunToCursorKey = 7,
  kPauseKey = 8,
  kStopKey = 9,
  kJumpKey = 10
};

// One row of the watch table, by its widgets.
struct WatchRow {
  GtkWidget* address = nullptr;
  GtkWidget* value = nullptr;
  GtkWidget* set = nullptr;
  GtkWidget* format = nullptr;
};

GtkWidget* FindTable(GtkWidget* w) {
  if (!w) return nullptr;
  if (GTK_IS_TABLE(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = FindTable(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// The cell selector: the combo box whose active item is a cell's name.
GtkWidget* FindCellSelector(GtkWidget* w) {
  if (!w) return nullptr;
  if (GTK_IS_COMBO_BOX(w)) {
    gchar* text = gtk_combo_box_get_active_text(GTK_COMBO_BOX(w));
    const bool cell = text && g_str_has_prefix(text, "Cell");
    g_free(text);
    return cell ? w : nullptr;
  }
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = FindCellSelector(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// The longest the main loop may be held by a press or a tick. The waits
// these checks catch hold it for longer: for DeInit's 5 s bound at the
// least, or for as long as the test holds a console line or a run's end
// (seconds more). A loaded machine, whose redraws and scheduling alone can
// hold it for over a second, must not fail them, in any build.
constexpr std::chrono::milliseconds kHeldAtMost{4000};
// DeInit's bound: the end of a session that a job holds comes after it.
constexpr int kDeInitBoundMs = 5000;
// What the end of such a session may take beyond that bound: a loaded
// machine's delay. An end that waited for the job would wait until the test
// lets the job go (the held pipe gives up after 40 s).
constexpr int kEndAfterBoundMs = 10000;

// A duration in whole milliseconds, as the messages of failed checks show it.
template <typename Duration>
long long Ms(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Ends the test process with a message when a test hangs: an IDE that stops
// answering is a failure, never a test that runs for ever.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what)
      : thread_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "The test hung: %s\n", what.c_str());
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// The longest time between two turns of the main loop while it runs: a
// timer beats as often as the loop lets it.
class LoopMonitor {
 public:
  LoopMonitor() : last_(std::chrono::steady_clock::now()), id_(g_timeout_add(5, Beat, this)) {}
  ~LoopMonitor() { g_source_remove(id_); }
  std::chrono::milliseconds Worst() {
    Beat(this);
    return std::chrono::duration_cast<std::chrono::milliseconds>(worst_);
  }

 private:
  static gboolean Beat(gpointer data) {
    auto* self = static_cast<LoopMonitor*>(data);
    const auto now = std::chrono::steady_clock::now();
    self->worst_ = std::max(self->worst_, now - self->last_);
    self->last_ = now;
    return TRUE;
  }
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration worst_{};
  guint id_;
};

// A named pipe that the console's statistics are written into: the line
// that writes them blocks in opening it, holding the debugging session,
// until the reading end is opened. The reading end is opened by Release or,
// at the latest, after giveUp, so that a test whose IDE waits for the line
// fails instead of hanging.
class HeldPipe {
 public:
  HeldPipe(std::string path, std::chrono::seconds giveUp) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) thread_ = std::thread([this, giveUp] { Drain(giveUp); });
  }
  ~HeldPipe() {
    Release();
    if (thread_.joinable()) thread_.join();
  }
  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  // Reads the statistics to their end, bounded: the writer must not lose
  // its reader half way (that would raise SIGPIPE).
  void Drain(std::chrono::seconds giveUp) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, giveUp, [this] { return released_; });
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;  // the writer has closed the pipe
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    ::close(fd);
  }
  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::thread thread_;
};

// Holds every write to the standard output stream made off the thread that
// made the gate, until Open or, at the latest, giveUp after it was made;
// the writes then go on, in order, to the stream's own buffer (the
// plug-in's console). The debugger's worker writes the stop line at the end
// of every run, so while the gate is closed a run in flight cannot end and
// the worker stays busy, however soon its target halts. Made and ended
// while no other thread writes to the stream.
class OutputGate : public std::streambuf {
 public:
  explicit OutputGate(std::chrono::milliseconds giveUp)
      : owner_(std::this_thread::get_id()),
        until_(std::chrono::steady_clock::now() + giveUp),
        next_(std::cout.rdbuf(this)) {}
  ~OutputGate() {
    Open();
    std::cout.rdbuf(next_);
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Waits (bounded) until a writer is held at the gate.
  bool WaitHeld(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return held_; });
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (std::this_thread::get_id() != owner_) {
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait_until(lock, until_, [this] { return open_; });
    }
    return next_->sputn(s, n);
  }
  int sync() override { return next_->pubsync(); }

 private:
  const std::thread::id owner_;
  const std::chrono::steady_clock::time_point until_;
  std::streambuf* const next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool held_ = false;
};

class DebugViewTest : public zqshell::ShellTest {
 protected:
  // Writes main.c, the image (unless null), the project "demo.proj" and the
  // configuration that reopens it, and starts the host with main.c open.
  void Start(const zqtest::ElfImage* image) {
    ASSERT_EQ(dvtest::WriteSourceAndImage(dir.path(), image), "");
    source = Path("main.c");
    zqshell::ProjectSetup setup;
    setup.file = Path("demo.proj");
    setup.sources = {source};
    // The debug buttons show (the default settings hide them).
    WriteConfig({MakeProject(setup)}, [](s_ConfigFileInformation& c) { c.HideAdvancedDebugging = false; });
    ASSERT_TRUE(StartPlugin({source}));
    doc = h.Current();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(Button("Run"), nullptr);
  }

  // As Start with a first-generation image, and stand-in tools whose loader
  // writes its process id to pidFile and then runs for a minute with its
  // output closed.
  // slowToEnd: the loader ignores the polite end (SIGTERM) and keeps its
  // output open, so that its job takes the runner's grace time to end.
  void StartWithStandingLoader(const std::string& pidFile, bool slowToEnd = false) {
    const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
    ASSERT_EQ(dvtest::WriteSourceAndImage(dir.path(), &image), "");
    const std::string tools = Path("tools");
    WriteStandInTools(tools);
    WriteScript(tools + "/zq-ploader", "echo $$ > '" + pidFile + "'\n" +
                                           (slowToEnd ? "trap '' TERM\n" : "exec >/dev/null 2>&1\n") +
                                           "sleep 60\n");
    source = Path("main.c");
    zqshell::ProjectSetup setup;
    setup.file = Path("demo.proj");
    setup.sources = {source};
    WriteConfig({MakeProject(setup)}, [&](s_ConfigFileInformation& c) {
      c.HideAdvancedDebugging = false;
      c.BinaryUtilitiesPath = tools + "/";
    });
    ASSERT_TRUE(StartPlugin({source}));
    doc = h.Current();
  }

  // As StartWithStandingLoader; then a step starts the session, and worker
  // is the debugger's worker-free flag.
  void StartSteppedWithStandingLoader(const std::string& pidFile, bool slowToEnd = false) {
    ASSERT_NO_FATAL_FAILURE(StartWithStandingLoader(pidFile, slowToEnd));
    worker = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(Click("Step in"));
    ASSERT_TRUE(h.PumpUntil([&] { return worker->load() && Sensitive("Step in"); }, kWait)) << Buttons();
  }
  std::atomic<bool>* worker = nullptr;

  // The process id that the standing loader wrote into pidFile, once it
  // has started; 0 when no loader started within the wait.
  pid_t LoaderStarted(const std::string& pidFile) {
    pid_t loader = 0;
    h.PumpUntil(
        [&] {
          std::ifstream in(pidFile);
          return bool(in >> loader) && loader > 0;
        },
        kWait);
    return loader > 0 ? loader : 0;
  }

  // The loader that started (its process id from LoaderStarted) ends with
  // its job; it is killed in any case. A loader that never started fails
  // the check: it cannot show that the job was ended.
  void ExpectLoaderEnded(pid_t loader) {
    ASSERT_GT(loader, 0) << "no loader started";
    EXPECT_TRUE(h.PumpUntil([&] { return kill(loader, 0) != 0 && errno == ESRCH; }, kWait))
        << "the loader runs on";
    kill(loader, SIGKILL);
  }

  // A tool button of the plug-in's page (the host's menus have items of
  // the same names).
  GtkWidget* Button(const std::string& label) { return zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label); }
  bool Click(const std::string& label) { return h.Click(Button(label)); }
  bool Sensitive(const std::string& label) {
    GtkWidget* w = Button(label);
    return w && gtk_widget_is_sensitive(w);
  }
  std::string Buttons() {
    std::string out;
    for (const char* b : {"Run", "Step in", "Step over", "Step out", "Continue", "Run to cursor",
                          "Jump to cursor", "Stop", "Pause", "Make", "Make clean", "Upload"})
      out += std::string(b) + (Sensitive(b) ? "+ " : "- ");
    return out;
  }
  void Bookmark(int line1) {
    zqhost::Functions()->p_sci->sci_set_marker_at_line(doc->editor->sci, line1 - 1, 1);
  }
  // The 1-based lines that carry the stop mark.
  std::vector<int> Marked() {
    std::vector<int> lines;
    for (int i = 0; i < dvtest::kLastLine; ++i)
      if (h.Markers(doc, i) & kStopMark) lines.push_back(i + 1);
    return lines;
  }
  std::string StopText(int line) {
    return "Process stoped at " + dir.path() + "/main.c:" + std::to_string(line);
  }
  // Waits until the stop at line is drawn and no request is in flight.
  bool StoppedAt(int line) {
    return h.PumpUntil([&] { return Marked() == std::vector<int>{line} && h.Status() == StopText(line); },
                       kWait);
  }
  bool Press(Key key) { return h.PressKey("ZQ_DBG", key); }
  // Stop ends the session: at once when the worker is free, else on the
  // console tick once the request has left it.
  bool StopSession() {
    return Click("Stop") &&
           h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait);
  }

  std::vector<WatchRow> Rows() {
    GtkWidget* table = FindTable(h.Page("Watches"));
    std::map<guint, WatchRow> byRow;
    if (!table) return {};
    GList* children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList* l = children; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      guint left = 0, top = 0;
      gtk_container_child_get(GTK_CONTAINER(table), w, "left-attach", &left, "top-attach", &top, NULL);
      WatchRow& row = byRow[top];
      (left == 0 ? row.address : left == 1 ? row.value : left == 2 ? row.set : row.format) = w;
    }
    g_list_free(children);
    std::vector<WatchRow> rows;
    for (auto& r : byRow) rows.push_back(r.second);
    return rows;  // top to bottom
  }
  static std::string Text(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

  std::string source;
  GeanyDocument* doc = nullptr;
};

TEST_F(DebugViewTest, FirstGenerationSessionFollowsTheStopsAndGivesTheButtonsBack) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  const std::string idle = Buttons();
  EXPECT_EQ(idle,
            "Run+ Step in+ Step over+ Step out+ Continue+ Run to cursor+ Jump to cursor+ Stop- Pause- "
            "Make+ Make clean+ Upload+ ");

  // Run starts the session on the model and stops at the bookmark.
  Bookmark(4);
  ASSERT_TRUE(Click("Run"));
  ASSERT_TRUE(StoppedAt(4)) << h.Status();
  ASSERT_FALSE(h.Dialogs().empty());
  EXPECT_EQ(h.Dialogs().front().text, "Debugging with functional model.");
  EXPECT_EQ(Buttons(),
            "Run+ Step in- Step over- Step out- Continue+ Run to cursor+ Jump to cursor+ Stop+ Pause+ "
            "Make- Make clean- Upload- ");
  EXPECT_TRUE(h.Markers(doc, 3) & kBookmark) << "the stop mark and the bookmark share the line";

  // Run to cursor on line 5, then step in, out, in and over, by keys.
  zqhost::SetCurrentLine(doc, 4);
  ASSERT_TRUE(Press(kRunToCursorKey));
  ASSERT_TRUE(StoppedAt(5));
  EXPECT_TRUE(h.PumpUntil([&] { return Sensitive("Step in"); }, kWait));
  EXPECT_TRUE(h.Markers(doc, 3) & kBookmark) << "moving the stop mark kept the bookmark";
  ASSERT_TRUE(Press(kStepInKey));
  ASSERT_TRUE(StoppedAt(12));
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step out"); }, kWait));
  ASSERT_TRUE(Click("Step out"));
  ASSERT_TRUE(StoppedAt(14));
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step in"); }, kWait));
  ASSERT_TRUE(Click("Step in"));
  ASSERT_TRUE(StoppedAt(6));
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step in"); }, kWait));
  ASSERT_TRUE(Click("Step in"));
  ASSERT_TRUE(StoppedAt(7));
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step over"); }, kWait));
  ASSERT_TRUE(Press(kStepOverKey));
  ASSERT_TRUE(StoppedAt(8)) << "step over runs fb to its return";

  // The watch table: a variable, a structure member and a register.
  std::vector<WatchRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  gtk_entry_set_text(GTK_ENTRY(rows[0].address), "counter");
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u) << "typing into the last row adds an empty row";
  gtk_entry_set_text(GTK_ENTRY(rows[1].address), "pt.y");
  rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  gtk_entry_set_text(GTK_ENTRY(rows[2].address), "#3");
  rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Text(rows[0].value), "42");
  EXPECT_EQ(Text(rows[1].value), "6");
  EXPECT_EQ(Text(rows[2].value), "0");
  EXPECT_EQ(Text(rows[3].value), "");
  // Each format; changing one row's format prints every row in its own.
  const std::vector<std::string> counterIn = {"0x0000002a", "42", "052", "*"};
  for (int f = 0; f < 4; ++f) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(rows[0].format), f);
    EXPECT_EQ(Text(rows[0].value), counterIn[size_t(f)]) << "format " << f;
    EXPECT_EQ(Text(rows[1].value), "6");
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(rows[0].format), 1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(rows[1].format), 0);
  EXPECT_EQ(Text(rows[1].value), "0x00000006");
  // Set values back: every row is read again and no row is added.
  gtk_entry_set_text(GTK_ENTRY(rows[0].value), "77");
  ASSERT_TRUE(h.Click(rows[0].set));
  gtk_entry_set_text(GTK_ENTRY(rows[2].value), "9");
  ASSERT_TRUE(h.Click(rows[2].set));
  rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Text(rows[0].value), "77");
  EXPECT_EQ(Text(rows[2].value), "9");
  Screenshot("debug-view-stop");

  // Choosing another cell draws the stop and the watch values again: a
  // value changed behind the table's back shows.
  using Set = bool (*)(const char*, const char*);
  auto set = reinterpret_cast<Set>(zqhost::Symbol(h.Plugin(), "PlSet"));
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set("counter", "5"));
  EXPECT_EQ(Text(Rows()[0].value), "77");
  GtkWidget* cells = FindCellSelector(h.Page("ZQ-DBG"));
  ASSERT_NE(cells, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(cells), 2);
  EXPECT_EQ(Text(Rows()[0].value), "5");
  EXPECT_EQ(Marked(), std::vector<int>{8});
  gtk_combo_box_set_active(GTK_COMBO_BOX(cells), 0);

  // Jump to the cursor's line 3: the stop mark follows at once.
  zqhost::SetCurrentLine(doc, 2);
  ASSERT_TRUE(Press(kJumpKey));
  ASSERT_TRUE(StoppedAt(3));

  // Stop ends the session: the mark goes, the bookmark stays, the buttons
  // are as before the session.
  ASSERT_TRUE(StopSession()) << h.Status();
  EXPECT_TRUE(Marked().empty());
  EXPECT_TRUE(h.Markers(doc, 3) & kBookmark);
  EXPECT_EQ(Buttons(), idle);
  // Values stay as last shown.
  EXPECT_EQ(Text(Rows()[0].value), "5");
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

TEST_F(DebugViewTest, ABookmarkOnTheLastLineBecomesABreakpoint) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  ASSERT_EQ(zqhost::Functions()->p_sci->sci_get_line_count(doc->editor->sci), dvtest::kLastLine);
  // Line 19 is the last line of the file; the program passes it in fb.
  Bookmark(dvtest::kLastLine);
  ASSERT_TRUE(Press(kRunKey));
  ASSERT_TRUE(StoppedAt(dvtest::kLastLine)) << h.Status();
  ASSERT_TRUE(StopSession()) << h.Status();
  EXPECT_TRUE(h.Markers(doc, dvtest::kLastLine - 1) & kBookmark);
  h.Unload();
}

// The console word quit ends the session, never the IDE: the view gives the
// buttons back on the GTK thread, keeps the bookmark, and Run starts anew.
TEST_F(DebugViewTest, ConsoleQuitEndsTheSessionAndTheViewFollows) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  Bookmark(dvtest::kLastLine);
  ASSERT_TRUE(Press(kRunKey));
  ASSERT_TRUE(StoppedAt(dvtest::kLastLine)) << h.Status();

  EnterConsoleLine("quit");

  ASSERT_TRUE(h.PumpUntil([&] { return !Sensitive("Stop") && Marked().empty(); }, kWait)) << Buttons();
  EXPECT_TRUE(Sensitive("Run"));
  EXPECT_TRUE(h.Markers(doc, dvtest::kLastLine - 1) & kBookmark);

  ASSERT_TRUE(Press(kRunKey));
  ASSERT_TRUE(StoppedAt(dvtest::kLastLine)) << h.Status();
  ASSERT_TRUE(StopSession()) << h.Status();
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

// A job on the debugger's worker, as a build or an upload is, that runs
// until the test lets it go.
struct HeldJob {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool release = false;
  static void Run(void* self) {
    HeldJob* job = static_cast<HeldJob*>(self);
    std::unique_lock<std::mutex> lock(job->m);
    job->started = true;
    job->cv.notify_all();
    job->cv.wait_for(lock, std::chrono::seconds(30), [job] { return job->release; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    release = true;
    cv.notify_all();
  }
};

TEST_F(DebugViewTest, ARequestTheBusyWorkerWouldDropIsRefusedAndTheViewStaysUsable) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  ASSERT_TRUE(Press(kStepInKey));
  ASSERT_TRUE(StoppedAt(4)) << h.Status();  // the session starts at line 3; one step

  using Execute = void (*)(void*, void (*)(void*));
  auto execute = reinterpret_cast<Execute>(zqhost::Symbol(h.Plugin(), "PlExecute"));
  ASSERT_NE(execute, nullptr);
  HeldJob job;
  execute(&job, &HeldJob::Run);
  {
    std::unique_lock<std::mutex> lock(job.m);
    ASSERT_TRUE(job.cv.wait_for(lock, std::chrono::seconds(10), [&] { return job.started; }));
  }
  // The step would be dropped by the busy worker: the view says so and
  // does not wait for its stop.
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step in"); }, kWait));
  ASSERT_TRUE(Click("Step in"));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status().find("busy") != std::string::npos; }, kWait)) << h.Status();
  EXPECT_EQ(Marked(), std::vector<int>{4});
  job.Release();
  // Once the job has ended, the next step is taken.
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        if (h.Status().find("busy") != std::string::npos) Click("Step in");
        return Marked() == std::vector<int>{5};
      },
      kWait));
  ASSERT_TRUE(StoppedAt(5));

  // Stop while a job holds the worker: Stop returns at once and the main
  // loop runs on, so the job's hand-over to the main loop (here: the
  // release) still happens; the tick ends the session once the job is
  // done.
  HeldJob second;
  execute(&second, &HeldJob::Run);
  {
    std::unique_lock<std::mutex> lock(second.m);
    ASSERT_TRUE(second.cv.wait_for(lock, std::chrono::seconds(10), [&] { return second.started; }));
  }
  g_idle_add(
      [](gpointer job) -> gboolean {
        static_cast<HeldJob*>(job)->Release();
        return FALSE;
      },
      &second);
  ASSERT_TRUE(Press(kStopKey));
  EXPECT_EQ(h.Status(), "The debugging session is ending.");
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << h.Status();
  {
    std::lock_guard<std::mutex> lock(second.m);
    EXPECT_TRUE(second.release) << "the main loop ran while the session ended";
  }
  EXPECT_TRUE(Marked().empty());
  EXPECT_TRUE(Sensitive("Run"));
  EXPECT_FALSE(Sensitive("Stop"));
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

TEST_F(DebugViewTest, SecondGenerationRunEndsOnPauseAndJumps) {
  const zqtest::ElfImage image = dvtest::SecondGenerationImage(dir.path());
  Start(&image);
  ASSERT_TRUE(Click("Run"));
  // The session starts at the program's first line; the run then loops
  // until it is paused.
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Pause") && h.Status() == "Program is running"; }, kWait))
      << h.Status();
  EXPECT_FALSE(Sensitive("Step in"));
  ASSERT_TRUE(Press(kPauseKey));
  ASSERT_TRUE(h.PumpUntil(
      [&] { return h.Status().rfind("Process stoped at ", 0) == 0 && Marked().size() == 1; }, kWait))
      << h.Status();
  const int line = Marked()[0];
  EXPECT_TRUE(line >= 3 && line <= 5) << line;
  EXPECT_EQ(h.Status(), StopText(line));

  // A value set through the watch table reads back.
  std::vector<WatchRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  gtk_entry_set_text(GTK_ENTRY(rows[0].address), "counter");
  gtk_entry_set_text(GTK_ENTRY(rows[0].value), "1234");
  ASSERT_TRUE(h.Click(rows[0].set));
  EXPECT_EQ(Text(Rows()[0].value), "1234");
  gtk_combo_box_set_active(GTK_COMBO_BOX(rows[0].format), 0);
  EXPECT_EQ(Text(Rows()[0].value), "0x000004d2");

  zqhost::SetCurrentLine(doc, 3);  // line 4
  ASSERT_TRUE(Click("Jump to cursor"));
  ASSERT_TRUE(StoppedAt(4));
  zqhost::SetCurrentLine(doc, 8);  // line 9: no code
  ASSERT_TRUE(Click("Jump to cursor"));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "Can`t define the place to jump."; }, kWait));
  EXPECT_EQ(Marked(), std::vector<int>{4});
  ASSERT_TRUE(StopSession()) << h.Status();
  EXPECT_TRUE(Marked().empty());
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

// While a run is in flight Run, Continue, Run to cursor and the steps cannot
// be pressed, and the console answers every line at once: stop, kill and
// quit act on the running program as Pause and Stop do, any other line gets
// the busy note. Stop, like quit, says that the session has ended.
TEST_F(DebugViewTest, ConsoleLinesWhileARunIsInFlightAndTheEndOfTheSession) {
  const zqtest::ElfImage image = dvtest::SecondGenerationImage(dir.path());
  Start(&image);
  GtkWidget* pages = gtk_widget_get_ancestor(ConsoleView(), GTK_TYPE_NOTEBOOK);
  ASSERT_NE(pages, nullptr);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(pages), 1);
  const std::string busyNote =
      "Unknown command\nNote that you can stop modeling thread (st), kill modeling thread (k) or quit (q) while "
      "processor is busy\n";
  auto endsWith = [&](const std::string& tail) {
    const std::string c = Console();
    return c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto running = [&] {
    return h.PumpUntil([&] { return Sensitive("Pause") && h.Status() == "Program is running"; }, kWait);
  };
  auto stopped = [&] {
    return h.PumpUntil(
        [&] {
          return h.Status().rfind("Process stoped at ", 0) == 0 && Marked().size() == 1 && Sensitive("Run");
        },
        kWait);
  };

  // The buttons that would do nothing while the run is in flight.
  const std::string inFlight = "Run- Step in- Step over- Step out- Continue- Run to cursor- Jump to cursor- ";
  auto runButtons = [&] { return Buttons().substr(0, inFlight.size()); };

  ASSERT_TRUE(Click("Run"));
  ASSERT_TRUE(running()) << h.Status();
  EXPECT_EQ(runButtons(), inFlight) << Buttons();
  EXPECT_TRUE(Sensitive("Stop")) << Buttons();
  EXPECT_TRUE(Sensitive("Pause")) << Buttons();
  // Run to cursor's and Jump to cursor's keys do nothing either: no
  // second request starts, and the execute address stays.
  zqhost::SetCurrentLine(doc, 4);
  ASSERT_TRUE(Press(kRunToCursorKey));
  ASSERT_TRUE(Press(kJumpKey));
  EXPECT_EQ(h.Status(), "Program is running");

  for (const char* line : {"p counter", "c", "Step"}) {
    EnterConsoleLine(line);
    EXPECT_TRUE(h.PumpUntil([&] { return endsWith(std::string(line) + "\n" + busyNote); }, kWait))
        << line << ":\n"
        << Console();
  }
  Screenshot("debug-view-console-while-running");
  EXPECT_EQ(h.Status(), "Program is running");
  EXPECT_FALSE(Sensitive("Run"));

  EnterConsoleLine("st");
  ASSERT_TRUE(stopped()) << h.Status() << " " << Buttons();
  EXPECT_NE(Console().find("st\nSending signal to stop\n"), std::string::npos) << Console();
  EXPECT_TRUE(Sensitive("Continue")) << Buttons();
  EXPECT_TRUE(Sensitive("Run to cursor")) << Buttons();
  EXPECT_TRUE(Sensitive("Jump to cursor")) << Buttons();

  // A jump (to line 4, in the loop) gives every run-control button back;
  // the continue after it takes them all while it runs.
  zqhost::SetCurrentLine(doc, 3);
  ASSERT_TRUE(Click("Jump to cursor"));
  ASSERT_TRUE(StoppedAt(4)) << h.Status() << " " << Buttons();
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Step in"); }, kWait)) << Buttons();
  EXPECT_EQ(runButtons(), "Run+ Step in+ Step over+ Step out+ Continue+ Run to cursor+ Jump to cursor+ ")
      << Buttons();
  // kill pauses the run and returns; the tick hands it to the worker once
  // the run has left it. The gate keeps the run from ending (its stop line
  // is held) for far longer than kill may take, so a kill that waited for
  // the run would be seen here however soon the pause halts the target.
  // kill waits for nothing and returns within milliseconds; one that waits
  // (for the run, a lock, a sleep) takes the wait's length each time it is
  // typed, while a loaded machine holds it now and then. So a kill slower
  // than kKillAtMost is typed again in a new run, and only one slow on
  // every try waited.
  constexpr std::chrono::milliseconds kKillAtMost{1000};
  using Clock = std::chrono::steady_clock;
  std::string broken;  // why a try could not be made
  const std::string slowKill = zqtest::SlowOnEveryTry(4, kKillAtMost, [&]() -> Clock::duration {
    OutputGate gate(std::chrono::seconds(3) + 3 * kHeldAtMost);
    if (!Click("Continue") || !running()) {
      broken = "the run did not start: " + h.Status();
      return Clock::duration::zero();
    }
    EXPECT_EQ(runButtons(), inFlight) << Buttons();
    const auto killed = Clock::now();
    EnterConsoleLine("k");
    const auto took = Clock::now() - killed;
    // The run was in flight, and its end is held at the gate.
    EXPECT_TRUE(gate.WaitHeld(std::chrono::milliseconds(kWait))) << "the run wrote nothing at its end";
    gate.Open();
    // The model starts again from its image: the program's first line.
    if (!StoppedAt(3)) {
      broken = "no stop after the kill: " + h.Status() + " " + Buttons();
      return Clock::duration::zero();
    }
    // The run's stop report comes first, then the kill's answer.
    EXPECT_TRUE(h.PumpUntil(
        [&] {
          const std::string c = Console();
          const size_t typed = c.rfind("\nk\n");
          return typed != std::string::npos && c.find("Model killed\n", typed) != std::string::npos;
        },
        kWait))
        << Console();
    EXPECT_TRUE(h.PumpUntil([&] { return Sensitive("Run") && Sensitive("Continue"); }, kWait)) << Buttons();
    return took;
  });
  ASSERT_EQ(broken, "");
  EXPECT_EQ(slowKill, "") << "kill waited for the run on every try";

  ASSERT_TRUE(Click("Run"));
  ASSERT_TRUE(running()) << h.Status();
  EnterConsoleLine("q");
  ASSERT_TRUE(h.PumpUntil([&] { return !Sensitive("Stop"); }, kWait)) << Buttons();
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << h.Status();
  EXPECT_TRUE(Marked().empty());

  // Stop, while a run is in flight and at a stop, ends the session and says
  // so as quit does.
  for (bool inFlight : {true, false}) {
    ASSERT_TRUE(Click("Run"));
    ASSERT_TRUE(running()) << h.Status();
    if (!inFlight) {
      ASSERT_TRUE(Click("Pause"));
      ASSERT_TRUE(stopped()) << h.Status();
    }
    ASSERT_TRUE(Click("Stop"));
    EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
        << h.Status() << "in flight: " << inFlight;
    EXPECT_TRUE(Marked().empty());
    EXPECT_TRUE(Sensitive("Run") && Sensitive("Continue")) << Buttons();
  }
  Screenshot("debug-view-after-stop");
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

// An upload whose loader closes its output and keeps running: Make is
// refused with a word while it runs, and Stop ends the loader's process
// group and the session at once.
TEST_F(DebugViewTest, StopEndsABuildJobThatKeepsRunning) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartWithStandingLoader(pidFile));

  // Reads the loader's process id, once it has written it.
  auto loaderStarted = [&](pid_t* loader) {
    return h.PumpUntil(
        [&] {
          std::ifstream in(pidFile);
          return bool(in >> *loader) && *loader > 0;
        },
        kWait);
  };
  auto ended = [&](pid_t pid) {
    return h.PumpUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, kWait);
  };

  // Without a session: Stop can be pressed while the upload runs and ends it.
  EXPECT_FALSE(Sensitive("Stop"));
  ASSERT_TRUE(Click("Upload"));
  pid_t loader = 0;
  ASSERT_TRUE(loaderStarted(&loader));
  EXPECT_TRUE(Sensitive("Stop"));
  ASSERT_TRUE(Click("Make"));
  EXPECT_NE(h.Status().find("not started"), std::string::npos) << h.Status();
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(Click("Stop"));
  // A Stop that waited for the loader would wait its minute.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(ended(loader)) << "the loader runs on";
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find("Errors occurred") != std::string::npos; }, kWait))
      << Console();
  // Stop goes once the job has handed over its end and left the worker.
  auto workerFree = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
  ASSERT_NE(workerFree, nullptr);
  EXPECT_TRUE(h.PumpUntil([&] { return workerFree->load() && !Sensitive("Stop"); }, kWait)) << Buttons();

  // In a session (begun before the upload, as none begins while a job
  // runs): the upload by its key; a step is refused while the loader runs;
  // Stop ends the loader and the session.
  std::remove(pidFile.c_str());
  ASSERT_TRUE(Click("Step in"));
  ASSERT_TRUE(h.PumpUntil([&] { return workerFree->load() && Sensitive("Step in"); }, kWait)) << Buttons();
  ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));  // Upload
  ASSERT_TRUE(loaderStarted(&loader));
  ASSERT_TRUE(Click("Step in"));
  EXPECT_TRUE(
      h.PumpUntil([&] { return h.Status().find("busy with another job") != std::string::npos; }, kWait))
      << h.Status();
  ASSERT_TRUE(Sensitive("Stop"));
  before = std::chrono::steady_clock::now();
  ASSERT_TRUE(Click("Stop"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << h.Status();
  EXPECT_TRUE(ended(loader)) << "the loader runs on";
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find("Errors occurred") != std::string::npos; }, kWait))
      << Console();
  Screenshot("debug-view-stopped-upload");
  // The worker is free again: Make runs.
  ASSERT_TRUE(Click("Make"));
  EXPECT_TRUE(WaitCommandEnd()) << Console();
  h.Unload();
}

// Stop pressed right after Upload, while the job waits for the console to
// show its command line: the loader never starts, and Stop does not wait
// for it, with or without a session.
TEST_F(DebugViewTest, StopBeforeTheUploadStartsKeepsTheLoaderFromStarting) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartWithStandingLoader(pidFile));
  auto workerFree = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
  ASSERT_NE(workerFree, nullptr);
  for (bool session : {false, true}) {
    SCOPED_TRACE(session ? "in a session" : "without a session");
    std::remove(pidFile.c_str());
    // In a session: a step begins it before the upload (none begins while
    // a job runs), which then comes by its key.
    if (session) {
      ASSERT_TRUE(Click("Step in"));
      ASSERT_TRUE(h.PumpUntil([&] { return workerFree->load() && Sensitive("Step in"); }, kWait))
          << Buttons();
      ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));  // Upload
    } else {
      ASSERT_TRUE(Click("Upload"));
    }
    // No tick has come yet: the job has not got to its command.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(Click("Stop"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(h.PumpUntil([&] { return workerFree->load() && !Sensitive("Stop"); }, kWait)) << Buttons();
    pid_t loader = 0;
    std::ifstream in(pidFile);
    if (in >> loader && loader > 0) {
      ADD_FAILURE() << "the loader started";
      kill(loader, SIGKILL);
    }
    if (session) {
      EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
          << h.Status();
    }
  }
  // The worker is free again: Make runs.
  ASSERT_TRUE(Click("Make"));
  EXPECT_TRUE(WaitCommandEnd()) << Console();
  h.Unload();
}

// The console word quit ends the session as Stop does. An upload started
// in the session (by its key, which works there) that still runs when quit
// comes is ended with the session, and the tick that ends them does not
// wait for a job that waits for the console. The loader is seen to start
// before quit, so its end is the quit's doing.
TEST_F(DebugViewTest, AnUploadRunningWhenConsoleQuitComesEndsWithTheSession) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartSteppedWithStandingLoader(pidFile));

  ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));  // Upload
  const pid_t loader = LoaderStarted(pidFile);
  ASSERT_GT(loader, 0) << "the upload did not start";
  ASSERT_FALSE(worker->load());
  const auto before = std::chrono::steady_clock::now();
  EnterConsoleLine("q");
  EXPECT_LT(Ms(std::chrono::steady_clock::now() - before), kHeldAtMost.count()) << "quit waited for the job";
  EXPECT_TRUE(h.PumpUntil([&] { return !Sensitive("Stop") && worker->load(); }, kWait)) << Buttons();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << h.Status();
  ExpectLoaderEnded(loader);
  // The worker is free again: Make runs.
  ASSERT_TRUE(Click("Make"));
  EXPECT_TRUE(WaitCommandEnd()) << Console();
  h.Unload();
}

TEST_F(DebugViewTest, AnImageThatCannotBeLoadedStartsNoSession) {
  Start(nullptr);
  const std::string idle = Buttons();
  ASSERT_TRUE(Click("Step in"));
  ASSERT_FALSE(h.Dialogs().empty());
  EXPECT_EQ(h.Dialogs().back().type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(h.Dialogs().back().text, "Can`t load " + dir.path() + "/demo.imagebin");
  EXPECT_EQ(Buttons(), idle);
  EXPECT_TRUE(Marked().empty());
  h.Unload();
}

TEST_F(DebugViewTest, WatchRowsWithoutASession) {
  const zqtest::ElfImage image = dvtest::FirstGenerationImage(dir.path());
  Start(&image);
  std::vector<WatchRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  gtk_entry_set_text(GTK_ENTRY(rows[0].address), "a");
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0].value), "") << "no value without a session";
  gtk_entry_set_text(GTK_ENTRY(rows[0].address), "ab");
  ASSERT_EQ(Rows().size(), 2u) << "typing more into the same row adds nothing";

  // A set without a session does nothing; typing into the bottom row still adds one.
  gtk_entry_set_text(GTK_ENTRY(rows[0].value), "5");
  ASSERT_TRUE(h.Click(rows[0].set));
  gtk_entry_set_text(GTK_ENTRY(rows[1].address), "b");
  rows = Rows();
  ASSERT_EQ(rows.size(), 3u);

  // Emptying an upper row and leaving it removes it; the bottom row stays.
  gtk_entry_set_text(GTK_ENTRY(rows[0].address), "");
  GdkEventFocus focus = {};
  focus.type = GDK_FOCUS_CHANGE;
  focus.in = FALSE;
  gboolean handled = FALSE;
  g_signal_emit_by_name(rows[0].address, "focus-out-event", &focus, &handled);
  EXPECT_TRUE(handled);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0].address), "b");
  g_signal_emit_by_name(rows[1].address, "focus-out-event", &focus, &handled);
  EXPECT_EQ(Rows().size(), 2u);
  h.Unload();
}

// A console line that holds the debugging session for as long as it runs
// (statistics into a pipe that nobody reads yet): Pause and Stop return at
// once and the IDE goes on answering. While the session ends nothing new
// starts, and the status bar says why. The end gives up on the line after
// DeInit's bound and says so; until the line ends a new session is refused,
// with the reason in the error box.
TEST_F(DebugViewTest, StopAndPauseNeverWaitForAConsoleLineThatHoldsTheSession) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartSteppedWithStandingLoader(pidFile));

  HeldPipe pipe(Path("stat.pipe"), std::chrono::seconds(40));
  ASSERT_TRUE(pipe.made());
  EnterConsoleLine("stat " + pipe.path());
  ASSERT_FALSE(worker->load());

  using Clock = std::chrono::steady_clock;
  // Pause holds the main loop neither in its press nor in the ticks after
  // it (the console tick comes every 100 ms). One that waits (for the line,
  // the halt's deadline or anything else) holds the loop for the wait's
  // length every time it is pressed; a loaded machine holds it now and then.
  // So a Pause that held the loop longer than kPauseHeldAtMost is pressed
  // again (the line ignores it and holds the session on), and only one that
  // held the loop on every try waited.
  constexpr std::chrono::milliseconds kPauseHeldAtMost{1000};
  std::string broken;  // why a try could not be made
  const std::string held = zqtest::SlowOnEveryTry(4, kPauseHeldAtMost, [&]() -> Clock::duration {
    LoopMonitor pauseMonitor;
    if (!Click("Pause")) {
      broken = "Pause cannot be pressed: " + Buttons();
      return Clock::duration::zero();
    }
    h.Pump(300);
    return pauseMonitor.Worst();
  });
  ASSERT_EQ(broken, "");
  EXPECT_EQ(held, "") << "Pause held the main loop on every try";
  ASSERT_FALSE(worker->load()) << "the line ended on the pause";

  LoopMonitor monitor;
  auto before = Clock::now();
  ASSERT_TRUE(Click("Stop"));
  const auto stopped = Clock::now();
  EXPECT_LT(Ms(stopped - before), kHeldAtMost.count()) << "Stop waited for the console line";
  EXPECT_EQ(h.Status(), "The debugging session is ending.");
  EXPECT_EQ(Buttons(),
            "Run- Step in- Step over- Step out- Continue- Run to cursor- Jump to cursor- Stop- Pause- Make- "
            "Make clean- Upload- ");
  // The Upload key works without its button; it starts nothing now.
  ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));
  EXPECT_EQ(h.Status(),
            "The command was not started: the debugging session is ending; try again when it has ended.");

  ASSERT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << Buttons();
  EXPECT_LT(Ms(Clock::now() - stopped), kDeInitBoundMs + kEndAfterBoundMs)
      << "the end waited longer than its bound";
  EXPECT_LT(monitor.Worst().count(), kHeldAtMost.count()) << "ms the main loop was held";
  EXPECT_TRUE(h.PumpUntil(
      [&] {
        return Console().find(
                   "The debugger worker did not stop within 5 s: its job ignores the stop request and "
                   "runs on. The job still uses the debugging session: the session is left to end "
                   "when the job does, and a new session can start only then.\n") != std::string::npos;
      },
      kWait))
      << Console();
  Screenshot("debug-view-session-ended-without-the-worker");
  std::ifstream started(pidFile);
  EXPECT_FALSE(started.good()) << "the loader started while the session was ending";

  // The line still holds the old session: a new one is refused, and the
  // box says why.
  const size_t boxes = h.Dialogs().size();
  ASSERT_TRUE(Click("Step in"));
  ASSERT_EQ(h.Dialogs().size(), boxes + 1);
  EXPECT_EQ(h.Dialogs().back().type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(
      h.Dialogs().back().text,
      "The previous debugging session has not ended yet: a job on the debugger worker still uses it. No "
      "new session was started.");

  // Once the line has ended, sessions work again.
  pipe.Release();
  ASSERT_TRUE(h.PumpUntil([&] { return worker->load() && !Sensitive("Stop"); }, kWait)) << Buttons();
  ASSERT_TRUE(Click("Step in"));
  ASSERT_TRUE(h.PumpUntil([&] { return worker->load() && Sensitive("Step in"); }, kWait)) << Buttons();
  EXPECT_EQ(h.Status().rfind("Process stoped at ", 0), 0u) << h.Status();
  ASSERT_TRUE(Click("Stop"));
  EXPECT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait));
  h.Unload();
}

// The console word quit with the Upload key held down, pressed at every
// turn of the main loop: no job that starts while the session ends keeps
// the end waiting; the session ends, the console goes on, and the upload
// that was running when quit came (seen to start first, so that the session
// takes a while to end) is ended with the session. The loader ignores the
// polite end, so its job takes the runner's grace time (a second) to end:
// the key is pressed all that while, however fast the machine.
TEST_F(DebugViewTest, HoldingTheUploadKeyWhileQuitEndsTheSessionHangsNothing) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartSteppedWithStandingLoader(pidFile, true));
  ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));  // Upload
  const pid_t loader = LoaderStarted(pidFile);
  ASSERT_GT(loader, 0) << "the upload did not start";

  Watchdog watchdog(std::chrono::seconds(90), "the end of the session waits for a job that waits for it");
  using Self = std::remove_pointer_t<decltype(this)>;
  struct Presser {
    Self* test;
    int presses = 0;
    bool done = false;
    // An idle source of the timers' priority runs at every turn of any
    // main loop, nested ones too, and is not held back by pending redraws
    // (which it holds back instead); the presses stop once the build
    // buttons are back (no session).
    static gboolean Press(gpointer data) {
      auto* self = static_cast<Presser*>(data);
      if (self->test->Sensitive("Make")) {
        self->done = true;
        return FALSE;
      }
      self->test->h.PressKey("ZQ_DBG", 11);
      ++self->presses;
      return TRUE;
    }
  } presser{this};
  const guint id = g_idle_add_full(G_PRIORITY_DEFAULT, Presser::Press, &presser, nullptr);
  LoopMonitor monitor;
  EnterConsoleLine("q");
  const bool ended = h.PumpUntil([&] { return presser.done; }, kWait);
  if (!presser.done) g_source_remove(id);
  ASSERT_TRUE(ended) << Buttons() << "\n" << h.Status();
  EXPECT_LT(monitor.Worst().count(), kHeldAtMost.count()) << "ms the main loop was held";
  EXPECT_GT(presser.presses, 1);
  // The presses while the session ended started nothing: the loader that
  // ran when quit came is the only one, and it has ended.
  ExpectLoaderEnded(loader);
  pid_t last = 0;
  std::ifstream in(pidFile);
  EXPECT_TRUE(in >> last && last == loader) << "another loader started: " << last;
  EXPECT_TRUE(h.PumpUntil([&] { return worker->load() && !Sensitive("Stop"); }, kWait)) << Buttons();
  // The console follows: a build runs and shows its end.
  ASSERT_TRUE(Click("Make"));
  EXPECT_TRUE(WaitCommandEnd()) << Console();
  h.Unload();
}

// The console words kill and quit while a console line holds the session
// (statistics into a pipe that nobody reads yet): neither waits for the
// line. A pause does not end that line, so kill is refused at once with
// the reason and the session goes on; quit ends the session as Stop does,
// within DeInit's bound, and the main loop is never held.
TEST_F(DebugViewTest, ConsoleKillAndQuitNeverWaitForAConsoleLineThatHoldsTheSession) {
  const std::string pidFile = Path("loader.pid");
  ASSERT_NO_FATAL_FAILURE(StartSteppedWithStandingLoader(pidFile));

  HeldPipe pipe(Path("stat.pipe"), std::chrono::seconds(40));
  ASSERT_TRUE(pipe.made());
  EnterConsoleLine("stat " + pipe.path());
  ASSERT_FALSE(worker->load());

  using Clock = std::chrono::steady_clock;
  LoopMonitor monitor;
  auto before = Clock::now();
  EnterConsoleLine("k");
  EXPECT_LT(Ms(Clock::now() - before), kHeldAtMost.count()) << "kill waited for the console line";
  EXPECT_TRUE(h.PumpUntil(
      [&] {
        return Console().find(
                   "\nk\nkill was not carried out: the debugger is busy with a command that a stop "
                   "does not end (a console command, a build or an upload). Try again when it has "
                   "finished, or end the session with Stop.\n") != std::string::npos;
      },
      kWait))
      << Console();
  EXPECT_TRUE(Sensitive("Stop")) << "the session goes on";
  EXPECT_FALSE(worker->load());

  before = Clock::now();
  EnterConsoleLine("q");
  const auto quit = Clock::now();
  EXPECT_LT(Ms(quit - before), kHeldAtMost.count()) << "quit waited for the console line";
  EXPECT_EQ(h.Status(), "The debugging session is ending.");
  ASSERT_TRUE(h.PumpUntil([&] { return h.Status() == "The debugging session has ended."; }, kWait))
      << Buttons();
  EXPECT_LT(Ms(Clock::now() - quit), kDeInitBoundMs + kEndAfterBoundMs)
      << "the end waited longer than its bound";
  EXPECT_LT(monitor.Worst().count(), kHeldAtMost.count()) << "ms the main loop was held";
  EXPECT_TRUE(Sensitive("Run")) << Buttons();

  // Once the line has ended, the worker is free again.
  pipe.Release();
  ASSERT_TRUE(h.PumpUntil([&] { return worker->load() && !Sensitive("Stop"); }, kWait)) << Buttons();
  EXPECT_EQ(zqhost::OffThreadCalls(), 0);
  h.Unload();
}

// Unloading the plug-in (closing the IDE) while a program runs: the run is
// paused before anything of the unloading waits for the worker, so the
// unloading returns about as fast as Stop does. An unloading that waited
// for the run would wait out its first wait for the worker (2 s) every
// time; a loaded machine makes only some unloadings slow, so a slow one is
// tried again, and the check fails when every try was slow.
TEST_F(DebugViewTest, UnloadingWhileAProgramRunsDoesNotWaitForTheRun) {
  const zqtest::ElfImage image = dvtest::SecondGenerationImage(dir.path());
  // The 32-bit build runs under an emulator, which makes everything slower.
  constexpr std::chrono::milliseconds kUnloadAtMost{sizeof(void*) == 4 ? 3000 : 1500};
  std::string tries;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt > 0) h.Stop();
    ASSERT_NO_FATAL_FAILURE(Start(&image));
    ASSERT_TRUE(Click("Run"));
    ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Pause") && h.Status() == "Program is running"; }, kWait))
        << h.Status();
    auto workerFree = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
    ASSERT_NE(workerFree, nullptr);
    ASSERT_FALSE(workerFree->load()) << "the run holds the worker";
    const auto before = std::chrono::steady_clock::now();
    h.Unload();
    const auto took = Ms(std::chrono::steady_clock::now() - before);
    tries += " " + std::to_string(took);
    if (took < kUnloadAtMost.count()) return;
  }
  ADD_FAILURE() << "ms each unloading took:" << tries;
}

}  // namespace
