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

#include "model/Model.h"
#include "modelQ2/ModelQ2.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

struct Generation {
  const char* name;
  uint16_t machine;
  std::function<TParrentModel*()> make;
};

const Generation kGenerations[] = {
    {"first", zqtest::kMachineQ1, [] { return static_cast<TParrentModel*>(new TModel()); }},
    {"second", zqtest::kMachineQ2, [] { return static_cast<TParrentModel*>(new TModelQ2()); }},
};

void PrintTo(const Generation& gen, std::ostream* out) { *out << gen.name << " generation"; }

// Captures std::cout while it lives.
class CoutCapture {
 public:
  CoutCapture() : saved(std::cout.rdbuf(text.rdbuf())), flags(std::cout.flags()) {}
  ~CoutCapture() {
    std::cout.rdbuf(saved);
    std::cout.flags(flags);
  }
  std::string str() const { return text.str(); }

 private:
  std::stringstream text;
  std::streambuf* saved;
  std::ios::fmtflags flags;
};

// A valid image of the generation with the given machine.
zqtest::ElfImage SoundImage(uint16_t machine) {
  if (machine == zqtest::kMachineQ1) return zqtest::q1Image({{{0}, {0}, {0}, {0}}}, {0});
  zqtest::ElfImage image = zqtest::q2Image();
  image.segments.push_back(zqtest::loadSegment(0, {0, 0, 0, 0}));
  return image;
}

class ImageOpenTest : public ::testing::TestWithParam<Generation> {
 protected:
  zqtest::TempDir dir{"model-base"};
  char port[2] = {'0', '\0'};
};

}  // namespace

// A damaged image is refused by both openings of both generations: nothing is
// kept, no periphery is started, nothing is printed and nothing crashes.
TEST_P(ImageOpenTest, DamagedImagesAreRefused) {
  const Generation& gen = GetParam();
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
  };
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
         zqtest::ElfImage image = SoundImage(gen.machine);
         image.truncateAt = 24;
         return zqtest::writeElf(image, p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(gen.name) + " generation, " + c.name);
    const std::string path = dir.file("damaged.elf");
    ASSERT_TRUE(c.write(path));
    std::unique_ptr<TParrentModel> model(gen.make());
    model->PeripheryArgument = port;
    CoutCapture out;
    EXPECT_TRUE(model->fSetElfPath(path.c_str()));
    EXPECT_FALSE(model->fPreLoadBin());
    EXPECT_FALSE(model->fPreLoadBinFromExistingELF(nullptr));
    EXPECT_EQ(model->ElfHandle, nullptr);
    EXPECT_EQ(model->ElfHeader, nullptr);
    EXPECT_EQ(model->ElfProgramHeaders, nullptr);
    EXPECT_EQ(model->ElfDescriptor, -1);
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
  ASSERT_TRUE(zqtest::writeElf(SoundImage(gen.machine), path, &error)) << error;
  std::unique_ptr<TParrentModel> model(gen.make());
  model->PeripheryArgument = port;
  ASSERT_TRUE(model->fSetElfPath(path.c_str()));
  ASSERT_TRUE(model->fPreLoadBin());
  EXPECT_NE(model->ElfHandle, nullptr);
  ASSERT_NE(model->ElfHeader, nullptr);
  EXPECT_NE(model->ElfProgramHeaders, nullptr);
  EXPECT_GE(model->ElfDescriptor, 0);
  EXPECT_TRUE(model->fCheckProcModel());
  // The image belongs to whoever opened it, not to the model.
  Elf* handle = model->ElfHandle;
  const int fd = model->ElfDescriptor;
  model.reset();
  elf_end(handle);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, ImageOpenTest, ::testing::ValuesIn(kGenerations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });
