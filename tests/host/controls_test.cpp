// The host's own controls: the tool bar's New, Open and Save buttons and the
// File menu's accelerators do what the File menu's items do, and the file
// choosers run without a complaint from GTK, also when the user's data
// folder (where GTK keeps its list of recently used files) does not exist yet.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/Harness.h"
#include "testing/TempDir.h"

namespace {

// The user's data folder of this test program: a folder that does not exist
// yet, set before GTK reads it.
zqtest::TempDir dataHome{"host-data-home"};
const bool kDataHomeSet = [] {
  setenv("XDG_DATA_HOME", dataHome.file("share").c_str(), 1);
  return true;
}();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class HostControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDataHomeSet);
    std::string why;
    if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.ok());
    zqhost::Harness::Options o;
    o.configdir = dir.file("config");
    std::string error;
    ASSERT_TRUE(h.Start("", o, &error)) << error;
  }

  // A control as a person uses it: a tool button of the host's tool bar by
  // its widget name, or a Ctrl+key.
  struct Control {
    const char* button;  // null: the key
    guint key;
  };
  bool Use(const Control& c) {
    return c.button ? h.Click(h.Find(c.button)) : h.Type(c.key, GDK_CONTROL_MASK);
  }
  static std::string Name(const Control& c) {
    return c.button ? c.button : std::string("Ctrl+") + char(c.key);
  }

  std::string Current() const { return h.Current() ? h.Current()->file_name : ""; }

  zqtest::TempDir dir{"host-controls"};
  zqhost::Harness h;
};

TEST_F(HostControlsTest, ToolBarButtonsAndCtrlKeysDoWhatTheFileMenuDoes) {
  zqhost::GtkComplaints complaints;
  WriteFile(dir.file("a.c"), "int a;\n");
  WriteFile(dir.file("kept.c"), "int kept;\n");

  // Save: the current document's text goes to its file.
  GeanyDocument* a = h.Open(dir.file("a.c"));
  ASSERT_NE(a, nullptr);
  int edit = 0;
  for (const Control& c : {Control{"toolbutton_save", 0}, Control{nullptr, GDK_s}}) {
    const std::string text = "int a = " + std::to_string(++edit) + ";\n";
    zqhost::SetDocumentText(a, text);
    ASSERT_TRUE(Use(c)) << Name(c);
    h.Pump(0);
    EXPECT_EQ(ReadFile(dir.file("a.c")), text) << Name(c);
    EXPECT_FALSE(a->changed) << Name(c);
  }

  // Open: the chosen file opens; the chooser starts in the current
  // document's folder.
  struct OpenCase {
    Control control;
    std::string file;
  };
  const OpenCase opens[] = {{{"toolbutton_open", 0}, "b.c"}, {{nullptr, GDK_o}, "c.c"}};
  for (const OpenCase& o : opens) {
    WriteFile(dir.file(o.file), "int x;\n");
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, dir.file(o.file));
    ASSERT_TRUE(Use(o.control)) << Name(o.control);
    EXPECT_EQ(Current(), dir.file(o.file)) << Name(o.control);
  }

  // New: the chosen name becomes an empty file that opens; a file that is
  // there already opens with its text kept.
  const OpenCase news[] = {
      {{"toolbutton_new", 0}, "new1.c"}, {{nullptr, GDK_n}, "new2.c"}, {{"toolbutton_new", 0}, "kept.c"}};
  for (const OpenCase& n : news) {
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, dir.file(n.file));
    ASSERT_TRUE(Use(n.control)) << Name(n.control);
    EXPECT_EQ(Current(), dir.file(n.file)) << Name(n.control);
  }
  EXPECT_EQ(ReadFile(dir.file("new1.c")), "");
  EXPECT_EQ(ReadFile(dir.file("new2.c")), "");
  EXPECT_EQ(ReadFile(dir.file("kept.c")), "int kept;\n");
  EXPECT_EQ(zqhost::DocumentText(h.Current()), "int kept;\n");

  // A cancelled chooser opens and makes nothing.
  const int open = zqhost::OpenDocumentCount();
  for (const char* button : {"toolbutton_new", "toolbutton_open"}) {
    h.RespondNextGtkDialog(GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(h.Click(h.Find(button))) << button;
  }
  EXPECT_EQ(zqhost::OpenDocumentCount(), open);
  EXPECT_EQ(h.PendingGtkDialogAnswers(), 0u);
  EXPECT_EQ(h.ExpiredGtkDialogAnswers(), 0);

  h.Pump(100);
  EXPECT_EQ(complaints.Texts(), std::vector<std::string>{});
  EXPECT_TRUE(g_file_test(dataHome.file("share").c_str(), G_FILE_TEST_IS_DIR));
}

}  // namespace
