// The project options window, its "Build" page and list pads, and the project
// file tree in the sidebar with its pop-up menus: several open projects, the
// current project following the tree's cursor, new, open, save as, close,
// adding and removing files, and failures reported to the user.
#include "tests/plugin/support/SettingsSupport.h"

#include <unistd.h>

namespace zqsettings {
namespace {

using Strings = std::vector<std::string>;

// The stored names of a project file's "Files#" record, in order (the
// record keeps them relative to the project folder).
Strings StoredFiles(const std::string& projectText) {
  size_t at = projectText.find("\nFiles#");
  if (at == std::string::npos) return {"<no Files# record>"};
  size_t end = projectText.find(';', at);
  std::string record = projectText.substr(at + 7, end - at - 7);
  Strings out;
  size_t from = 0;
  while (from <= record.size() && !record.empty()) {
    size_t comma = record.find(',', from);
    std::string v = record.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    while (!v.empty() && v[0] == '/') v.erase(0, 1);
    out.push_back(v);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

class ProjectsTest : public PluginTest {
 protected:
  GtkWidget* ShowOptions() {
    if (!PopUpActivate("Properties")) return nullptr;
    GtkWidget* w = OptionsWindow();
    return w && gtk_widget_get_visible(w) ? w : nullptr;
  }
  GtkWidget* Check(const char* label) { return Button(OptionsWindow(), label); }
  bool Active(GtkWidget* toggle) { return toggle && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)); }
  int Combo(const char* name) { return ComboIndex(Named(OptionsWindow(), name)); }
  std::string Entry(const char* name) {
    GtkWidget* e = Named(OptionsWindow(), name);
    return e ? gtk_entry_get_text(GTK_ENTRY(e)) : "<none>";
  }
  bool Sensitive(const char* name) {
    GtkWidget* w = Named(OptionsWindow(), name);
    return w && gtk_widget_is_sensitive(w);
  }
};

// A project's own tool chain shows only when "IsDefault#" is exactly "FALSE";
// the window and its Build page reload when the tree's cursor moves.
TEST_F(ProjectsTest, BuildPageFollowsIsDefaultAndTheTreeCursor) {
  std::string own = dir.file("own.proj"), dflt = dir.file("dflt.proj"), other = dir.file("other.proj");
  ProjectSetup s;
  s.isDefault = "FALSE";
  s.processor = "ZQc7752600703";
  s.compileType = "REALISE";
  s.binStr = "/own/bin";
  s.uploadType = "PROM";
  s.debTarget = "JTAG";
  s.asmOptions = {"-own"};
  ASSERT_TRUE(WriteProject(own, s));
  s.isDefault = "TRUE";
  s.asmOptions = {"-dflt"};
  ASSERT_TRUE(WriteProject(dflt, s));
  s.isDefault = "yes";  // loads as "TRUE"
  ASSERT_TRUE(WriteProject(other, s));
  StartPlugin(ConfigText({own, dflt, other}));
  if (IsSkipped()) return;

  struct Case {
    std::string project;
    bool ownKeys;
  } cases[] = {{own, true}, {dflt, false}, {other, false}, {own, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    ASSERT_TRUE(CursorOn(c.project, 0));
    EXPECT_EQ(CurrentProject(), c.project);
    ASSERT_NE(ShowOptions(), nullptr);
    EXPECT_EQ(Active(Check("Use default tool chain")), !c.ownKeys);
    EXPECT_EQ(Sensitive("zq_processor_type"), c.ownKeys);
    EXPECT_EQ(Sensitive("zq_upload_type"), c.ownKeys);
    // The global settings are the defaults: second generation, debug, model, inner memory.
    EXPECT_EQ(Combo("zq_processor_type"), c.ownKeys ? 0 : 1);
    EXPECT_EQ(Combo("zq_compile_type"), c.ownKeys ? 0 : 1);
    EXPECT_EQ(Combo("zq_upload_type"), c.ownKeys ? 1 : 0);
    EXPECT_EQ(Combo("zq_debug_target"), c.ownKeys ? 1 : 0);
    EXPECT_EQ(Entry("zq_binary_utilities"), c.ownKeys ? "/own/bin" : " ");
    EXPECT_EQ(ListRows(Pad("Advanced", "Asembler")), Strings{c.project == own ? "-own" : "-dflt"});
    if (c.project == own) Screenshot("options-build", OptionsWindow());
    ASSERT_TRUE(ClickIn(OptionsWindow(), "Cancel"));
  }

  // On: OK writes only "IsDefault#". Off: all five keys and "IsDefault#" "FALSE".
  ASSERT_TRUE(CursorOn(own, 0));
  ASSERT_TRUE(ProjectMenu("Properties"));
  ASSERT_TRUE(gtk_widget_get_visible(OptionsWindow()));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Check("Use default tool chain")), TRUE);
  EXPECT_FALSE(Sensitive("zq_processor_type"));
  ASSERT_TRUE(ClickIn(OptionsWindow(), "OK"));
  EXPECT_EQ(ProjectList("IsDefault#"), Strings{"TRUE"});
  EXPECT_EQ(ProjectList("ProcessorType#"), Strings{"ZQc7752600703"});
  EXPECT_EQ(ProjectList("BinStr#"), Strings{"/own/bin"});

