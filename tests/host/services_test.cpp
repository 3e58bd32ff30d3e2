// Host services as a plug-in reaches them through the function tables:
// documents, the editor's markers, utilities and user-interface helpers; and
// the host's own controls: the tool bar's New, Open and Save buttons and the
// File menu's accelerators do what the File menu's items do, and the file
// choosers run without a complaint from GTK, also when the user's data
// folder (where GTK keeps its list of recently used files) does not exist yet.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "host/Harness.h"
#include "testing/TempDir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!zqhost::Harness::DisplayReady(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.ok());
    zqhost::Harness::Options o;
    o.configdir = dir.file("config");
    std::string error;
    ASSERT_TRUE(h.Start("", o, &error)) << error;
  }

  zqtest::TempDir dir{"host-services"};
  zqhost::Harness h;
  GeanyFunctions* F = zqhost::Functions();
};

TEST_F(ServicesTest, Documents) {
  DocumentFuncs* D = F->p_document;
  WriteFile(dir.file("a.c"), "line1\nline2\n");
  ASSERT_EQ(symlink(dir.file("a.c").c_str(), dir.file("link.c").c_str()), 0);
  EXPECT_EQ(D->document_get_current(), nullptr);

  GeanyDocument* a = D->document_open_file(dir.file("a.c").c_str(), FALSE, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->is_valid);
  EXPECT_EQ(a->editor->document, a);
  EXPECT_EQ(D->document_get_current(), a);
  // The same file through a link is the same document; so is a second open.
  EXPECT_EQ(D->document_open_file(dir.file("link.c").c_str(), FALSE, nullptr, nullptr), a);
  EXPECT_EQ(D->document_find_by_filename(a->file_name), a);
  EXPECT_EQ(D->document_find_by_filename(dir.file("link.c").c_str()), a);
  EXPECT_EQ(D->document_find_by_filename("a.c"), nullptr);
  EXPECT_EQ(D->document_find_by_filename(nullptr), nullptr);

  // Files that cannot be shown open nothing and say why.
  WriteFile(dir.file("bin.o"), std::string("\x7f"
                                           "ELF\0\0",
                                           6));
  EXPECT_EQ(D->document_open_file(dir.file("missing.c").c_str(), FALSE, nullptr, nullptr), nullptr);
  EXPECT_EQ(D->document_open_file(dir.file("bin.o").c_str(), FALSE, nullptr, nullptr), nullptr);
  EXPECT_NE(h.Status().find("is not a text file"), std::string::npos) << h.Status();
  EXPECT_EQ(zqhost::OpenDocumentCount(), 1);

  // Saving: only a changed document unless forced; the text is written
  // whole and the file keeps its permission bits, also those that the
  // user's file creation mask would take from a new file.
  ASSERT_EQ(chmod(dir.file("a.c").c_str(), 0640), 0);
  EXPECT_FALSE(D->document_save_file(a, FALSE));
  zqhost::SetDocumentText(a, "changed\n");
  EXPECT_TRUE(a->changed);
  const mode_t mask = umask(077);
  EXPECT_TRUE(D->document_save_file(a, FALSE));
  umask(mask);
  EXPECT_FALSE(a->changed);
  EXPECT_EQ(ReadFile(dir.file("a.c")), "changed\n");
  struct stat st;
  ASSERT_EQ(stat(dir.file("a.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(D->document_save_file(a, TRUE));

  // A Latin-1 file is saved back in Latin-1.
  const std::string latin = "caf\xe9\n";
  WriteFile(dir.file("l1.txt"), latin);
  GeanyDocument* l1 = D->document_open_file(dir.file("l1.txt").c_str(), FALSE, nullptr, nullptr);
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(zqhost::DocumentText(l1), "caf\xc3\xa9\n");
  EXPECT_TRUE(D->document_save_file(l1, TRUE));
  EXPECT_EQ(ReadFile(dir.file("l1.txt")), latin);

  // A closed document keeps its slot, invalid, and the slot is reused.
  GeanyData* data = zqhost::Data();
  ASSERT_EQ(data->documents_array->len, 2u);
  int slot = l1->index;
  ASSERT_TRUE(zqhost::CloseDocument(l1));
  EXPECT_FALSE(l1->is_valid);
  EXPECT_EQ(l1->file_name, nullptr);
  EXPECT_FALSE(D->document_save_file(l1, TRUE));
  EXPECT_EQ(D->document_find_by_filename(dir.file("l1.txt").c_str()), nullptr);
  GeanyDocument* again = D->document_open_file(dir.file("l1.txt").c_str(), TRUE, nullptr, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->index, slot);
  EXPECT_EQ(data->documents_array->len, 2u);
  EXPECT_EQ(g_ptr_array_index(data->documents_array, slot), again);
  // A read-only document is not saved unless forced.
  zqhost::SetDocumentText(again, "x\n");
  EXPECT_FALSE(D->document_save_file(again, FALSE));
  EXPECT_EQ(ReadFile(dir.file("l1.txt")), latin);

  // editor_goto_pos brings a document's tab to the front.
  EXPECT_EQ(D->document_get_current(), again);
  EXPECT_TRUE(F->p_editor->editor_goto_pos(a->editor, 0, FALSE));
  EXPECT_EQ(D->document_get_current(), a);
}

TEST_F(ServicesTest, Markers) {
  SciFuncs* S = F->p_sci;
  auto send = F->p_scintilla->scintilla_send_message;
  WriteFile(dir.file("m.c"), "0\n1\n2\n3\n4");
  GeanyDocument* doc = zqhost::OpenDocument(dir.file("m.c"));
  ASSERT_NE(doc, nullptr);
  ScintillaObject* sci = doc->editor->sci;
  EXPECT_EQ(S->sci_get_line_count(sci), 5);
  EXPECT_EQ(send(sci, SCI_GETLINECOUNT, 0, 0), 5);
  EXPECT_EQ(S->sci_get_current_line(sci), 0);
  S->sci_goto_line(sci, 3, FALSE);
  EXPECT_EQ(S->sci_get_current_line(sci), 3);
  S->sci_goto_line(sci, 99, FALSE);
  EXPECT_EQ(S->sci_get_current_line(sci), 4);

  S->sci_set_marker_at_line(sci, 1, 1);
  S->sci_set_marker_at_line(sci, 1, 15);
  S->sci_set_marker_at_line(sci, 1, 15);  // a second instance, as the editor keeps them
  S->sci_set_marker_at_line(sci, 5, 1);   // past the end: ignored
  S->sci_set_marker_at_line(sci, -1, 1);
  S->sci_set_marker_at_line(sci, 2, 32);  // no such marker
  EXPECT_EQ(zqhost::MarkerMask(sci, 1), (1u << 1) | (1u << 15));
  EXPECT_EQ(uint32_t(send(sci, SCI_MARKERGET, 1, 0)), (1u << 1) | (1u << 15));
  EXPECT_EQ(zqhost::MarkerMask(sci, 2), 0u);
  EXPECT_TRUE(S->sci_is_marker_set_at_line(sci, 1, 1));
  EXPECT_FALSE(S->sci_is_marker_set_at_line(sci, 1, 2));
  EXPECT_FALSE(S->sci_is_marker_set_at_line(sci, 1, 32));
  EXPECT_FALSE(S->sci_is_marker_set_at_line(sci, 1, -1));

  // Deleting one marker number removes one instance; -1 clears the line.
  S->sci_delete_marker_at_line(sci, 1, 15);
  EXPECT_TRUE(S->sci_is_marker_set_at_line(sci, 1, 15));
  S->sci_delete_marker_at_line(sci, 1, 15);
  EXPECT_FALSE(S->sci_is_marker_set_at_line(sci, 1, 15));
  S->sci_set_marker_at_line(sci, 1, 15);
  S->sci_delete_marker_at_line(sci, 1, -1);
  EXPECT_EQ(zqhost::MarkerMask(sci, 1), 0u);

  // SCI_MARKERDELETEALL takes one number or -1 for all.
  S->sci_set_marker_at_line(sci, 0, 15);
  S->sci_set_marker_at_line(sci, 3, 15);
  S->sci_set_marker_at_line(sci, 3, 1);
  send(sci, SCI_MARKERDELETEALL, 15, 0);
  EXPECT_EQ(zqhost::MarkerMask(sci, 0), 0u);
  EXPECT_EQ(zqhost::MarkerMask(sci, 3), 1u << 1);
  send(sci, SCI_MARKERDELETEALL, uptr_t(-1), 0);
  EXPECT_EQ(zqhost::MarkerMask(sci, 3), 0u);

  // Markers move with their lines when text is inserted above them.
  S->sci_set_marker_at_line(sci, 2, 1);
  GtkTextView* view = GTK_TEXT_VIEW(sci);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &start);
  gtk_text_buffer_insert(gtk_text_view_get_buffer(view), &start, "new\n", -1);
  EXPECT_EQ(zqhost::MarkerMask(sci, 2), 0u);
  EXPECT_EQ(zqhost::MarkerMask(sci, 3), 1u << 1);

  // Styles; wrong marker numbers change nothing.
  send(sci, SCI_MARKERDEFINE, 15, SC_MARK_BACKGROUND);
  send(sci, SCI_MARKERSETBACK, 15, 0xF0);
  send(sci, SCI_MARKERSETALPHA, 15, 55);
  send(sci, SCI_MARKERSETBACK, 40, 0x123456);
  zqhost::MarkerStyle st = zqhost::GetMarkerStyle(sci, 15);
  EXPECT_EQ(st.symbol, SC_MARK_BACKGROUND);
  EXPECT_EQ(st.back, 0xF0u);
  EXPECT_EQ(st.alpha, 55);
  EXPECT_EQ(send(sci, 9999, 0, 0), 0);

  // A click in the gutter sets and removes a line's bookmark, as a person
  // marks the lines the plug-in turns into breakpoints.
  send(sci, SCI_MARKERDELETEALL, uptr_t(-1), 0);
  h.Pump(50);
  GdkWindow* gutter = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
  ASSERT_NE(gutter, nullptr);
  auto click_line = [&](int line) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(view), &it, line);
    int y = 0, height = 0, wx = 0, wy = 0;
    gtk_text_view_get_line_yrange(view, &it, &y, &height);
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y + height / 2, &wx, &wy);
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gutter));
    ev->button.button = 1;
    ev->button.x = 4;
    ev->button.y = wy;
    gtk_widget_event(GTK_WIDGET(view), ev);
    gdk_event_free(ev);
  };
  click_line(2);
  EXPECT_EQ(zqhost::MarkerMask(sci, 2), 1u << 1);
  click_line(2);
  EXPECT_EQ(zqhost::MarkerMask(sci, 2), 0u);

  // A closed document's editor answers nothing and takes nothing.
  ASSERT_TRUE(zqhost::CloseDocument(doc));
  EXPECT_EQ(S->sci_get_line_count(sci), 0);
  S->sci_set_marker_at_line(sci, 0, 1);
  EXPECT_FALSE(S->sci_is_marker_set_at_line(sci, 0, 1));
  EXPECT_EQ(S->sci_get_line_count(nullptr), 0);
}

