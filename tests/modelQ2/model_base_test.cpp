// What both processor generations do alike: opening the program image and the
// model option words, checked on both models with the same cases.
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <cstdio>

#include "model/Model.h"
#include "modelQ2/ModelQ2.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

// One parameter of the suite: a printable name, the ELF machine number the test images are written
// with, and a factory that builds a fresh model through the common base class so one test body
// runs on both generations; the caller owns the returned pointer, and each test wraps it in a
// unique_ptr.
struct Generation {
  const char* name;
  uint16_t machine;
  std::function<TParrentModel*()> make;
};

// Index 0 is the first generation and index 1 the second; OptionWordsTest reads standalone[g] and
// debugger[g] with the same index, so this order must match the column order in its table.
const Generation kGenerations[] = {
    {"first", zqtest::kMachineQ1, [] { return static_cast<TParrentModel*>(new TModel()); }},
    {"second", zqtest::kMachineQ2, [] { return static_cast<TParrentModel*>(new TModelQ2()); }},
};

// gtest finds this through argument-dependent lookup because it shares Generation's namespace, and
// uses it to print the parameter in failure messages, for example "second generation", instead of
// raw bytes.
void PrintTo(const Generation& gen, std::ostream* out) { *out << gen.name << " generation"; }

// Captures std::cout while it lives.
class CoutCapture {
 public:
  // Members are initialized in declaration order, so text exists before saved is set; rdbuf swaps
  // std::cout onto text's buffer and hands back the old buffer to keep.
  CoutCapture() : saved(std::cout.rdbuf(text.rdbuf())), flags(std::cout.flags()) {}
  // Restoring both the buffer and the format flags means later output reaches the real stdout
  // again, and flags that the code under test changed, such as a number base, do not carry into
  // the next case.
  ~CoutCapture() {
    // This runs before text is destroyed, so std::cout never points at a dead buffer.
    std::cout.rdbuf(saved);
    std::cout.flags(flags);
  }
  // Returns everything written since construction; callers must read it before the capture ends.
  std::string str() const { return text.str(); }

 private:
  // Must stay declared before saved, because saved's initializer reads text's buffer.
  std::stringstream text;
  std::streambuf* saved;
  std::ios::fmtflags flags;
};

// A valid image of the generation with the given machine.
zqtest::ElfImage SoundImage(uint16_t machine) {
  // The two generations build their valid images with different helpers, q1Image for the first and
  // q2Image for the second.
  if (machine == zqtest::kMachineQ1) return zqtest::q1Image({{{0}, {0}, {0}, {0}}}, {0});
  zqtest::ElfImage image = zqtest::q2Image();
  // The second generation's image gets one load segment from loadSegment before it is returned.
  image.segments.push_back(zqtest::loadSegment(0, {0, 0, 0, 0}));
  return image;
}

// Each test gets its own temporary folder and a port string for PeripheryArgument. Both are
// fixture members, so they outlive every model a test body creates and destroys.
class ImageOpenTest : public ::testing::TestWithParam<Generation> {
 protected:
  zqtest::TempDir dir{"model-base"};
  // A NUL-terminated "0"; it is held in the fixture so whatever PeripheryArgument keeps stays
  // valid for the model's whole life.
  char port[2] = {'0', '\0'};
};

}  // namespace

