// Build and upload actions on a generated makefile with real make and
// stand-in tools that log their arguments: paths with blanks, quotes and
// "$" reach the tools unchanged.
#include <algorithm>
#include <sstream>

#include "tests/plugin/support/ShellFixture.h"

namespace {

using zqshell::ProjectSpec;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class BuildTest : public zqshell::ShellTest {
protected:
    GtkWidget* Button(const char* label) { return zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label); }
    std::vector<std::string> ErrorBoxes() {
        std::vector<std::string> texts;
        for (const zqhost::DialogRequest& d : h.Dialogs())
            if (d.kind == zqhost::DialogKind::MessageBox && d.type == GTK_MESSAGE_ERROR) texts.push_back(d.text);
        return texts;
    }
};

TEST_F(BuildTest, MakeRunsCleanAndBuildWithExactPaths) {
    const std::string folder = Path("my proj 'q' \"d\" $HOME");
    const std::string tools = Path("tool box");
    WriteStandInTools(tools);
    WriteFile(folder + "/main.c", "int main(void) { return 0; }\n");
    WriteFile(folder + "/start.s", "  nop\n");
    WriteFile(folder + "/main.o", "stale");
    const std::string proj =
        MakeProject(ProjectSpec{folder + "/demo.proj", {folder + "/main.c", folder + "/start.s"}, true, "TRUE", "", ""});
    WriteConfig({proj}, [&](s_ConfigFileInformation& s) {
        s.BinaryUtilitiesPath = tools;
        s.AutoRewriteMakefile = true;
    });
    ASSERT_TRUE(StartPlugin({folder + "/main.c"}));
    GeanyDocument* doc = h.Current();
    ASSERT_NE(doc, nullptr);
    zqhost::SetDocumentText(doc, "int main(void) { return 1; }\n");  // unsaved change

    ASSERT_TRUE(h.PressKey("ZQ_DBG", 0));  // Make
    const std::vector<std::string> log = h.StatusLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Makefile is generated"), log.end());
    const std::string makefile = folder + "/makefile";
    const std::string quoted = "'" + Path("my proj '\\''q'\\'' \"d\" $HOME") + "/makefile'";
    ASSERT_TRUE(h.PumpUntil([&] { return Console().rfind("make -f " + quoted + "\n", 0) == 0; }, 30000)) << Console();
    ASSERT_TRUE(WaitCommandEnd()) << Console();
    EXPECT_NE(Console().find("\nFinished successfully\n\n"), std::string::npos) << Console();
    EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{});

    // The document was saved before the build; clean removed the stale object.
    EXPECT_EQ(ReadFile(folder + "/main.c"), "int main(void) { return 1; }\n");
    EXPECT_EQ(ReadFile(folder + "/main.o"), "");
    // One call per tool; the linker last.
    const std::vector<std::string> calls = Lines(ReadFile(tools + "/calls.log"));
    ASSERT_EQ(calls.size(), 3u) << ReadFile(tools + "/calls.log");
    auto call = [&](const std::string& tool) {
        for (const std::string& c : calls)
            if (c.rfind(tool + " ", 0) == 0) return c;
        return std::string();
    };
    const std::string as = call("zq-as"), cc = call("zq-lcc-k2"), ld = call("zq-ld");
    EXPECT_EQ(as.rfind("zq-as [" + folder + "/start.s] ", 0), 0u) << as;
    EXPECT_NE(as.find(" [--output=" + folder + "/start.o]"), std::string::npos) << as;
    EXPECT_NE(cc.find(" [-c] [" + folder + "/main.c] "), std::string::npos) << cc;
    EXPECT_NE(cc.find(" [-o] [" + folder + "/main.o]"), std::string::npos) << cc;
    EXPECT_EQ(calls[2], ld);
    EXPECT_NE(ld.find(" [" + folder + "/main.o] [" + folder + "/start.o] "), std::string::npos) << ld;
    EXPECT_NE(ld.find(" [--output=" + folder + "/demo.imagebin]"), std::string::npos) << ld;
}

TEST_F(BuildTest, MakefileThatCannotBeWrittenIsReported) {
    WriteFile(Path("p/50%.c"), "int a;\n");
    const std::string proj = MakeProject(ProjectSpec{Path("p/demo.proj"), {Path("p/50%.c")}, true, "TRUE", "", ""});
    // The full interface: the simple one hides "Generate makefile".
    WriteConfig({proj}, [](s_ConfigFileInformation& s) { s.HideAdvancedDebugging = false; });
    ASSERT_TRUE(StartPlugin({Path("p/50%.c")}));
    ASSERT_TRUE(h.Click(Button("Generate makefile")));
    // The project's reason follows the message.
    const std::vector<std::string> boxes = ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Can`t generate make file.\nCannot write makefile. ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("50%.o"), std::string::npos) << boxes[0];
    EXPECT_NE(h.Status(), "Makefile is generated");
}

struct UploadCase {
    const char* name;
    const char* isDefault;
    const char* uploadType;
    bool globalProm;
    bool prom;
};

class UploadTest : public BuildTest, public ::testing::WithParamInterface<UploadCase> {};

// The Upload binding runs even while the Upload button is insensitive (no
// document is open here).
TEST_P(UploadTest, LoaderGetsPromChoiceAndImage) {
    const UploadCase& c = GetParam();
    const std::string global = Path("global tools"), own = Path("own tools");
    WriteStandInTools(global);
    WriteStandInTools(own);
    const std::string folder = Path("up 'x' $y");
    const std::string proj =
        MakeProject(ProjectSpec{folder + "/demo.v2.proj", {}, true, c.isDefault, own, c.uploadType});
    WriteConfig({proj}, [&](s_ConfigFileInformation& s) {
        s.BinaryUtilitiesPath = global + "/";
        s.UploadToPROM = c.globalProm;
    });
    ASSERT_TRUE(StartPlugin());
    EXPECT_FALSE(gtk_widget_get_sensitive(Button("Upload")));
    ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));
    ASSERT_TRUE(WaitCommandEnd()) << Console();
    const std::string tools = std::string(c.isDefault) == "TRUE" ? global : own;
    const std::string want =
        std::string("zq-ploader") + (c.prom ? " [--prom]" : "") + " [" + folder + "/demo.v2.imagebin]";
    EXPECT_EQ(Lines(ReadFile(tools + "/calls.log")), std::vector<std::string>{want});
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadTest,
                         ::testing::Values(UploadCase{"OwnToolsProm", "FALSE", "PROM", false, true},
                                           UploadCase{"OwnToolsInnerMem", "FALSE", "InnerMem", true, false},
                                           UploadCase{"GlobalProm", "TRUE", "InnerMem", true, true},
                                           UploadCase{"GlobalInnerMem", "TRUE", "PROM", false, false}),
                         [](const ::testing::TestParamInfo<UploadCase>& i) { return std::string(i.param.name); });

}  // namespace