  ASSERT_TRUE(CursorOn(dflt, 0));
  ASSERT_NE(ShowOptions(), nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Check("Use default tool chain")), FALSE);
  EXPECT_TRUE(Sensitive("zq_processor_type"));
  gtk_entry_set_text(GTK_ENTRY(Named(OptionsWindow(), "zq_binary_utilities")), "/new bin");
  ASSERT_TRUE(ClickIn(OptionsWindow(), "OK"));
  EXPECT_EQ(ProjectList("IsDefault#"), Strings{"FALSE"});
  EXPECT_EQ(ProjectList("ProcessorType#"), Strings{"ZQc775K600704"});
  EXPECT_EQ(ProjectList("CompileType#"), Strings{"DBG"});
  EXPECT_EQ(ProjectList("UploadType#"), Strings{"InnerMem"});
  EXPECT_EQ(ProjectList("DebTarget#"), Strings{"FuncModel"});
  EXPECT_EQ(ProjectList("BinStr#"), Strings{"/new bin"});
  EXPECT_NE(ReadText(dflt).find("IsDefault#FALSE;"), std::string::npos);
  EXPECT_TRUE(Errors().empty());
}

// List pad editing and order; only OK commits, Cancel reloads the project.
TEST_F(ProjectsTest, ListPadsEditAndOrderAndOnlyOkCommits) {
  std::string proj = dir.file("p.proj");
  ASSERT_TRUE(WriteProject(proj, {}));
  std::string a = dir.file("a.c"), b = dir.file("b.c");
  ASSERT_TRUE(WriteText(a, "int a;\n") && WriteText(b, "int b;\n"));
  StartPlugin(ConfigText({proj}));
  if (IsSkipped()) return;
  ASSERT_TRUE(CursorOn(proj, 0));
  ASSERT_NE(ShowOptions(), nullptr);
  GtkWidget* pad = Pad("Advanced", "Asembler");
  ASSERT_NE(pad, nullptr);

  for (const char* t : {"-a", "-b", "-c"}) {
    h.AnswerInput(t);
    ASSERT_TRUE(ClickIn(pad, "Add"));
  }
  h.CancelInput();
  ASSERT_TRUE(ClickIn(pad, "Add"));  // cancelled: nothing added
  EXPECT_EQ(ListRows(pad), (Strings{"-a", "-b", "-c"}));

  ASSERT_TRUE(SetListCursor(pad, 1));
  h.AnswerInput("-B");
  ASSERT_TRUE(ClickIn(pad, "Edit"));
  EXPECT_EQ(h.Dialogs().back().title, "Geany");
  EXPECT_EQ(h.Dialogs().back().default_text, "-b");
  EXPECT_EQ(ListRows(pad), (Strings{"-a", "-c", "-B"}));  // an edited row moves to the end

  ASSERT_TRUE(SetListCursor(pad, 0));
  ASSERT_TRUE(ClickIn(pad, "Up"));
  ASSERT_TRUE(SetListCursor(pad, 2));
  ASSERT_TRUE(ClickIn(pad, "Down"));
  EXPECT_EQ(ListRows(pad), (Strings{"-a", "-c", "-B"}));
  ASSERT_TRUE(ClickIn(pad, "Up"));  // the cursor row "-B" moves up
  EXPECT_EQ(ListRows(pad), (Strings{"-a", "-B", "-c"}));
  ASSERT_TRUE(SetListCursor(pad, 0));
  ASSERT_TRUE(ClickIn(pad, "Down"));
  EXPECT_EQ(ListRows(pad), (Strings{"-B", "-a", "-c"}));
  ASSERT_TRUE(SetListCursor(pad, 1));
  ASSERT_TRUE(ClickIn(pad, "Remove"));
  EXPECT_EQ(ListRows(pad), (Strings{"-B", "-c"}));

  // The Files pad takes several files from one chooser, and a.c twice.
  GtkWidget* files = Pad("Files", "Files");
  for (const std::string& f : {a, b, a}) {
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, f);
    ASSERT_TRUE(ClickIn(files, "Add"));
  }
  EXPECT_EQ(ListRows(files), (Strings{a, b, a}));

  ASSERT_TRUE(ClickIn(OptionsWindow(), "Cancel"));
  EXPECT_FALSE(gtk_widget_get_visible(OptionsWindow()));
  EXPECT_EQ(ProjectList("AsemblerOptions#"), Strings{""});
  EXPECT_EQ(ListRows(pad), Strings{});
  EXPECT_EQ(ListRows(files), Strings{});

  // The same edits again, committed with OK.
  for (const char* t : {"-B", "-c"}) {
    h.AnswerInput(t);
    ASSERT_TRUE(ClickIn(pad, "Add"));
  }
  for (const std::string& f : {a, b, a}) {
    h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, f);
    ASSERT_TRUE(ClickIn(files, "Add"));
  }
  ASSERT_TRUE(ClickIn(OptionsWindow(), "OK"));
  EXPECT_EQ(ProjectList("AsemblerOptions#"), (Strings{"-B", "-c"}));
  EXPECT_EQ(ProjectList("Files#"), (Strings{b, a}));
  std::string text = ReadText(proj);
  EXPECT_NE(text.find("AsemblerOptions#-B,-c;"), std::string::npos) << text;
  EXPECT_EQ(StoredFiles(text), (Strings{"b.c", "a.c"})) << text;
  std::vector<Row> rows = TreeRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].name, "b.c");
  EXPECT_EQ(rows[1].number, 1u);
  EXPECT_EQ(rows[2].name, "a.c");
  EXPECT_EQ(rows[2].number, 2u);
  EXPECT_TRUE(Errors().empty());
}

