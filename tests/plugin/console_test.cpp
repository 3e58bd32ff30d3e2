// The command runner and the console: a command started by the Upload key
// binding runs a test script as the loader program; its output, end texts,
// keyword colours, compiler-message clicks and the entry line are checked in
// the console of the loaded plug-in.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "tests/plugin/support/ShellFixture.h"

namespace {

using zqshell::ProjectSetup;

class ConsoleTest : public zqshell::ShellTest {
 protected:
  // A project whose loader program is a script with the given body, in the
  // tool folder tools (global settings, written without a trailing "/").
  void StartWithLoader(const std::string& body, const std::string& tools = "tools",
                       const std::vector<std::string>& files = {}) {
    toolDir = Path(tools);
    WriteScript(toolDir + "/zq-ploader", "#!/bin/sh\n" + body);
    project = MakeProject(ProjectSetup{Path("proj/demo.proj"), {}, true, "TRUE", "", ""});
    WriteConfig({project}, [&](s_ConfigFileInformation& s) { s.BinaryUtilitiesPath = toolDir; });
    ASSERT_TRUE(StartPlugin(files));
    commandLine = "'" + toolDir + "/zq-ploader' '" + Path("proj/demo.imagebin") + "'";
  }
  // Runs the upload through its key binding and waits for the end text.
  void Upload() {
    ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));
    ASSERT_TRUE(WaitCommandEnd()) << Console();
  }
  std::string toolDir, project, commandLine;
};

TEST_F(ConsoleTest, QuietCommandShowsLineAndSuccess) {
  StartWithLoader("exit 0\n");
  Upload();
  EXPECT_EQ(Console(), commandLine + "\n\nFinished successfully\n\n");
}

TEST_F(ConsoleTest, FailingCommandEndsWithErrors) {
  StartWithLoader("echo partial\nexit 2\n");
  Upload();
  EXPECT_EQ(Console(), commandLine + "\npartial\n\nErrors occurred\n\n");
}

// Output over many 1024-byte reads, with characters of several bytes that
// reads cut in two, arrives complete and in order; bytes that are not UTF-8
// are shown as replacement characters instead of breaking the console.
TEST_F(ConsoleTest, LongOutputArrivesCompleteAndInOrder) {
  StartWithLoader(
      "i=0\nwhile [ $i -lt 4000 ]; do printf 'line %d \\303\\274\\342\\202\\254\\n' $i; i=$((i+1)); done\n"
      "printf 'bad \\377 byte\\n'\n");
  Upload();
  std::ostringstream want;
  want << commandLine << "\n";
  for (int i = 0; i < 4000; ++i) want << "line " << i << " \xC3\xBC\xE2\x82\xAC\n";
  want << "bad \xEF\xBF\xBD byte\n\nFinished successfully\n\n";
  EXPECT_TRUE(Console() == want.str())
      << "console holds " << Console().size() << " bytes, expected " << want.str().size();
}

// The command reads end of input at once (standard input is /dev/null) and
// sees only its standard streams, not the descriptors the host holds open.
TEST_F(ConsoleTest, ChildGetsNullInputAndNoInheritedDescriptors) {
  const std::string held = Path("held.txt");
  WriteFile(held, "x");
  const int fd = open(held.c_str(), O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 3);
  // The listing runs without redirection or pipe, while the script's
  // shell holds only what it inherited and its own script.
  StartWithLoader("read answer; echo \"read $?\"\nreadlink /proc/$$/fd/0\nls -l /proc/$$/fd/\n");
  Upload();
  close(fd);
  const std::string console = Console();
  EXPECT_EQ(console.rfind(commandLine + "\nread 1\n/dev/null\n", 0), 0u) << console;
  EXPECT_EQ(console.find("held.txt"), std::string::npos) << console;
  std::istringstream listing(console);
  std::string line;
  int entries = 0;
  while (std::getline(listing, line)) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    ++entries;
    const size_t space = line.rfind(' ', arrow - 1);
    const int number = std::stoi(line.substr(space + 1, arrow - space - 1));
    const std::string target = line.substr(arrow + 4);
    if (number > 2) {
      EXPECT_EQ(target, toolDir + "/zq-ploader") << "descriptor " << number << " inherited";
    }
  }
  EXPECT_GE(entries, 3) << console;
}

