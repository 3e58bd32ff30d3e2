// The one shell quoting of the project code and the build actions: the exact
// word for tricky texts, and the shell reading each word back as the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "project/Project.h"

namespace {

// What the shell makes of a word: printf's output for it, through popen.
std::string ShellReads(const std::string& word) {
  const std::string command = "printf '%s' " + word;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) return "<shell failed>";
  return out;
}

TEST(ShellQuote, QuotesEveryTextAsOneWordTheShellReadsBack) {
  struct Case {
    std::string text, word;
  };
  const Case cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"my project/main.s", "'my project/main.s'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"$HOME and $$", "'$HOME and $$'"},
      {"`id` $(id)", "'`id` $(id)'"},
      {"back\\slash\\", "'back\\slash\\'"},
      {"line\nbreak", "'line\nbreak'"},
      {"tab\there", "'tab\there'"},
      {"-rf", "'-rf'"},
      {"--output=x;y|z&", "'--output=x;y|z&'"},
      {"*?[a] ~ #", "'*?[a] ~ #'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShellQuote(c.text), c.word);
    EXPECT_EQ(ShellReads(ShellQuote(c.text)), c.text);
  }
}

}  // namespace
