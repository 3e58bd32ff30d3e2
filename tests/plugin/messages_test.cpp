// What the user is told in the IDE: a configuration file that could not be
// read (kept aside, settings reset) and why a makefile could not be made.
#include "tests/plugin/support/SettingsSupport.h"

namespace zqsettings {
namespace {

using Strings = std::vector<std::string>;

class MessagesTest : public PluginTest {
 protected:
  Strings Warnings() const {
    Strings out;
    for (const auto& d : h.Dialogs())
      if (d.kind == zqhost::DialogKind::MessageBox && d.type == GTK_MESSAGE_WARNING) out.push_back(d.text);
    return out;
  }
};

TEST_F(MessagesTest, UnreadableConfigurationFileIsKeptAsideAndReportedOnce) {
  const std::string proj = dir.file("p/demo.proj");
  g_mkdir_with_parents(dir.file("p").c_str(), 0700);
  ASSERT_TRUE(WriteProject(proj, {}));
  const std::string newer = "Geany zq-dbg plugin v1.5\nzq-as\n/opt/tools/\n@Projects@\n" + proj + "\n@END@";
  StartPlugin(newer);
  if (IsSkipped()) return;
  const std::string conf = ConfigPath();
  const Strings told = {
      "The settings of ZQ-DBG were reset to their defaults, because its configuration file " + conf +
      " could not be read. The old file is kept as " + conf + ".bak."};
  EXPECT_EQ(Warnings(), told);
  EXPECT_EQ(CurrentProject(), "Add new project here");
  EXPECT_EQ(ReadText(conf + ".bak"), newer);

  // Shutdown writes the default settings; the backup keeps the old bytes.
  const std::string written = UnloadAndReadConfig();
  EXPECT_EQ(written.rfind("Geany zq-dbg plugin v1.4.2\nzq-as\n \n", 0), 0u) << written;
  EXPECT_EQ(ReadText(conf + ".bak"), newer);
  EXPECT_EQ(Warnings(), told);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(MessagesTest, ReadableConfigurationFileIsNotReported) {
  StartPlugin(ConfigText({}));
  if (IsSkipped()) return;
  EXPECT_EQ(Warnings(), Strings{});
  UnloadAndReadConfig();
  EXPECT_FALSE(g_file_test((ConfigPath() + ".bak").c_str(), G_FILE_TEST_EXISTS));
}

// A project folder whose name holds a line break: the message names the reason.
TEST_F(MessagesTest, GenerateMakefileTellsWhyItFailed) {
  const std::string folder = dir.file("two\nlines");
  const std::string proj = folder + "/demo.proj";
  g_mkdir_with_parents(folder.c_str(), 0700);
  ASSERT_TRUE(WriteProject(proj, {}));
  StartPlugin(ConfigText({}));
  if (IsSkipped()) return;
  h.RespondNextGtkDialog(GTK_RESPONSE_ACCEPT, proj);
  ASSERT_TRUE(ProjectMenu("Open"));
  ASSERT_EQ(CurrentProject(), proj);
  ASSERT_TRUE(CursorOn(proj, 0));
  ASSERT_TRUE(PopUpActivate("Generate make file"));
  const Strings errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Can`t generate make file.\nCannot write makefile. ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("\"" + folder + "/demo\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("line break"), std::string::npos) << errors[0];
  EXPECT_FALSE(g_file_test((folder + "/makefile").c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace zqsettings
