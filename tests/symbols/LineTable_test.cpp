#include "symbols/LineTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A row as it was filed, for the plain answers every lookup must give.
struct Filed {
  uint64_t line;
  uint32_t address;
  int32_t unit;
  int32_t fileNo;
  std::string path;
  bool stmt;
  bool epilogue;
};

// The plain answers: every row by line (rows of one line in filing order),
// the first of those at an address, the epilogue rows of a path.
struct Plain {
  std::multimap<uint64_t, const Filed*> byLine;
  std::multimap<std::string, const Filed*> epilogues;
  explicit Plain(const std::vector<Filed>& rows) {
    for (const Filed& r : rows) {
      byLine.emplace(r.line, &r);
      if (r.epilogue) epilogues.emplace(r.path, &r);
    }
  }
  const Filed* AtAddress(uint64_t address) const {
    for (const auto& e : byLine)
      if (e.second->address == address) return e.second;
    return nullptr;
  }
};

TLineTable Build(const std::vector<Filed>& rows, unsigned shift) {
  TLineTable table;
  for (const Filed& r : rows)
    table.Append(r.line, r.address << shift, table.Source(r.unit, r.fileNo, r.path), r.stmt, r.epilogue);
  table.Finish(shift);
  return table;
}

void ExpectSame(const TLineTable& table, const TLineRow& row, const Filed& filed) {
  EXPECT_EQ(row.line, filed.line);
  EXPECT_EQ(row.lowAddr, filed.address);
  EXPECT_EQ(table.Path(row), filed.path);
  EXPECT_EQ(table.Unit(row), filed.unit);
  EXPECT_EQ(table.FileNo(row), filed.fileNo);
  EXPECT_EQ(row.isStmt != 0, filed.stmt);
  EXPECT_EQ(row.isEpilogue != 0, filed.epilogue);
}

// Several units and files, a path shared by two units, rows out of line
// order, one address with several lines, one line with several addresses and
// files, the same row twice, the lowest and the highest 32-bit address.
std::vector<Filed> Mixed() {
  return {
      {20, 0x100, 1, 1, "/src/a.c", true, false},
      {21, 0x108, 1, 1, "/src/a.c", false, false},
      {5, 0x110, 1, 2, "/inc/h.h", true, false},
      {22, 0x118, 1, 1, "/src/a.c", true, true},
      {20, 0x120, 1, 2, "/inc/h.h", true, false},
      {19, 0x120, 1, 1, "/src/a.c", true, false},
      {19, 0x120, 1, 1, "/src/a.c", false, true},
      {0, 0x0, 1, 1, "/src/a.c", true, false},
      {6, 0x200, 2, 1, "/src/b.c", true, false},
      {5, 0x208, 2, 2, "/inc/h.h", true, true},
      {20, 0x210, 2, 1, "/src/b.c", true, false},
      {7, 0x108, 2, 1, "/src/b.c", true, false},
      {~uint64_t(0), 0xFFFFFFFFu, 2, 1, "/src/b.c", true, true},
      {22, 0x300, 3, 1, "/src/a.c", true, true},
  };
}

// Many rows with lines and addresses spread over the whole width and
// repeated often, as a fixed pseudo-random sequence.
std::vector<Filed> Spread() {
  std::vector<Filed> rows;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const char* paths[] = {"/src/a.c", "/src/b.c", "/inc/h.h"};
  for (int i = 0; i < 3000; ++i) {
    const uint64_t v = next();
    Filed r;
    r.line = (v & 3) == 0 ? v >> 2 : (v >> 8) % 200;
    r.address = (v & 0x30) == 0 ? static_cast<uint32_t>(v >> 32) : static_cast<uint32_t>((v >> 12) % 512) * 4;
    r.unit = 1 + static_cast<int32_t>((v >> 40) % 3);
    r.fileNo = 1 + static_cast<int32_t>((v >> 44) % 2);
    r.path = paths[(v >> 48) % 3];
    r.stmt = (v >> 52) & 1;
    r.epilogue = ((v >> 53) & 7) == 0;
    rows.push_back(r);
  }
  return rows;
}

class LineTableAgainstPlain : public ::testing::TestWithParam<std::vector<Filed> (*)()> {};

INSTANTIATE_TEST_SUITE_P(Rows, LineTableAgainstPlain, ::testing::Values(&Mixed, &Spread),
                         [](const ::testing::TestParamInfo<std::vector<Filed> (*)()>& info) {
                           return std::string(info.index == 0 ? "Mixed" : "Spread");
                         });

