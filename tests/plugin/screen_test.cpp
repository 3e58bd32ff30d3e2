// The host window with the plug-in at its default size on a screen of a
// common size (run once per screen, which ZQ_TEST_SCREEN names): the window
// takes 1560 by 960 or the screen's work area, whichever is smaller, and
// needs no more than a 1280 by 720 screen; the console's entry, the status
// bar and at least eight console lines are on the screen; every button of
// the plug-in's tool bar shows (none behind the overflow arrow), keeping its
// label and tooltip; the status bar keeps its height while "Debugging" shows.
#include <cstdio>
#include <cstdlib>

#include "tests/plugin/support/ShellFixture.h"

namespace {

using zqshell::ShellTest;

// The screen's rectangle that a widget covers.
GdkRectangle OnScreen(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  gint x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return GdkRectangle{ox + x, oy + y, a.width, a.height};
}

bool Inside(const GdkRectangle& r, const GdkRectangle& screen) {
  return r.width > 0 && r.height > 0 && r.x >= screen.x && r.y >= screen.y &&
         r.x + r.width <= screen.x + screen.width && r.y + r.height <= screen.y + screen.height;
}

std::string Text(const GdkRectangle& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

GtkWidget* FirstOfType(GtkWidget* w, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = kids; l && !found; l = l->next) found = FirstOfType(GTK_WIDGET(l->data), type);
    g_list_free(kids);
  }
  return found;
}

class ScreenTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    std::string why;
    if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
    GdkScreen* s = gdk_screen_get_default();
    screen = GdkRectangle{0, 0, gdk_screen_get_width(s), gdk_screen_get_height(s)};
    // The screen the test was started for, when it names one.
    if (const char* want = getenv("ZQ_TEST_SCREEN")) {
      int w = 0, h = 0;
      ASSERT_EQ(sscanf(want, "%dx%d", &w, &h), 2) << want;
      ASSERT_EQ(Text(screen), std::to_string(w) + "x" + std::to_string(h) + "+0+0");
    }
    name = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  }

  GtkWidget* Window() const { return zqhost::Data()->main_widgets->window; }

  // The main window shows at this size.
  void ExpectWindowSize(int width, int height) {
    GtkWidget* window = Window();
    EXPECT_TRUE(h.PumpUntil(
        [&] {
          GtkAllocation a;
          gtk_widget_get_allocation(window, &a);
          return gtk_widget_get_mapped(window) && a.width == width && a.height == height;
        },
        5000))
        << "the window is " << Text(OnScreen(window)) << ", not " << width << "x" << height;
  }

  GdkRectangle screen{};
  std::string name;
};