// The options window stays above the main window (transient for it). The
// Files pad's chooser starts in the project's folder, not in its list of
// recently used files (where its location entry has no folder to complete
// names in, so that GTK complains on every key), and takes a path typed
// into its location entry without a complaint from GTK.
TEST_F(ProjectsTest, OptionsWindowAboveMainWindowAndFileChooserInProjectsFolder) {
  ASSERT_TRUE(g_mkdir_with_parents(dir.file("proj/src").c_str(), 0700) == 0);
  const std::string proj = dir.file("proj/demo.proj"), typed = dir.file("proj/src/b.c");
  ASSERT_TRUE(WriteText(typed, "int b;\n"));
  ASSERT_TRUE(WriteProject(proj, {}));
  StartPlugin(ConfigText({proj}));
  if (IsSkipped()) return;
  ASSERT_TRUE(ProjectMenu("Properties"));
  GtkWidget* options = OptionsWindow();
  ASSERT_TRUE(options && gtk_widget_get_visible(options));
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(options))),
            zqhost::Data()->main_widgets->window);

  zqhost::GtkComplaints complaints;
  std::string startFolder;
  bool accepted = false;
  h.OnNextGtkDialog([&](GtkDialog* d) { accepted = h.AcceptTypedPath(d, typed, &startFolder); });
  GtkWidget* files = Pad("Files", "Files");
  ASSERT_TRUE(ClickIn(files, "Add"));
  EXPECT_EQ(h.ExpiredGtkDialogAnswers(), 0);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(startFolder, dir.file("proj"));
  EXPECT_EQ(ListRows(files), Strings{typed});
  h.Pump(100);
  EXPECT_EQ(complaints.Texts(), Strings{});
  ASSERT_TRUE(ClickIn(options, "Cancel"));
}

