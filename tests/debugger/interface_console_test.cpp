// The console on an interpreter without a loaded target: every command word
// answers without a target and without touching one, as a console line fed
// straight to the interpreter must never crash or hang.
#include <gtest/gtest.h>

#include "support/InterfaceFixture.h"

namespace {

TEST(BareConsole, EveryCommandAnswersWithoutATarget) {
  CoutCapture out;
  char path[16] = "none.elf";
  TInterface interface(path);
  const char* const lines[] = {"k",
                               "st",
                               "m a",
                               "h",
                               "h b",
                               "c0",
                               "c3 x",
                               "di x",
                               "s x = 1",
                               "p x",
                               "until 5",
                               "where *0x4",
                               "r",
                               "c",
                               "n",
                               "enable b all",
                               "disable di 1",
                               "d b all",
                               "d b 1",
                               "i",
                               "i di",
                               "i sym x",
                               "i add *0x10",
                               "f",
                               "f x.c",
                               "wa *0x10@3",
                               "wa *0x10:*0x18",
                               "j 5",
                               "j *0x8",
                               "b 5",
                               "b *0x8",
                               "l",
                               "l -",
                               "stat",
                               "stat e",
                               "-h",
                               "q x",
                               "",
                               "\t\n",
                               "x -h",
                               "b -h"};
  for (const char* line : lines) {
    interface.PlPutCMD(line);
    EXPECT_TRUE(interface.CommandDone) << line;
    EXPECT_FALSE(interface.QuitRequested) << line;
  }
  out.Take();
  // Without a target nothing bounds the data memory: a watch is set as a
  // breakpoint is.
  interface.PlPutCMD("wa *0x20");
  EXPECT_EQ(out.Take(), "Set watch at *0x20\n");
  interface.PlPutCMD("d b 99");
  EXPECT_EQ(out.Take(), "Can`t find 99\n");
  interface.PlPutCMD("q");
  EXPECT_TRUE(interface.QuitRequested);
  EXPECT_EQ(out.Take(), "");
}

}  // namespace