TEST_F(ServicesTest, UtilitiesInterfaceAndPlugins) {
  // utils
  gchar text[] = "_Generate _makefile";
  EXPECT_STREQ(F->p_utils->utils_str_remove_chars(text, "_"), "Generate makefile");
  EXPECT_EQ(F->p_utils->utils_str_remove_chars(nullptr, "_"), nullptr);
  std::string deep = dir.file("x/y/z");
  EXPECT_NE(F->p_utils->utils_mkdir(deep.c_str(), FALSE), 0);
  EXPECT_EQ(F->p_utils->utils_mkdir(deep.c_str(), TRUE), 0);
  EXPECT_EQ(F->p_utils->utils_mkdir(deep.c_str(), TRUE), 0);
  EXPECT_EQ(F->p_utils->utils_mkdir(deep.c_str(), FALSE), EEXIST);

  // ui
  UIUtilsFuncs* U = F->p_ui;
  // GTK's own label, in the language of the user's locale.
  EXPECT_STREQ(U->ui_lookup_stock_label("gtk-execute"), g_dpgettext2("gtk20", "Stock label", "_Execute"));
  EXPECT_EQ(U->ui_lookup_stock_label("no-such-stock"), nullptr);
  GtkWidget* window = zqhost::Data()->main_widgets->window;
  GtkWidget* build = U->ui_lookup_widget(window, "menu_build1");
  ASSERT_NE(build, nullptr);
  EXPECT_TRUE(GTK_IS_MENU_ITEM(build));
  EXPECT_EQ(U->ui_lookup_widget(window, "no_such_widget"), nullptr);
  GtkWidget* project = zqhost::Data()->main_widgets->project_menu;
  GList* items = gtk_container_get_children(GTK_CONTAINER(project));
  EXPECT_EQ(g_list_length(items), 8u);
  g_list_free(items);

  U->ui_set_statusbar(FALSE, "%s %d", "not logged", 1);
  EXPECT_EQ(h.Status(), "not logged 1");
  U->ui_set_statusbar(TRUE, "%s", "logged %d");
  EXPECT_EQ(h.Status(), "logged %d");
  EXPECT_EQ(h.StatusLog().back(), "logged %d");
  EXPECT_NE(h.PageText("Status").find(": logged %d\n"), std::string::npos);

  U->ui_progress_bar_start("Debugging");
  EXPECT_TRUE(zqhost::ProgressBarActive());
  EXPECT_EQ(zqhost::ProgressBarText(), "Debugging");
  U->ui_progress_bar_stop();
  EXPECT_FALSE(zqhost::ProgressBarActive());

  GtkWidget* button = gtk_button_new_with_label("Doc");
  g_object_ref_sink(button);
  U->ui_add_document_sensitive(button);
  EXPECT_FALSE(gtk_widget_get_sensitive(button));
  WriteFile(dir.file("d.c"), "x\n");
  GeanyDocument* doc = zqhost::OpenDocument(dir.file("d.c"));
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
  zqhost::CloseDocument(doc);
  EXPECT_FALSE(gtk_widget_get_sensitive(button));
  gtk_widget_destroy(button);  // leaves the host's list
  g_object_unref(button);
  zqhost::OpenDocument(dir.file("d.c"));

  // Plug-in services refuse records that are not a loaded plug-in's.
  GeanyPlugin stranger{};
  EXPECT_EQ(F->p_plugin->plugin_set_key_group(&stranger, "G", 2, nullptr), nullptr);
  EXPECT_EQ(F->p_plugin->plugin_set_key_group(nullptr, "G", 2, nullptr), nullptr);
  EXPECT_EQ(F->p_plugin->plugin_timeout_add(
                &stranger, 10, [](gpointer) -> gboolean { return FALSE; }, nullptr),
            0u);
  EXPECT_EQ(
      F->p_keybindings->keybindings_set_item(nullptr, 0, nullptr, 0, GdkModifierType(0), "a", "a", nullptr),
      nullptr);

  // Dialogs without a scripted answer take the defaults and never block.
  EXPECT_FALSE(F->p_dialogs->dialogs_show_question("%s", "Really?"));
  EXPECT_EQ(F->p_dialogs->dialogs_show_input("t", nullptr, "l", "d"), nullptr);
  F->p_dialogs->dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", "Can`t 100%");
  ASSERT_EQ(h.Dialogs().size(), 3u);
  EXPECT_EQ(h.Dialogs()[2].text, "Can`t 100%");
  EXPECT_EQ(h.Dialogs()[2].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(h.UnscriptedDialogs(), 2);

  // Another thread is refused: the status bar keeps its text, no dialog
  // shows, and the call is counted for the plug-in's tests to see.
  int before = zqhost::OffThreadCalls();
  std::thread([&] {
    F->p_ui->ui_set_statusbar(TRUE, "%s", "from a thread");
    F->p_dialogs->dialogs_show_msgbox(GTK_MESSAGE_ERROR, "%s", "from a thread");
  }).join();
  EXPECT_EQ(zqhost::OffThreadCalls(), before + 2);
  EXPECT_EQ(h.Status(), "logged %d");
  EXPECT_EQ(h.Dialogs().size(), 3u);
}

// GTK's icon loader leaks the MIME type of every icon it loads from a theme
// file (the file choosers' icons, for one). In the sanitizer build the leak
// check at this program's end must not report those strings: the harness's
// suppressions name the loader, which takes whole allocation stacks. Without
// them the check fails this program every time an icon comes from a file.
TEST_F(ServicesTest, IconsLoadedFromThemeFilesPassTheLeakCheck) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  int fromFiles = 0;
  for (const char* name : {"folder", "inode-directory", "text-x-generic", "user-home", "drive-harddisk"}) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name, 16, GtkIconLookupFlags(0));
    if (!info) continue;
    if (gtk_icon_info_get_filename(info)) {
      GError* err = nullptr;
      GdkPixbuf* pb = gtk_icon_info_load_icon(info, &err);
      EXPECT_NE(pb, nullptr) << name << ": " << (err ? err->message : "no icon");
      if (err) g_error_free(err);
      if (pb) {
        ++fromFiles;
        g_object_unref(pb);
      }
    }
    gtk_icon_info_free(info);
  }
  if (fromFiles == 0) GTEST_SKIP() << "no icon theme has these icons as files";
}

class HostControlsTest : public ServicesTest {
 protected:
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
  // The tests' own home starts without the user's data folder: the host
  // made it for GTK's list of recently used files.
  EXPECT_TRUE(g_file_test(g_get_user_data_dir(), G_FILE_TEST_IS_DIR));
}

}  // namespace