TEST_F(ProjectsTest, NewOpenSaveAsAndCloseOfSeveralProjects) {
  StartPlugin(ConfigText({}));
  if (IsSkipped()) return;
  const std::string unnamed = "Add new project here";
  EXPECT_EQ(CurrentProject(), unnamed);
  // Only the unnamed project: the project-dependent items are off. (Each
  // pop-up is opened on a row, as clicking focuses the tree, and focus
  // puts a missing cursor on the first row.)
  ASSERT_TRUE(CursorOn(unnamed, 0));
  GtkWidget* menu = PopUp();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(MenuItem(menu, "Save As")));
  EXPECT_TRUE(gtk_widget_is_sensitive(MenuItem(menu, "New")));
  gtk_menu_popdown(GTK_MENU(menu));

  std::string p1 = dir.file("one.proj"), p2 = dir.file("two.proj"), p3 = dir.file("three.proj");
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, p1);
  ASSERT_TRUE(CursorOn(unnamed, 0));
  ASSERT_TRUE(PopUpActivate("New"));
  EXPECT_EQ(CurrentProject(), p1);
  EXPECT_EQ(ProjectList("ProjectPath#"), Strings{dir.path() + "/"});
  EXPECT_NE(ReadText(p1).find("ZQ-Project;"), std::string::npos);
  std::vector<Row> rows = TreeRows();
  ASSERT_EQ(rows.size(), 1u);  // the unnamed project was closed
  EXPECT_EQ(rows[0].name, "one.proj");

  // The same through the host's Project menu.
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, p2);
  ASSERT_TRUE(ProjectMenu("New"));
  EXPECT_EQ(CurrentProject(), p2);
  rows = TreeRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, p1);
  EXPECT_EQ(rows[1].path, p2);
  EXPECT_EQ(rows[1].number, 1u);

  // Save As: the current project takes the new file; a cancelled chooser changes nothing.
  h.RespondNextGtkDialog(GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(CursorOn(p2, 0));
  ASSERT_TRUE(PopUpActivate("Save As"));
  EXPECT_EQ(CurrentProject(), p2);
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, p3);
  ASSERT_TRUE(CursorOn(p2, 0));
  ASSERT_TRUE(PopUpActivate("Save As"));
  EXPECT_EQ(CurrentProject(), p3);
  EXPECT_EQ(TreeRows()[1].name, "three.proj");

  // The cursor chooses the current project.
  ASSERT_TRUE(CursorOn(p1, 0));
  EXPECT_EQ(CurrentProject(), p1);

  // Open: a file that is no project shows the reader's message and opens nothing.
  std::string junk = dir.file("junk.txt");
  ASSERT_TRUE(WriteText(junk, "hello;\n\n"));
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, junk);
  ASSERT_TRUE(CursorOn(p1, 0));
  ASSERT_TRUE(PopUpActivate("Open"));
  ASSERT_EQ(Errors(), Strings{"This is not an ZQ-Project`s file."});
  EXPECT_EQ(TreeRows().size(), 2u);
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, p2);
  ASSERT_TRUE(ProjectMenu("Open"));
  rows = TreeRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].path, p2);
  EXPECT_EQ(CurrentProject(), p2);

  // Close: the first remaining project becomes current; the last close leaves the unnamed one.
  ASSERT_TRUE(CursorOn(p3, 0));
  ASSERT_TRUE(PopUpActivate("Close"));
  EXPECT_EQ(CurrentProject(), p1);
  ASSERT_EQ(TreeRows().size(), 2u);
  ASSERT_TRUE(CursorOn(p1, 0));
  ASSERT_TRUE(PopUpActivate("Close"));
  EXPECT_EQ(CurrentProject(), p2);
  ASSERT_TRUE(CursorOn(p2, 0));
  ASSERT_TRUE(PopUpActivate("Close"));
  rows = TreeRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, unnamed);
  EXPECT_EQ(CurrentProject(), unnamed);
  ASSERT_TRUE(CursorOn(unnamed, 0));
  menu = PopUp();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(MenuItem(menu, "Close")));
  gtk_menu_popdown(GTK_MENU(menu));
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(ProjectsTest, AddingOpeningAndRemovingFiles) {
  std::string a = dir.file("a.c"), b = dir.file("src/b.c"), proj = dir.file("p.proj");
  g_mkdir_with_parents(dir.file("src").c_str(), 0700);
  ASSERT_TRUE(WriteText(a, "int a;\n") && WriteText(b, "int b;\n"));
  ASSERT_TRUE(WriteProject(proj, {}));
  StartPlugin(ConfigText({proj}), {a, b});
  if (IsSkipped()) return;

  ASSERT_TRUE(CursorOn(proj, 0));
  ASSERT_TRUE(PopUpActivate("Add all opened files"));
  EXPECT_EQ(ProjectList("Files#"), (Strings{a, b}));
  // The current document (a.c) again: it moves to the end, and the file is saved.
  h.Open(a);
  ASSERT_TRUE(CursorOn(proj, 0));
  ASSERT_TRUE(PopUpActivate("Add current file"));
  EXPECT_EQ(ProjectList("Files#"), (Strings{b, a}));
  EXPECT_EQ(StoredFiles(ReadText(proj)), (Strings{"src/b.c", "a.c"}));
  std::vector<Row> rows = TreeRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].name, "b.c");
  EXPECT_EQ(rows[1].depth, 1);
  EXPECT_EQ(rows[1].project, proj);

  // Sorted by name and back to linking order.
  ASSERT_TRUE(PopUpActivate("Sort by", "\tName"));
  EXPECT_EQ(TreeRows()[1].name, "a.c");
  GtkWidget* menu = PopUp();
  ASSERT_NE(MenuItem(menu, "Sort by"), nullptr);
  gtk_menu_popdown(GTK_MENU(menu));
  ASSERT_TRUE(PopUpActivate("Sort by", "\tLinking order"));
  EXPECT_EQ(TreeRows()[1].name, "b.c");

  // A file row: the file menu; a double click opens the file.
  ASSERT_TRUE(CursorOn(b, 1));
  menu = PopUp();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(MenuItem(menu, "Remove"), nullptr);
  EXPECT_NE(MenuItem(menu, "Make file"), nullptr);
  EXPECT_EQ(MenuItem(menu, "New"), nullptr);
  gtk_menu_popdown(GTK_MENU(menu));
  Screenshot("file-tree");
  GeanyDocument* doc = h.Current();
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(doc->file_name, a.c_str());
  DoubleClickCursorRow();
  doc = h.Current();
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(doc->file_name, b.c_str());

  ASSERT_TRUE(CursorOn(b, 1));
  ASSERT_TRUE(PopUpActivate("Remove"));
  EXPECT_EQ(ProjectList("Files#"), Strings{a});
  EXPECT_EQ(StoredFiles(ReadText(proj)), Strings{"a.c"});
  EXPECT_EQ(TreeRows().size(), 2u);
  EXPECT_TRUE(Errors().empty());
}