// A damaged image is refused by both openings of both generations: nothing is
// kept, no periphery is started, nothing is printed and nothing crashes.
TEST_P(ImageOpenTest, DamagedImagesAreRefused) {
  const Generation& gen = GetParam();
  ASSERT_TRUE(dir.ok());
  // name labels failures; write puts that case's bytes at the given path and reports whether
  // writing succeeded.
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
  };
  // Each case fails at a different stage. The empty file and the text have no ELF identification.
  // The archive is a real libelf kind, but it is not an ELF object. The 64-bit file carries the
  // matching machine, so only its class can cause the refusal. The cut image begins as a valid
  // one.
  const Case cases[] = {
      {"empty file", [](const std::string& p) { return zqtest::writeFileBytes(p, {}); }},
      {"text, not ELF",
       [](const std::string& p) {
         return zqtest::writeFileBytes(p, {'h', 'e', 'l', 'l', 'o', '\n'});
       }},
      {"archive, wrong kind",
       [](const std::string& p) {
         return zqtest::writeFileBytes(p, {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'});
       }},
      {"64-bit ELF, no 32-bit header",
       [&](const std::string& p) { return zqtest::writeElf64(p, gen.machine); }},
      {"ELF cut inside its header",
       [&](const std::string& p) {
         // Captured gen gives the image this generation's machine, so the cut alone makes it
         // damaged.
         zqtest::ElfImage image = SoundImage(gen.machine);
         // Keeping 24 bytes leaves less than the 52-byte ELF32 header, so the fields from the
         // entry address onward are missing.
         image.truncateAt = 24;
         return zqtest::writeElf(image, p);
       }},
  };
  // Every case writes to the same path and builds a new model, so no handle or option carries over
  // from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(gen.name) + " generation, " + c.name);
    const std::string path = dir.file("damaged.elf");
    ASSERT_TRUE(c.write(path));
    // Port is set before any opening is tried, so the refusal is checked with a periphery argument
    // present.
    std::unique_ptr<TParrentModel> model(gen.make());
    model->PeripheryArgument = port;
    // Anything either opening prints is caught here and must come out empty.
    CoutCapture out;
    // Setting the path only records it; it succeeds even though the file is damaged, and the
    // refusal has to come from the openings.
    EXPECT_TRUE(model->fSetElfPath(path.c_str()));
    EXPECT_FALSE(model->fPreLoadBin());
    // The second opening is given no existing handle and must fail as well.
    EXPECT_FALSE(model->fPreLoadBinFromExistingELF(nullptr));
    // After a refusal every handle is back at its empty value, a null pointer or descriptor -1, so
    // the caller has nothing to close; compare SoundImageOpens, where the caller closes them.
    EXPECT_EQ(model->ElfHandle, nullptr);
    EXPECT_EQ(model->ElfHeader, nullptr);
    EXPECT_EQ(model->ElfProgramHeaders, nullptr);
    EXPECT_EQ(model->ElfDescriptor, -1);
    // With no header kept, the model check also reports false.
    EXPECT_FALSE(model->fCheckProcModel());
    EXPECT_EQ(out.str(), "");
  }
}

// A sound image opens in both generations and is the generation's own.
TEST_P(ImageOpenTest, SoundImageOpens) {
  const Generation& gen = GetParam();
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("sound.elf");
  std::string error;
  // The writer's error text is streamed into the assertion message, so a failed write says why.
  ASSERT_TRUE(zqtest::writeElf(SoundImage(gen.machine), path, &error)) << error;
  std::unique_ptr<TParrentModel> model(gen.make());
  model->PeripheryArgument = port;
  // Assertions stop the test here, because the lines below read the fields that a successful
  // opening fills.
  ASSERT_TRUE(model->fSetElfPath(path.c_str()));
  ASSERT_TRUE(model->fPreLoadBin());
  EXPECT_NE(model->ElfHandle, nullptr);
  ASSERT_NE(model->ElfHeader, nullptr);
  EXPECT_NE(model->ElfProgramHeaders, nullptr);
  // A descriptor of 0 or more means a file is open and must be closed at the end.
  EXPECT_GE(model->ElfDescriptor, 0);
  // The image's machine matches the generation that opened it.
  EXPECT_TRUE(model->fCheckProcModel());
  // The image belongs to whoever opened it, not to the model.
  Elf* handle = model->ElfHandle;
  // Both values are copied before the model is destroyed, because model.reset() makes model->...
  // unusable.
  const int fd = model->ElfDescriptor;
  // The model goes first to show that destroying it leaves the handle usable. elf_end then runs
  // before close, because the libelf handle may still read through the descriptor until it is
  // ended.
  model.reset();
  elf_end(handle);
  close(fd);
}

// The name generator turns each parameter into "first" or "second", giving names such as
// BothGenerations/ImageOpenTest.SoundImageOpens/first; gtest accepts only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(BothGenerations, ImageOpenTest, ::testing::ValuesIn(kGenerations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });

