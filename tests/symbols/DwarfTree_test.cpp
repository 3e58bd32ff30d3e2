#include "symbols/DwarfTree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "symbols/ElfClass.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using zqtest::Die;
using zqtest::DwarfBuilder;
using zqtest::ElfImage;
using zqtest::Expr;
using zqtest::LineProgram;
using zqtest::LineRow;

class DwarfTreeTest : public ::testing::Test {
protected:
  zqtest::TempDir dir{"dwarftree"};
  std::stringstream out;
  std::streambuf *savedBuf = nullptr;
  std::string imagePath;
  TElf probe;
  bool ok = true;

  void SetUp() override {
    savedBuf = std::cout.rdbuf(out.rdbuf());
    std::cout.copyfmt(std::ios(nullptr));
  }
  void TearDown() override {
    std::cout.rdbuf(savedBuf);
    std::cout.copyfmt(std::ios(nullptr));
    if (probe.ElfHandle)
      elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1)
      close(probe.ElfDescriptor);
  }

  // Writes the image, opens it as the target bridge does and reads its DWARF.
  std::unique_ptr<TDWarfTree> Load(const ElfImage &image, int generation) {
    imagePath = dir.file("prog.imagebin");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(image, imagePath, &error)) << error;
    EXPECT_TRUE(probe.fRunElfPath(imagePath.c_str()));
    EXPECT_TRUE(probe.fPreLoadBin());
    return std::make_unique<TDWarfTree>(probe.ElfHandle, generation, probe.ElfProgramHeaders, &ok);
  }
  std::unique_ptr<TDWarfTree> Load(DwarfBuilder &dw, int generation) {
    ElfImage image = generation == 1 ? zqtest::q1Image({}, {}, dw.order())
                                     : zqtest::q2Image(dw.order());
    dw.addTo(image);
    return Load(image, generation);
  }
};

template <class Map, class Key>
const typename Map::mapped_type *First(const Map &map, const Key &key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Number of entries of the standard type table: the four target types and,
// per list of n words, one entry (n = 1) or n * (n - 1) entries.
constexpr size_t StandardTypeCount = 86;

TEST_F(DwarfTreeTest, ImageWithoutDwarfHoldsOnlyTheStandardTypes) {
  auto tree = Load(zqtest::q2Image(), 2);
  EXPECT_EQ(out.str(), "There is no dwarf entry in file\n");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(tree->compUnitsByName.empty());
  EXPECT_TRUE(tree->variablesByName.empty());
  EXPECT_TRUE(tree->scopesByName.empty());
  EXPECT_TRUE(tree->linesByNumber.empty());
  EXPECT_TRUE(tree->epilogueLinesByFile.empty());
  EXPECT_TRUE(tree->subprogramsByEnd.empty());
  EXPECT_TRUE(tree->walkedStructs.empty());
  EXPECT_EQ(tree->typesByName.size(), StandardTypeCount);
  for (const auto &entry : tree->typesByName) {
    EXPECT_TRUE(entry.second.isStandard) << entry.first;
    EXPECT_EQ(entry.second.name, entry.first);
    EXPECT_FALSE(entry.second.isPointer || entry.second.isArray || entry.second.inMemory);
    EXPECT_EQ(entry.second.offset, 0);
    EXPECT_TRUE(entry.second.subTypes.empty() && entry.second.selfRefs.empty());
  }
}

TEST_F(DwarfTreeTest, NullImageHandleIsAnOpenError) {
  TDWarfTree tree(nullptr, 2, nullptr, &ok);
  EXPECT_EQ(out.str(), "Error occurred while opening dwarf part of file\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(tree.typesByName.size(), StandardTypeCount);
}

TEST_F(DwarfTreeTest, StandardTypeTable) {
  TDWarfTree tree(nullptr, 2, nullptr, nullptr);
  struct Case { const char *name; bool present; int32_t size; bool isSigned, isFloat, isDouble; };
  const Case cases[] = {
      {"ZQ_Quad", true, 8, false, false, false},
      {"ZQ_Long", true, 4, false, false, false},
      {"ZQ_Short", true, 2, false, false, false},
      {"ZQ_Byte", true, 1, false, false, false},
      {"double", true, 8, true, true, true},
      {"long:@:double", true, 8, true, true, true},
      {"double:@:long", true, 8, true, true, true},
      {"float", true, 4, true, true, false},
      {"short", true, 4, true, false, false},
      {"short:@:int", true, 4, true, false, false},
      {"int:@:short", true, 4, true, false, false},
      {"long:@:long", true, 4, true, false, false},
      {"long:@:long:@:int", true, 4, true, false, false},
      {"int:@:long:@:long", true, 4, true, false, false},
      {"signed:@:long:@:long:@:int", true, 4, true, false, false},
      {"int:@:long:@:long:@:signed", false, 0, false, false, false},
      {"unsigned:@:long:@:int", true, 4, false, false, false},
      {"int:@:unsigned:@:long", true, 4, false, false, false},
      {"long:@:int:@:unsigned", true, 4, false, false, false},
      {"unsigned:@:long", false, 0, false, false, false},
      {"long:@:unsigned", false, 0, false, false, false},
      {"unsigned", true, 4, false, false, false},
      {"int:@:unsigned", true, 4, false, false, false},
      {"char", true, 1, true, false, false},
      {"signed:@:char", true, 1, true, false, false},
      {"char:@:unsigned", true, 1, false, false, false},
      {"unsigned:@:char", true, 1, false, false, false},
      {"short:@:unsigned", true, 4, false, false, false},
      {"unsigned:@:short:@:int", true, 4, false, false, false},
      {"bool", false, 0, false, false, false},
  };
  for (const Case &c : cases) {
    const DataLableType *d = First(tree.typesByName, std::string(c.name));
    ASSERT_EQ(d != nullptr, c.present) << c.name;
    if (!d)
      continue;
    EXPECT_EQ(d->size, c.size) << c.name;
    EXPECT_EQ(d->isSigned, c.isSigned) << c.name;
    EXPECT_EQ(d->isFloat, c.isFloat) << c.name;
    EXPECT_EQ(d->isDouble, c.isDouble) << c.name;
  }
}

TEST_F(DwarfTreeTest, PermutationRegistersEveryPassAndRestoresTheWords) {
  TDWarfTree tree(nullptr, 2, nullptr, nullptr);
  tree.typesByName.clear();
  std::string words[] = {"a", "b", "c"};
  tree.AddStandartTypes(words, 3, 2, false, false, false);
  std::vector<std::string> keys;
  for (const auto &e : tree.typesByName)
    keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"a:@:b:@:c", "a:@:c:@:b", "b:@:a:@:c", "b:@:c:@:a",
                                             "c:@:a:@:b", "c:@:b:@:a"}));
  EXPECT_EQ(words[0] + words[1] + words[2], "abc");
  EXPECT_EQ(First(tree.typesByName, std::string("c:@:a:@:b"))->size, 2);
}

} // namespace