// A tree row whose project is no longer open is reported, not acted on.
TEST_F(ProjectsTest, RowOfAProjectThatIsNotOpenIsUnrecognised) {
  std::string p1 = dir.file("one.proj"), p2 = dir.file("two.proj");
  ASSERT_TRUE(WriteProject(p1, {}) && WriteProject(p2, {}));
  StartPlugin(ConfigText({p1, p2}));
  if (IsSkipped()) return;
  ASSERT_TRUE(MakeCurrent(p2));
  auto deInit = Sym<void (*)()>("ProjDeInit");
  ASSERT_NE(deInit, nullptr);
  deInit();  // closed behind the tree's back: its row stays until the next redraw
  ASSERT_TRUE(CursorOn(p2, 0));
  EXPECT_EQ(Errors(), Strings{"Unrecordnized file " + p2});
  EXPECT_EQ(CurrentProject(), p1);
}

// A project file that cannot be written: the user is told, the edits stay in
// the open project and the old file is left as it was.
TEST_F(ProjectsTest, FailedSavesAreReportedAndKeepTheOldFile) {
  // The file name leaves no room for the temporary file beside it.
  long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  if (nameMax <= 0 || nameMax > 1000) nameMax = 255;
  std::string proj = dir.file(std::string(size_t(nameMax) - 8, 'p') + ".proj");
  std::string a = dir.file("a.c");
  ASSERT_TRUE(WriteText(a, "int a;\n"));
  ASSERT_TRUE(WriteProject(proj, {}));
  const std::string before = ReadText(proj);
  ASSERT_FALSE(before.empty());
  StartPlugin(ConfigText({proj}), {a});
  if (IsSkipped()) return;
  ASSERT_TRUE(CursorOn(proj, 0));

  ASSERT_TRUE(PopUpActivate("Add current file"));
  EXPECT_EQ(Errors(), Strings{"Can`t save project to file."});
  EXPECT_EQ(ProjectList("Files#"), Strings{a});
  EXPECT_EQ(ReadText(proj), before);

  ASSERT_NE(ShowOptions(), nullptr);
  h.AnswerInput("-x");
  ASSERT_TRUE(ClickIn(Pad("Advanced", "Linker"), "Add"));
  ASSERT_TRUE(ClickIn(OptionsWindow(), "OK"));
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_EQ(ProjectList("LinkerOptions#"), Strings{"-x"});
  EXPECT_EQ(ReadText(proj), before);

  ASSERT_TRUE(CursorOn(a, 1));
  ASSERT_TRUE(PopUpActivate("Remove"));
  EXPECT_EQ(Errors().size(), 3u);
  EXPECT_EQ(ReadText(proj), before);

  // Save As under another name that leaves no room either.
  ASSERT_TRUE(CursorOn(proj, 0));
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, dir.file(std::string(size_t(nameMax) - 8, 'q') + ".proj"));
  ASSERT_TRUE(PopUpActivate("Save As"));
  EXPECT_EQ(Errors().size(), 4u);
  EXPECT_EQ(ReadText(proj), before);
}

}  // namespace
}  // namespace zqsettings

