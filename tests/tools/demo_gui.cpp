// The whole loop in the host window: the first-generation demo project is
// opened, Make builds it with real make and the stand-in tools, a bookmark
// becomes a breakpoint, Run stops at its line, Continue and a step run the
// loop on while the watch table follows its sum, and Stop ends the session. A screenshot at the
// stop is kept under the build's test-artifacts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/Harness.h"
#include "tests/plugin/support/ShellFixture.h"

namespace {

constexpr uint32_t kStopMark = 1u << 15;
constexpr int kWait = 30000;
// Key bindings of the group "ZQ_DBG" (the tool bar may put buttons into its
// overflow menu when the window is narrow).
enum Key { kRunKey = 2, kStepInKey = 3, kContinueKey = 6, kStopKey = 9 };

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

class DemoInHost : public zqshell::ShellTest {
 protected:
  // The demo's sources, and a project file whose tool folder wraps the
  // built tools (through the emulator when the tests run in one).
  void SetUp() override {
    zqshell::ShellTest::SetUp();
    const std::string demo = std::string(ZQ_DEMO_DIR) + "/q1/";
    for (const char* f : {"main.s", "routines.s"}) WriteFile(Path(f), ReadFile(demo + f));
    for (const char* tool : {"zq-as", "zq-ld", "zq-ploader", "zq-lcc-k1", "zq-lcc-k2"})
      WriteScript(Path(std::string("tools/bin/") + tool),
                  std::string("exec ") + ZQ_EMULATOR + " '" + ZQ_TOOLS_BUILD_DIR + "/bin/" + tool + "' \"$@\"\n");
    std::string proj = ReadFile(demo + "demo-q1.proj.in");
    const std::string key = "@ZQ_TOOLS_BIN@";
    proj.replace(proj.find(key), key.size(), Path("tools/bin"));
    project = Path("demo-q1.proj");
    WriteFile(project, proj);
    // The line of the loop paragraph's first instruction.
    std::istringstream lines(ReadFile(Path("main.s")));
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      ++lineCount;
      if (line.find("rdq #count") != std::string::npos && loopLine == 0) loopLine = n;
    }
  }

  GtkWidget* Button(const std::string& label) { return zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label); }
  std::vector<int> Marked(GeanyDocument* doc) {
    std::vector<int> lines;
    for (int i = 0; i < lineCount; ++i)
      if (h.Markers(doc, i) & kStopMark) lines.push_back(i + 1);
    return lines;
  }
  std::vector<GtkWidget*> WatchAddressEntries() {
    std::map<guint, GtkWidget*> byRow;
    GtkWidget* table = FindTable(h.Page("Watches"));
    if (!table) return {};
    GList* children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList* l = children; l; l = l->next) {
      guint left = 0, top = 0;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "left-attach", &left, "top-attach", &top,
                              NULL);
      if (left == 0) byRow[top] = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    std::vector<GtkWidget*> out;
    for (auto& r : byRow) out.push_back(r.second);
    return out;
  }
  GtkWidget* WatchValue(int row) {
    GtkWidget* table = FindTable(h.Page("Watches"));
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(table));
    std::map<guint, GtkWidget*> values;
    for (GList* l = children; l; l = l->next) {
      guint left = 0, top = 0;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "left-attach", &left, "top-attach", &top,
                              NULL);
      if (left == 1) values[top] = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    int i = 0;
    for (auto& v : values)
      if (i++ == row) found = v.second;
    return found;
  }

  bool Sensitive(const std::string& label) {
    GtkWidget* w = Button(label);
    return w && gtk_widget_is_sensitive(w);
  }
  std::string Value(int row) {
    GtkWidget* v = WatchValue(row);
    return v ? gtk_entry_get_text(GTK_ENTRY(v)) : "";
  }

  std::string project;
  int loopLine = 0;
  int lineCount = 0;
};

TEST_F(DemoInHost, MakeRunToABookmarkStepWatchAndStop) {
  ASSERT_GT(loopLine, 0);
  WriteConfig({project}, [](s_ConfigFileInformation& s) {
    s.AutoRewriteMakefile = true;
    s.HideAdvancedDebugging = false;
  });
  ASSERT_TRUE(StartPlugin({Path("main.s")}));
  GeanyDocument* doc = h.Current();
  ASSERT_NE(doc, nullptr);

  // Make: clean and build with make and the stand-in tools.
  const std::string image = Path("demo-q1.imagebin");
  ASSERT_TRUE(h.Click(Button("Make")));
  ASSERT_TRUE(h.PumpUntil([&] { return std::ifstream(image).good() && Console().find("zq-ld") != std::string::npos; },
                          kWait))
      << Console();
  ASSERT_TRUE(WaitCommandEnd(kWait)) << Console();
  EXPECT_EQ(Console().find("Errors occurred"), std::string::npos) << Console();

  // A bookmark on the loop's first line; Run stops there before the first pass.
  zqhost::Functions()->p_sci->sci_set_marker_at_line(doc->editor->sci, loopLine - 1, 1);
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Run"); }, kWait)) << "Run stays insensitive after the build";
  ASSERT_TRUE(h.PressKey("ZQ_DBG", kRunKey));
  const std::string stop = "Process stoped at " + dir.path() + "//main.s:" + std::to_string(loopLine);
  ASSERT_TRUE(h.PumpUntil([&] { return Marked(doc) == std::vector<int>{loopLine} && h.Status() == stop; }, kWait))
      << h.Status();
  Screenshot("demo-q1-stop-at-bookmark");

  // The watch table reads the loop's sum.
  ASSERT_TRUE(h.PumpUntil([&] { return !WatchAddressEntries().empty(); }, kWait));
  gtk_entry_set_text(GTK_ENTRY(WatchAddressEntries()[0]), "sum");
  ASSERT_NE(WatchValue(0), nullptr);
  EXPECT_EQ(Value(0), "0");

  // Continue: the bookmark stops the next pass, after the first element.
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Continue"); }, kWait));
  ASSERT_TRUE(h.PressKey("ZQ_DBG", kContinueKey));
  ASSERT_TRUE(h.PumpUntil([&] { return Value(0) == "3" && Sensitive("Step in"); }, kWait)) << Value(0);
  EXPECT_EQ(Marked(doc), std::vector<int>{loopLine});

  // Step in: one more pass of the loop paragraph, 3 + 5.
  ASSERT_TRUE(h.PressKey("ZQ_DBG", kStepInKey));
  ASSERT_TRUE(h.PumpUntil([&] { return Value(0) == "8" && Sensitive("Step in"); }, kWait)) << Value(0);
  EXPECT_EQ(h.Status(), stop);
  EXPECT_EQ(Marked(doc), std::vector<int>{loopLine});

  // Stop ends the session: the stop mark goes.
  ASSERT_TRUE(h.PumpUntil([&] { return Sensitive("Stop"); }, kWait));
  ASSERT_TRUE(h.PressKey("ZQ_DBG", kStopKey));
  EXPECT_TRUE(h.PumpUntil([&] { return Marked(doc).empty(); }, kWait));
  h.Unload();
}

}  // namespace