namespace {

// What "-h" and "--help" print outside debugger mode (word 0 is "model").
const std::string kUsage =
    "model [options] image_file.bin\n"
    "Options:\n"
    "-inst-raw\n    Binary representation of instructions.\n"
    "-inst-render\n    Rendered view instructions.\n"
    "-inst-asm\n    The textual representation of the instructions.\n"
    "-inst-strange\n    Print values of switchboard and arguments.\n"
    "-dump-addr\n    Print the address line dump.\n"
    "-dump-raw\n    Print the raw view of data.\n"
    "-dump-symbol\n    Print the symbolic view of data.\n"
    "-dump-byte\n    Print data values as .byte.\n"
    "-dump-short\n    Print data values as .shot.\n"
    "-dump-long\n    Print data values as .long.\n"
    "-dump-float\n    Print data values as .float.\n"
    "-dump-quad\n    Print data values as .quad.\n"
    "-dump-length dec_digits\n    Set the length of the data line.\n"
    "-dump-from 0xhex_digits | dec_digits\n    Set the start address.\n"
    "-dump-to 0xhex_digits | dec_digits\n    Set the end address.\n"
    "-dump-file path_to_file\n    Set the dump's file name.\n"
    "-test-compiler\n    Enables correcting of the mistakes in flags setting in add, sub, insub\n";

// The option state of a model after some words, as the words changed it
// from the state after "sw" (values and trace on): the changed fields, the
// dump file's name, the image path and the output, with the temporary
// folder shown as $.
std::string OptionEffect(const Generation& gen, bool debugger, const std::vector<std::string>& after,
                         const std::string& folder) {
  // A new model for each call, so every row starts from the constructor's defaults and not from
  // the row before.
  std::unique_ptr<TParrentModel> model(gen.make());
  // The option fields live in TTraceOptions, reached by cross-cast. If a model lacked it, the
  // EXPECT records a failure and an empty result is returned.
  auto* options = dynamic_cast<TTraceOptions*>(model.get());
  EXPECT_NE(options, nullptr);
  if (options == nullptr) return "";
  // Mode is set before any parsing, because the same word can parse differently in the two modes;
  // "inst-asm", for example, is strange standalone and sets Display=1 under the debugger.
  model->DebuggerMode = debugger;
  // A known path, so any change the words make to ElfPath shows at the end.
  model->fSetElfPath("image.elf");
  // Every list gets "model" as word 0, so cl_parser sees the options from index 1. argv points
  // into list's own strings, which live until the lambda returns, and &w[0] gives the writable
  // char* the parser takes.
  auto words = [&](std::vector<std::string> list) {
    list.insert(list.begin(), "model");
    std::vector<char*> argv;
    for (std::string& w : list) argv.push_back(&w[0]);
    // Every row expects a return of 0, even rows with unknown words.
    EXPECT_EQ(model->cl_parser(static_cast<int32_t>(argv.size()), argv.data()), 0);
  };
  // The baseline parse runs outside the capture, so its output is not counted. Rows ending in '-'
  // are measured against it; "a-", for example, shows Trace=0 because "sw" had turned Trace on.
  words({"sw"});
  // The fields in the order of kFieldNames.
  auto fields = [&] {
    // For a model that is not a TModel the cast gives null and the last field reads 0 before and
    // after, so WithoutHardwareErrors can never show a change for the second generation.
    TModel* first = dynamic_cast<TModel*>(model.get());
    return std::vector<int64_t>{options->Trace,         options->Display,
                                options->ShowValues,    options->DumpSize,
                                options->DumpRaw,       options->DumpLength,
                                options->DumpFrom,      options->DumpTo,
                                options->AddressColumn, first ? first->AllData.WithoutHardwareErrors : 0};
  };
  // Snapshot taken after "sw" and before the words under test.
  const std::vector<int64_t> before = fields();
  std::string out;
  {
    // The inner scope ends the capture, restoring std::cout, before out is used; only the output
    // of the words under test is kept.
    CoutCapture capture;
    words(after);
    out = capture.str();
  }
  std::string e;
  // Must list names in the same order as the fields vector, since both are indexed by i.
  static const char* const kFieldNames[] = {
      "Trace",      "Display",  "ShowValues", "DumpSize",      "DumpRaw",
      "DumpLength", "DumpFrom", "DumpTo",     "AddressColumn", "WithoutHardwareErrors"};
  const std::vector<int64_t> now = fields();
  // Only changed fields are reported, in that fixed order, each as "Name=value "; "ln -3x r", for
  // example, yields "Display=2 DumpLength=-3".
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != before[i]) e += std::string(kFieldNames[i]) + "=" + std::to_string(now[i]) + " ";
  // Normalizes text for comparison, and the order of replacements matters. kUsage is replaced
  // before newlines, since it contains them. The 402-'n' name becomes "<long><long>nn"
  // (200+200+2). Newlines become '|' last. Each replacement searches from the start again, so a
  // replacement must never contain the text it replaces.
  auto shown = [&](std::string text) {
    auto replace = [&](const std::string& from, const std::string& to) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    };
    replace(kUsage, "<usage>");
    replace(folder, "$");
    replace(std::string(200, 'n'), "<long>");
    replace("\n", "|");
    return text;
  };
  // "modelDM.txt" is the dump file name after construction; any other name is reported with the
  // folder shown as $.
  if (std::string(options->DumpFile) != "modelDM.txt") e += "DumpFile=" + shown(options->DumpFile) + " ";
  if (std::string(model->ElfPath) != "image.elf") e += "ElfPath=" + shown(model->ElfPath) + " ";
  // Output, if any, comes last and in brackets, so a result ends in ']' when something was
  // printed.
  if (!out.empty()) e += "out=[" + shown(out) + "]";
  // Drops the trailing space left after the last field. An empty result means the words changed
  // nothing and printed nothing, as for a second "sw".
  if (!e.empty() && e.back() == ' ') e.pop_back();
  return e;
}

}  // namespace