namespace zqsettings {
namespace {

// A file chosen with the Files pad, with blanks, quotes and "$" in its path,
// reaches "_Make file" of the tree's file menu as one quoted shell word.
TEST_F(ProjectsTest, ChosenFileReachesMakeFileQuoted) {
  const std::string folder = dir.file("q 'x' $y");
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string proj = folder + "/p.proj", src = folder + "/a b'c.c";
  ASSERT_TRUE(WriteProject(proj, {}));
  ASSERT_TRUE(WriteText(src, "int a;\n"));
  StartPlugin(ConfigText({proj}), {src});
  if (IsSkipped()) return;
  ASSERT_TRUE(CursorOn(proj, 0));
  ASSERT_NE(ShowOptions(), nullptr);
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, src);
  ASSERT_TRUE(ClickIn(Pad("Files", "Files"), "Add"));
  ASSERT_TRUE(ClickIn(OptionsWindow(), "OK"));
  ASSERT_EQ(ProjectList("Files#"), Strings{src});

  ASSERT_TRUE(CursorOn(src, 1));
  ASSERT_TRUE(PopUpActivate("Make file"));
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string head = "make -f " + quote(folder + "/makefile") + " '";
  std::string console;
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        console = h.PageText("Console");
        return console.find('\n') != std::string::npos && console.rfind(head, 0) == 0;
      },
      20000))
      << console;
  const std::string first = console.substr(0, console.find('\n'));
  EXPECT_EQ(first, "make -f " + quote(folder + "/makefile") + " " + quote(folder + "/a b'c.o"));
  // Let the command end before the plug-in unloads.
  h.PumpUntil([&] { return h.PageText("Console").find("\n\n", first.size()) != std::string::npos; }, 20000);
}

}  // namespace
}  // namespace zqsettings