TEST_F(ScreenTest, DefaultWindowShowsConsoleStatusBarAndWholeToolBar) {
  WriteFile(Path("proj/main.c"), "int main(void) { return 0; }\n");
  const std::string proj = MakeProject({Path("proj/demo.proj"), {Path("proj/main.c")}, true, "TRUE", "", ""});
  WriteConfig({proj}, [](s_ConfigFileInformation& s) { s.HideAdvancedDebugging = false; });
  ASSERT_TRUE(StartPlugin({Path("proj/main.c")}));
  GtkWidget* console = h.Find("zq_console");
  ASSERT_NE(console, nullptr);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(gtk_widget_get_ancestor(console, GTK_TYPE_NOTEBOOK)), 1);
  GtkWidget* window = Window();
  ExpectWindowSize(std::min(1560, screen.width), std::min(960, screen.height));
  EXPECT_TRUE(gtk_widget_get_mapped(console));
  h.Pump(200);  // the tool bar settles on labels or icons
  Screenshot("screen_" + name);

  // What the window needs fits a 1280 by 720 screen.
  GtkRequisition least;
  gtk_widget_size_request(window, &least);
  EXPECT_LE(least.width, 1280);
  EXPECT_LE(least.height, 720);

  GtkWidget* statusbar = h.Find("statusbar");
  GtkWidget* entry = h.Find("zq_console_entry");
  ASSERT_NE(statusbar, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(Inside(OnScreen(window), screen)) << Text(OnScreen(window));
  EXPECT_TRUE(gtk_widget_get_mapped(entry));
  EXPECT_TRUE(Inside(OnScreen(entry), screen)) << "console entry at " << Text(OnScreen(entry));
  EXPECT_TRUE(Inside(OnScreen(statusbar), screen)) << "status bar at " << Text(OnScreen(statusbar));

  // Console lines: the text view's shown height in lines.
  GtkTextIter first;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(GTK_TEXT_VIEW(console)), &first);
  gint y = 0, line = 0;
  gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(console), &first, &y, &line);
  ASSERT_GT(line, 0);
  const GdkRectangle lines = OnScreen(gtk_widget_get_parent(console));
  EXPECT_TRUE(Inside(lines, screen)) << Text(lines);
  EXPECT_GE(lines.height / line, 8) << "the console shows " << lines.height << " pixels of " << line
                                    << "-pixel lines";

  // Every tool button shows in the bar, with its label and tooltip.
  GtkWidget* bar = FirstOfType(h.Page("ZQ-DBG"), GTK_TYPE_TOOLBAR);
  ASSERT_NE(bar, nullptr);
  const GdkRectangle barArea = OnScreen(bar);
  EXPECT_TRUE(Inside(barArea, screen)) << Text(barArea);
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  int buttons = 0;
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    const std::string label = zqhost::WidgetLabel(item);
    EXPECT_TRUE(gtk_widget_get_visible(item)) << label;
    EXPECT_TRUE(gtk_widget_get_child_visible(item) && gtk_widget_get_mapped(item))
        << label << " is behind the overflow arrow";
    EXPECT_TRUE(Inside(OnScreen(item), barArea)) << label << " at " << Text(OnScreen(item));
    if (!GTK_IS_TOOL_BUTTON(item)) continue;
    ++buttons;
    EXPECT_FALSE(label.empty());
    gchar* tip = gtk_widget_get_tooltip_text(item);
    EXPECT_TRUE(tip && *tip) << label;
    g_free(tip);
  }
  g_list_free(items);
  EXPECT_EQ(buttons, 13);
  // A screen as wide as the window's default shows the labels.
  if (screen.width >= 1560) {
    EXPECT_EQ(gtk_toolbar_get_style(GTK_TOOLBAR(bar)), GTK_TOOLBAR_BOTH);
  }

  // The status bar keeps its height, and the page its place, while the
  // progress bar shows "Debugging".
  const GdkRectangle statusBefore = OnScreen(statusbar), barBefore = OnScreen(bar);
  zqhost::Functions()->p_ui->ui_progress_bar_start("Debugging");
  GtkWidget* progress = h.Find("progressbar1");
  ASSERT_TRUE(h.PumpUntil([&] { return gtk_widget_get_mapped(progress) != FALSE; }, 5000));
  h.Pump(100);
  Screenshot("screen_" + name + "_debugging");
  EXPECT_EQ(Text(OnScreen(bar)), Text(barBefore));
  EXPECT_EQ(OnScreen(statusbar).height, statusBefore.height);
  EXPECT_EQ(OnScreen(statusbar).y, statusBefore.y);
  EXPECT_TRUE(Inside(OnScreen(progress), screen)) << Text(OnScreen(progress));
  zqhost::Functions()->p_ui->ui_progress_bar_stop();
  h.Pump(100);
  EXPECT_EQ(Text(OnScreen(bar)), Text(barBefore));
}

// A window manager that keeps a panel on the screen says so in the root
// window's _NET_WORKAREA: the window then takes the work area left, when
// that is smaller than its default.
TEST_F(ScreenTest, DefaultWindowTakesTheWorkAreaThatAPanelLeaves) {
  const int panel = 40;
  GdkWindow* root = gdk_get_default_root_window();
  GdkAtom workarea = gdk_atom_intern_static_string("_NET_WORKAREA");
  struct Cleanup {
    GdkWindow* root;
    GdkAtom atom;
    ~Cleanup() {
      gdk_property_delete(root, atom);
      gdk_flush();
    }
  } cleanup{root, workarea};
  const long area[4] = {0, panel, screen.width, screen.height - panel};
  gdk_property_change(root, workarea, gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(area), 4);
  gdk_flush();

  WriteConfig({});
  ASSERT_TRUE(StartPlugin());
  ExpectWindowSize(std::min(1560, screen.width), std::min(960, screen.height - panel));
}

}  // namespace
