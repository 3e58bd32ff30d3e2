// The main of every test program: the tests run in a home of their own.
//
// Before anything reads the environment, HOME and the XDG folders (config,
// data, cache, state, runtime) are pointed into a fresh folder under $TMPDIR
// (or /tmp), which is removed when the tests end. GTK, GLib and the
// project's own code then read and write there: nothing a test does depends
// on the home of the person running it (a file chooser's saved settings, a
// configuration file) or changes it. GLib reads these variables once, at its
// first use, so they are set here and never changed by a test. The UART
// bridge's port is set here too (ZQ_UART_PORT, below).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class OwnHome {
 public:
  OwnHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zq-home-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      std::perror(("cannot create a home for the tests: " + pattern).c_str());
      return;
    }
    root_ = buf.data();
    const std::string home = root_ + "/home";
    const struct {
      const char* variable;
      std::string folder;
      bool make = true;
    } folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        // The data folder is named but not made, as in a fresh home: the
        // host must make what it hands GTK.
        {"XDG_DATA_HOME", home + "/.local/share", false},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_RUNTIME_DIR", root_ + "/runtime"},
        // GTK 2's file chooser leaks the folder's name when it has to make
        // its settings folder itself; a home in use has the folder.
        {nullptr, home + "/.config/gtk-2.0"},
    };
    for (const auto& f : folders) {
      std::error_code ec;
      if (f.make) std::filesystem::create_directories(f.folder, ec);
      // Only the owner may use a home or a runtime folder.
      if (ec || (f.make && ::chmod(f.folder.c_str(), 0700) != 0) ||
          (f.variable && ::setenv(f.variable, f.folder.c_str(), 1) != 0)) {
        std::fprintf(stderr, "cannot prepare the tests' home: %s\n", f.folder.c_str());
        Remove();
        return;
      }
    }
  }
  ~OwnHome() { Remove(); }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

  bool Ready() const { return !root_.empty(); }

 private:
  void Remove() {
    if (root_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    root_.clear();
  }
  std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
  OwnHome home;
  // Never run against the real home.
  if (!home.Ready()) return 1;
  // Debugging sessions started here, through the debugger directly or
  // through the built plug-in, open their UART bridge on a port the system
  // picks: the default port belongs to the user's own session, and test
  // programs run side by side. Always set, whatever the caller's value.
  if (::setenv("ZQ_UART_PORT", "0", 1) != 0) {
    std::perror("cannot set ZQ_UART_PORT for the tests");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