// Every option word of both generations, in both modes, as the words'
// table gives it; the two generations differ only where a row says so.
TEST(OptionWordsTest, EveryWordInBothGenerations) {
  zqtest::TempDir dir("model-words");
  ASSERT_TRUE(dir.ok());
  // Used by the dump-file rows; it is removed before every run so a file made by one row cannot
  // affect the next.
  const std::string file = dir.file("dump.txt");
  // Both long names sit inside the temporary folder; their runs of 'n' are what shown() replaces
  // with <long>.
  const std::string longName = dir.file(std::string(200, 'n'));
  const std::string longerName = dir.file(std::string(402, 'n'));
  struct Case {
    std::vector<std::string> words;
    // Expected OptionEffect strings for the first and second generation, in kGenerations order,
    // when not in debugger mode.
    const char* standalone[2];  // first, second generation
    // The same two strings, in the same order, for debugger mode.
    const char* debugger[2];
  };
  // Rows read as numbers are traced through the parser. "0x1F" gives 31, "017" gives 15 (octal),
  // and "99999999999" becomes 2147483647 in both generations. "-2147483648" is kept whole in the
  // first generation and becomes -2147483647 in the second. " 12" gives 12 in the first generation
  // and 0 in the second. "x7" gives 0, and "-3x" gives -3 while the next word is still parsed.
  const std::vector<Case> cases = {
      {{"DisableCmdOutput"},
       {"out=[Strange option: DisableCmdOutput|]", "out=[Strange option: DisableCmdOutput|]"},
       {"Trace=0", "Trace=0"}},
      {{"disablecmdoutput"},
       {"out=[Strange option: disablecmdoutput|]", "out=[Strange option: disablecmdoutput|]"},
       {"Trace=0", "Trace=0"}},
      {{"dco"}, {"out=[Strange option: dco|]", "out=[Strange option: dco|]"}, {"Trace=0", "Trace=0"}},
      {{"-without-hardware-errors"}, {"WithoutHardwareErrors=1", ""}, {"WithoutHardwareErrors=1", ""}},
      {{"whe"}, {"WithoutHardwareErrors=1", ""}, {"WithoutHardwareErrors=1", ""}},
      {{"without-hardware-errors"},
       {"out=[Strange option: without-hardware-errors|]", "out=[Strange option: without-hardware-errors|]"},
       {"WithoutHardwareErrors=1", ""}},
      {{"-inst-asm"}, {"Display=1", "Display=1"}, {"Display=1", "Display=1"}},
      {{"inst-asm"},
       {"out=[Strange option: inst-asm|]", "out=[Strange option: inst-asm|]"},
       {"Display=1", "Display=1"}},
      {{"asm"}, {"Display=1", "Display=1"}, {"Display=1", "Display=1"}},
      {{"a"}, {"Display=1", "Display=1"}, {"Display=1", "Display=1"}},
      {{"Asm"}, {"Display=1", "Display=1"}, {"Display=1", "Display=1"}},
      {{"ASM"}, {"Display=1", "Display=1"}, {"Display=1", "Display=1"}},
      {{"asm-"}, {"out=[Strange option: asm-|]", "out=[Strange option: asm-|]"}, {"Trace=0", "Trace=0"}},
      {{"a-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"Asm-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"ASM-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"-inst-raw"}, {"Display=4", "Display=4"}, {"Display=4", "Display=4"}},
      {{"inst-raw"},
       {"out=[Strange option: inst-raw|]", "out=[Strange option: inst-raw|]"},
       {"Display=4", "Display=4"}},
      {{"machine"}, {"Display=4", "Display=4"}, {"Display=4", "Display=4"}},
      {{"Machine"}, {"Display=4", "Display=4"}, {"Display=4", "Display=4"}},
      {{"m"}, {"Display=4", "Display=4"}, {"Display=4", "Display=4"}},
      {{"machine-"},
       {"out=[Strange option: machine-|]", "out=[Strange option: machine-|]"},
       {"Trace=0", "Trace=0"}},
      {{"Machine-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"m-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"-inst-render"}, {"Display=2", "Display=2"}, {"Display=2", "Display=2"}},
      {{"inst-render"},
       {"out=[Strange option: inst-render|]", "out=[Strange option: inst-render|]"},
       {"Display=2", "Display=2"}},
      {{"Render"}, {"Display=2", "Display=2"}, {"Display=2", "Display=2"}},
      {{"render"}, {"Display=2", "Display=2"}, {"Display=2", "Display=2"}},
      {{"r"}, {"Display=2", "Display=2"}, {"Display=2", "Display=2"}},
      {{"Render-"},
       {"out=[Strange option: Render-|]", "out=[Strange option: Render-|]"},
       {"Trace=0", "Trace=0"}},
      {{"render-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"r-"}, {"Trace=0", "Trace=0"}, {"Trace=0", "Trace=0"}},
      {{"-inst-strange"}, {"", ""}, {"", ""}},
      {{"inst-strange"},
       {"out=[Strange option: inst-strange|]", "out=[Strange option: inst-strange|]"},
       {"", ""}},
      {{"SwitchBoarf"},
       {"", "out=[Strange option: SwitchBoarf|]"},
       {"", "out=[Strange option: SwitchBoarf|]"}},
      {{"SwitchBoard"},
       {"out=[Strange option: SwitchBoard|]", ""},
       {"out=[Strange option: SwitchBoard|]", ""}},
      {{"Sw"}, {"", ""}, {"", ""}},
      {{"sw"}, {"", ""}, {"", ""}},
      {{"switchboard-"},
       {"out=[Strange option: switchboard-|]", "out=[Strange option: switchboard-|]"},
       {"Trace=0 ShowValues=0", "Trace=0 ShowValues=0"}},
      {{"c-"},
       {"Trace=0 ShowValues=0", "Trace=0 ShowValues=0"},
       {"Trace=0 ShowValues=0", "Trace=0 ShowValues=0"}},
      {{"inst-strange-"},
       {"Trace=0 ShowValues=0", "Trace=0 ShowValues=0"},
       {"Trace=0 ShowValues=0", "Trace=0 ShowValues=0"}},
      {{"-dump-addr"}, {"AddressColumn=1", "AddressColumn=1"}, {"AddressColumn=1", "AddressColumn=1"}},
      {{"dump-addr"},
       {"out=[Strange option: dump-addr|]", "out=[Strange option: dump-addr|]"},
       {"AddressColumn=1", "AddressColumn=1"}},
      {{"addr"}, {"AddressColumn=1", "AddressColumn=1"}, {"AddressColumn=1", "AddressColumn=1"}},
      {{"Addr"}, {"AddressColumn=1", "AddressColumn=1"}, {"AddressColumn=1", "AddressColumn=1"}},
      {{"ADDR"}, {"AddressColumn=1", "AddressColumn=1"}, {"AddressColumn=1", "AddressColumn=1"}},
      {{"addr-"}, {"out=[Strange option: addr-|]", "out=[Strange option: addr-|]"}, {"", ""}},
      {{"Addr-"}, {"out=[Strange option: Addr-|]", "out=[Strange option: Addr-|]"}, {"", ""}},
      {{"ADDR-"}, {"out=[Strange option: ADDR-|]", "out=[Strange option: ADDR-|]"}, {"", ""}},
      {{"dump-addr-"}, {"out=[Strange option: dump-addr-|]", "out=[Strange option: dump-addr-|]"}, {"", ""}},
      {{"-dump-raw"}, {"", ""}, {"", ""}},
      {{"dump-raw"}, {"out=[Strange option: dump-raw|]", "out=[Strange option: dump-raw|]"}, {"", ""}},
      {{"raw"}, {"", ""}, {"", ""}},
      {{"RAW"}, {"", ""}, {"", ""}},
      {{"Raw"}, {"", ""}, {"", ""}},
      {{"-dump-symbol"},
       {"DumpSize=1 DumpRaw=0", "DumpSize=1 DumpRaw=0"},
       {"DumpSize=1 DumpRaw=0", "DumpSize=1 DumpRaw=0"}},
      {{"dump-symbol"},
       {"out=[Strange option: dump-symbol|]", "out=[Strange option: dump-symbol|]"},
       {"DumpSize=1 DumpRaw=0", "DumpSize=1 DumpRaw=0"}},
      {{"symbol"},
       {"DumpSize=1 DumpRaw=0", "DumpSize=1 DumpRaw=0"},
       {"DumpSize=1 DumpRaw=0", "DumpSize=1 DumpRaw=0"}},
      {{"DisableDataOutput"},
       {"out=[Strange option: DisableDataOutput|]", "out=[Strange option: DisableDataOutput|]"},
       {"", ""}},
      {{"disabledataoutput"}, {"", ""}, {"", ""}},
      {{"ddo"}, {"", ""}, {"", ""}},
      {{"-dump-byte"}, {"DumpSize=1", "DumpSize=1"}, {"DumpSize=1", "DumpSize=1"}},
      {{"dump-byte"},
       {"out=[Strange option: dump-byte|]", "out=[Strange option: dump-byte|]"},
       {"DumpSize=1", "DumpSize=1"}},
      {{"byte"}, {"DumpSize=1", "DumpSize=1"}, {"DumpSize=1", "DumpSize=1"}},
      {{"b"}, {"DumpSize=1", "DumpSize=1"}, {"DumpSize=1", "DumpSize=1"}},
      {{"-dump-short"}, {"DumpSize=2", "DumpSize=2"}, {"DumpSize=2", "DumpSize=2"}},
      {{"dump-short"},
       {"out=[Strange option: dump-short|]", "out=[Strange option: dump-short|]"},
       {"DumpSize=2", "DumpSize=2"}},
      {{"short"}, {"DumpSize=2", "DumpSize=2"}, {"DumpSize=2", "DumpSize=2"}},
      {{"sh"}, {"DumpSize=2", "DumpSize=2"}, {"DumpSize=2", "DumpSize=2"}},
      {{"-dump-long"}, {"DumpSize=4", "DumpSize=4"}, {"DumpSize=4", "DumpSize=4"}},
      {{"dump-long"},
       {"out=[Strange option: dump-long|]", "out=[Strange option: dump-long|]"},
       {"DumpSize=4", "DumpSize=4"}},
      {{"long"}, {"DumpSize=4", "DumpSize=4"}, {"DumpSize=4", "DumpSize=4"}},
      {{"l"}, {"DumpSize=4", "DumpSize=4"}, {"DumpSize=4", "DumpSize=4"}},
      {{"-dump-float"}, {"DumpSize=20", "DumpSize=20"}, {"DumpSize=20", "DumpSize=20"}},
      {{"dump-float"},
       {"out=[Strange option: dump-float|]", "out=[Strange option: dump-float|]"},
       {"DumpSize=20", "DumpSize=20"}},
      {{"float"}, {"DumpSize=20", "DumpSize=20"}, {"DumpSize=20", "DumpSize=20"}},
      {{"f"}, {"DumpSize=20", "DumpSize=20"}, {"DumpSize=20", "DumpSize=20"}},
      {{"-dump-quad"}, {"DumpSize=8", "DumpSize=8"}, {"DumpSize=8", "DumpSize=8"}},
      {{"quad"},
       {"out=[Strange option: quad|]", "out=[Strange option: quad|]"},
       {"DumpSize=8", "DumpSize=8"}},
      {{"q"}, {"DumpSize=8", "DumpSize=8"}, {"DumpSize=8", "DumpSize=8"}},
      {{"dump-quad"}, {"DumpSize=8", "DumpSize=8"}, {"DumpSize=8", "DumpSize=8"}},
      {{"-h"},
       {"out=[<usage>]", "out=[<usage>]"},
       {"out=[Strange option: -h|]", "out=[Strange option: -h|]"}},
      {{"--help"},
       {"out=[<usage>]", "out=[<usage>]"},
       {"out=[Strange option: --help|]", "out=[Strange option: --help|]"}},
      {{"-zz"},
       {"out=[Strange option: -zz|]", "out=[Strange option: -zz|]"},
       {"out=[Strange option: -zz|]", "out=[Strange option: -zz|]"}},
      {{"zz"},
       {"out=[Strange option: zz|]", "out=[Strange option: zz|]"},
       {"out=[Strange option: zz|]", "out=[Strange option: zz|]"}},
      {{"-dump-length", "12"}, {"DumpLength=12", "DumpLength=12"}, {"DumpLength=12", "DumpLength=12"}},
      {{"dump-length", "12"},
       {"out=[Strange option: dump-length|]", "out=[Strange option: dump-length|]"},
       {"DumpLength=12", "DumpLength=12"}},
      {{"length", "12"}, {"DumpLength=12", "DumpLength=12"}, {"DumpLength=12", "DumpLength=12"}},
      {{"ln", "12"}, {"DumpLength=12", "DumpLength=12"}, {"DumpLength=12", "DumpLength=12"}},
      {{"ln"}, {"", ""}, {"", ""}},
      {{"ln", " 12"}, {"DumpLength=12", "DumpLength=0"}, {"DumpLength=12", "DumpLength=0"}},
      {{"ln", "-2147483648"},
       {"DumpLength=-2147483648", "DumpLength=-2147483647"},
       {"DumpLength=-2147483648", "DumpLength=-2147483647"}},
      {{"ln", "99999999999"},
       {"DumpLength=2147483647", "DumpLength=2147483647"},
       {"DumpLength=2147483647", "DumpLength=2147483647"}},
      {{"ln", "x7"}, {"DumpLength=0", "DumpLength=0"}, {"DumpLength=0", "DumpLength=0"}},
      {{"ln", "-3x", "r"},
       {"Display=2 DumpLength=-3", "Display=2 DumpLength=-3"},
       {"Display=2 DumpLength=-3", "Display=2 DumpLength=-3"}},
      {{"-dump-from", "0x1F"}, {"DumpFrom=31", "DumpFrom=31"}, {"DumpFrom=31", "DumpFrom=31"}},
      {{"dump-from", "0x1F"},
       {"out=[Strange option: dump-from|]", "out=[Strange option: dump-from|]"},
       {"DumpFrom=31", "DumpFrom=31"}},
      {{"from", "0x1F"}, {"DumpFrom=31", "DumpFrom=31"}, {"DumpFrom=31", "DumpFrom=31"}},
      {{"-dump-to", "0x1F"}, {"DumpTo=31", "DumpTo=31"}, {"DumpTo=31", "DumpTo=31"}},
      {{"dump-to", "0x1F"},
       {"out=[Strange option: dump-to|]", "out=[Strange option: dump-to|]"},
       {"DumpTo=31", "DumpTo=31"}},
      {{"to", "0x1F"}, {"DumpTo=31", "DumpTo=31"}, {"DumpTo=31", "DumpTo=31"}},
      {{"from", "017"}, {"DumpFrom=15", "DumpFrom=15"}, {"DumpFrom=15", "DumpFrom=15"}},
      {{"to", "4294967295"}, {"", ""}, {"", ""}},
      {{"to"}, {"", ""}, {"", ""}},
      {{"-dump-file", file},
       {"DumpFile=$/dump.txt", "DumpFile=$/dump.txt"},
       {"out=[Strange option: -dump-file|Strange option: $/dump.txt|]",
        "out=[Strange option: -dump-file|Strange option: $/dump.txt|]"}},
      {{"dump-file", file},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"}},
      {{"d", file},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"}},
      {{"DumpToFile", file},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"}},
      {{"DUMPTOFILE", file},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"}},
      {{"dump", file},
       {"out=[Strange option: dump|]", "out=[Strange option: dump|]"},
       {"DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]",
        "DumpFile=$/dump.txt out=[|Dumping DM to $/dump.txt|]"}},
      {{"-dump-file", longName, "r"},
       {"Display=2", "Display=2 out=[Strange option: $/<long>|]"},
       {"Display=2 out=[Strange option: -dump-file|Strange option: $/<long>|]",
        "Display=2 out=[Strange option: -dump-file|Strange option: $/<long>|]"}},
      {{"d", longName, "r"},
       {"out=[Cannot create output file $/<long>.|]", "out=[Cannot create output file $/<long>.|]"},
       {"out=[Cannot create output file $/<long>.|]", "out=[Cannot create output file $/<long>.|]"}},
      // The message shows a name of any length whole, however long the
      // temporary folder's own name is.
      {{"d", longerName, "r"},
       {"out=[Cannot create output file $/<long><long>nn.|]",
        "out=[Cannot create output file $/<long><long>nn.|]"},
       {"out=[Cannot create output file $/<long><long>nn.|]",
        "out=[Cannot create output file $/<long><long>nn.|]"}},
      {{"d", dir.file("no/such/dir")},
       {"DumpFile=$/no/such/dir out=[Cannot create output file $/no/such/dir.|]",
        "DumpFile=$/no/such/dir out=[Cannot create output file $/no/such/dir.|]"},
       {"DumpFile=$/no/such/dir out=[Cannot create output file $/no/such/dir.|]",
        "DumpFile=$/no/such/dir out=[Cannot create output file $/no/such/dir.|]"}},
      {{"r", "-h", "a"},
       {"Display=2 out=[<usage>]", "Display=2 out=[<usage>]"},
       {"Display=3 out=[Strange option: -h|]", "Display=3 out=[Strange option: -h|]"}},
      {{"-zz", "r"},
       {"out=[Strange option: -zz|]", "out=[Strange option: -zz|]"},
       {"Display=2 out=[Strange option: -zz|]", "Display=2 out=[Strange option: -zz|]"}},
  };
  // Each row runs four times: both generations in both modes.
  for (const Case& c : cases) {
    for (int g = 0; g < 2; ++g) {
      for (int d = 0; d < 2; ++d) {
        std::string label;
        for (const std::string& w : c.words) label += w + " ";
        SCOPED_TRACE(label + kGenerations[g].name +
                     (d ? " generation, debugger mode" : " generation, standalone"));
        // Return value ignored: a file that is already absent is the wanted state.
        std::remove(file.c_str());
        // The folder passed here is what shown() turns into $ in the expected strings.
        const std::string got = OptionEffect(kGenerations[g], d != 0, c.words, dir.path());
        // d picks the debugger column and g the generation within it.
        EXPECT_EQ(got, d ? c.debugger[g] : c.standalone[g]);
      }
    }
  }
}