TEST_P(LineTableAgainstPlain, LookupsAnswerAsAPlainIndexOfTheRows) {
  const std::vector<Filed> rows = GetParam()();
  const Plain plain(rows);
  const TLineTable table = Build(rows, 0);
  ASSERT_EQ(table.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) ExpectSame(table, table.InTableOrder()[i], rows[i]);

  // All rows by line, and the rows of each line, in the plain order.
  std::vector<const Filed*> expected;
  for (const auto& e : plain.byLine) expected.push_back(e.second);
  ASSERT_EQ(table.ByLine().size(), expected.size());
  size_t n = 0;
  for (const TLineRow& row : table.ByLine()) ExpectSame(table, row, *expected[n++]);
  std::vector<uint64_t> lines = {0, 4, 5, 19, 20, 22, 23, ~uint64_t(0), ~uint64_t(0) - 1};
  for (size_t i = 0; i < rows.size(); i += 7) lines.push_back(rows[i].line);
  for (uint64_t line : lines) {
    SCOPED_TRACE(line);
    auto want = plain.byLine.equal_range(line);
    auto got = table.WithLine(line);
    ASSERT_EQ(got.size(), static_cast<size_t>(std::distance(want.first, want.second)));
    auto it = want.first;
    for (const TLineRow& row : got) ExpectSame(table, row, *(it++)->second);
  }

  // Every address in and around the rows, and beyond 32 bits.
  std::vector<uint64_t> addresses = {
      0x0, 0x1, 0xFF, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x100000000ull, 0x100000100ull, ~uint64_t(0)};
  for (size_t i = 0; i<rows.size(); i += rows.size()> 100 ? 5 : 1) {
    addresses.push_back(rows[i].address);
    addresses.push_back(rows[i].address + 1ull);
  }
  for (uint64_t address : addresses) {
    SCOPED_TRACE(address);
    const Filed* want = plain.AtAddress(address);
    const TLineRow* got = table.AtAddress(address);
    ASSERT_EQ(got != nullptr, want != nullptr);
    if (want) ExpectSame(table, *got, *want);
  }

  // Epilogue rows by path: a path shared by two units, a path without any,
  // a path no row names, a prefix of a path.
  EXPECT_EQ(table.Epilogues().size(), plain.epilogues.size());
  for (const char* path : {"/src/a.c", "/src/b.c", "/inc/h.h", "/src/c.c", "/src/a", ""}) {
    SCOPED_TRACE(path);
    auto want = plain.epilogues.equal_range(path);
    auto got = table.EpiloguesOf(path);
    ASSERT_EQ(got.size(), static_cast<size_t>(std::distance(want.first, want.second)));
    auto it = want.first;
    for (const TLineRow& row : got) ExpectSame(table, row, *(it++)->second);
  }
  // Each path is kept once.
  EXPECT_EQ(table.Paths().size(), 3u);
}

TEST(LineTable, EachPathAndEachUnitsFileIsKeptOnce) {
  const TLineTable table = Build(Mixed(), 0);
  EXPECT_EQ(table.Paths().size(), 3u);
  EXPECT_EQ(table.Sources().size(), 5u);
}

// First-generation rows are indexed by instruction-word address.
TEST(LineTable, ShiftedAddressesAreLookedUpAsShifted) {
  std::vector<Filed> rows;
  for (const Filed& r : Mixed())
    if (r.address <= (0xFFFFFFFFu >> 5))  // image addresses that fit 32 bits
      rows.push_back(r);
  const TLineTable table = Build(rows, 5);
  for (const Filed& r : rows) {
    const TLineRow* row = table.AtAddress(r.address);
    ASSERT_NE(row, nullptr) << r.address;
    EXPECT_EQ(row->lowAddr, r.address);
  }
  EXPECT_EQ(table.AtAddress(0x100u << 5), nullptr);
}

TEST(LineTable, EmptyTableAndEpilogueMarking) {
  TLineTable table;
  table.MarkLastEpilogue();  // no row yet: nothing to mark
  table.Finish(0);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.AtAddress(0), nullptr);
  EXPECT_TRUE(table.WithLine(1).empty());
  EXPECT_TRUE(table.EpiloguesOf("").empty());
  EXPECT_TRUE(table.ByLine().empty());

  TLineTable marked;
  const uint32_t a = marked.Source(1, 1, "a.c");
  const uint32_t b = marked.Source(2, 1, "b.c");
  marked.Append(1, 0x10, a, true, false);
  marked.Append(2, 0x14, a, true, false);
  marked.MarkLastEpilogue();  // the row kept last, even when another unit follows
  marked.Append(1, 0x20, b, true, false);
  marked.Finish(0);
  ASSERT_EQ(marked.Epilogues().size(), 1u);
  EXPECT_EQ(marked.Epilogues().begin()->lowAddr, 0x14u);
  EXPECT_TRUE(marked.EpiloguesOf("b.c").empty());
}

}  // namespace