// Lines holding a keyword are red from their start to the next line; the
// command line (the console's first line) never is. Keywords split across
// reads and lines completed by later output are found all the same.
TEST_F(ConsoleTest, KeywordLinesAreRed) {
  StartWithLoader(
      "echo 'all fine'\n"                                     // 1
      "echo 'a warning: x'\n"                                 // 2
      "echo 'WARNING is not one'\n"                           // 3
      "echo 'WARNUNG'\n"                                      // 4
      "echo 'Assert failed'\n"                                // 5
      "echo 'plain'\n"                                        // 6
      "printf 'split err'; sleep 0.3; printf 'or here\\n'\n"  // 7
      "printf 'ASSERT'; sleep 0.3; printf ' then more\\n'\n"  // 8
      "echo 'x ERROR y'\n"                                    // 9
      "echo 'last'\n",                                        // 10
      "error tools");
  Upload();
  const std::vector<bool> want = {false, false, true, false, true, true, false, true, true, true, false};
  for (size_t line = 0; line < want.size(); ++line)
    EXPECT_EQ(LineTagged(int(line)), want[line]) << "line " << line;
}

TEST_F(ConsoleTest, CompilerMessageOpensAndMarksLine) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string main = Path("src/main.c"), other = Path("src/other.c");
  WriteFile(main, text);
  WriteFile(other, text);
  StartWithLoader("echo '" + main + ":12: error: bad'\n" +        //
                      "echo '" + other + ":3:7: warning: w'\n" +  //
                      "echo 'no colon here'\n"
                      "echo '/no/colon/either'\n"
                      "echo 'relative.c:4: error'\n",
                  "tools", {main});
  GeanyDocument* doc = h.Current();
  ASSERT_NE(doc, nullptr);
  ScintillaObject* sci = doc->editor->sci;
  // A bookmark (a breakpoint) on the message's line must survive the mark.
  zqhost::Functions()->p_sci->sci_set_marker_at_line(sci, 11, 1);
  Upload();
  const int docs = zqhost::OpenDocumentCount();

  // The first click only moves the console's cursor; the second opens.
  ClickConsoleLine(1);
  EXPECT_EQ(h.Markers(doc, 11), 1u << 1);
  ClickConsoleLine(1);
  EXPECT_EQ(h.Markers(doc, 11), (1u << 1) | (1u << 14));
  EXPECT_EQ(zqhost::Functions()->p_sci->sci_get_current_line(sci), 11);
  zqhost::MarkerStyle st = zqhost::GetMarkerStyle(sci, 14);
  EXPECT_EQ(st.symbol, SC_MARK_BACKGROUND);
  EXPECT_EQ(st.back, 0xF0u);
  EXPECT_EQ(st.fore, 0xFF00u);
  EXPECT_EQ(st.alpha, 55);

  // A message of a file that is not open opens it; the first mark goes,
  // the bookmark stays.
  ClickConsoleLine(2);
  ClickConsoleLine(2);
  EXPECT_EQ(h.Markers(doc, 11), 1u << 1);
  GeanyDocument* second = h.Current();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, doc);
  EXPECT_STREQ(second->file_name, other.c_str());
  EXPECT_EQ(h.Markers(second, 2), 1u << 14);
  EXPECT_EQ(zqhost::OpenDocumentCount(), docs + 1);

  // Lines that are no messages do nothing.
  for (int line : {3, 4, 5}) {
    ClickConsoleLine(line);
    ClickConsoleLine(line);
  }
  EXPECT_EQ(zqhost::OpenDocumentCount(), docs + 1);
  EXPECT_EQ(h.Markers(second, 2), 1u << 14);
}

TEST_F(ConsoleTest, EntryLineWithoutSessionIsDropped) {
  StartWithLoader("exit 0\n");
  Upload();
  const std::string before = Console();
  GtkWidget* entry = h.Find("zq_console_entry");
  ASSERT_NE(entry, nullptr);
  EnterConsoleLine("info break");
  h.Pump(20);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
  EXPECT_EQ(Console(), before);
}

}  // namespace
