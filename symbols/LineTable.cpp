#include "symbols/LineTable.h"

#include <algorithm>

namespace {

constexpr uint32_t MaxSources = 1u << 30;  // what a row's source field holds

// Stable sort of row indexes by a key of the rows they name: least
// significant digit first, skipping the digits that every key shares (the
// high digits of line numbers and addresses mostly are).
template <class KeyOf>
void SortByKey(std::vector<uint32_t>& index, const TLineRow* rows, KeyOf keyOf) {
  if (index.size() < 2) return;
  uint64_t common = ~uint64_t(0), any = 0;
  for (uint32_t i : index) {
    const uint64_t key = keyOf(rows[i]);
    common &= key;
    any |= key;
  }
  const uint64_t varying = common ^ any;
  constexpr unsigned DigitBits = 11;
  constexpr uint64_t DigitMask = (uint64_t(1) << DigitBits) - 1;
  std::vector<uint32_t> scratch;
  std::vector<uint32_t> starts;
  for (unsigned shift = 0; shift < 64; shift += DigitBits) {
    if (((varying >> shift) & DigitMask) == 0) continue;
    if (scratch.empty()) {
      scratch.resize(index.size());
      starts.resize(DigitMask + 1);
    }
    std::fill(starts.begin(), starts.end(), 0u);
    for (uint32_t i : index) ++starts[(keyOf(rows[i]) >> shift) & DigitMask];
    uint32_t sum = 0;
    for (uint32_t& start : starts) {
      const uint32_t n = start;
      start = sum;
      sum += n;
    }
    for (uint32_t i : index) scratch[starts[(keyOf(rows[i]) >> shift) & DigitMask]++] = i;
    index.swap(scratch);
  }
}

}  // namespace

uint32_t TLineTable::Source(int32_t unit, int32_t fileNo, const std::string& path) {
  auto named = pathIds.find(path);
  uint32_t pathId = 0;
  if (named != pathIds.end()) {
    pathId = named->second;
  } else {
    pathId = static_cast<uint32_t>(paths.size());
    paths.push_back(path);
    pathIds.emplace(path, pathId);
  }
  const auto key = std::make_tuple(unit, fileNo, pathId);
  auto known = sourceIds.find(key);
  if (known != sourceIds.end()) return known->second;
  const uint32_t id = static_cast<uint32_t>(sources.size());
  sources.push_back(TLineSource{unit, fileNo, pathId});
  sourceIds.emplace(key, id);
  return id;
}

void TLineTable::Append(uint64_t line, uint32_t address, uint32_t source, bool isStmt, bool isEpilogue) {
  // Every source comes from a row, so there are never more of them than a
  // row can name; a source beyond that is not a row of this table.
  if (source >= MaxSources || source >= sources.size()) return;
  TLineRow row;
  row.line = line;
  row.lowAddr = address;
  row.source = source;
  row.isStmt = isStmt ? 1u : 0u;
  row.isEpilogue = isEpilogue ? 1u : 0u;
  rows.push_back(row);
}

void TLineTable::MarkLastEpilogue() {
  if (!rows.empty()) rows.back().isEpilogue = 1u;
}

void TLineTable::Finish(unsigned addressShift) {
  pathIds = {};
  sourceIds = {};
  if (addressShift != 0)
    for (TLineRow& row : rows) row.lowAddr >>= addressShift;

  const uint32_t count = static_cast<uint32_t>(rows.size());
  const TLineRow* r = rows.data();
  byLine.resize(count);
  for (uint32_t i = 0; i < count; ++i) byLine[i] = i;
  // Stable sorts: rows of one line stay in table order, and rows of one
  // address in the order of byLine.
  SortByKey(byLine, r, [](const TLineRow& row) { return row.line; });
  byAddress = byLine;
  SortByKey(byAddress, r, [](const TLineRow& row) { return uint64_t(row.lowAddr); });

  epilogues.clear();
  for (uint32_t i = 0; i < count; ++i)
    if (r[i].isEpilogue) epilogues.push_back(i);
  epilogues.shrink_to_fit();
  std::stable_sort(epilogues.begin(), epilogues.end(),
                   [this](uint32_t a, uint32_t b) { return Path(rows[a]) < Path(rows[b]); });
}

TLineTable::Rows TLineTable::WithLine(uint64_t line) const {
  const TLineRow* r = rows.data();
  auto first = std::lower_bound(byLine.begin(), byLine.end(), line,
                                [r](uint32_t row, uint64_t value) { return r[row].line < value; });
  auto last = std::upper_bound(first, byLine.end(), line,
                               [r](uint64_t value, uint32_t row) { return value < r[row].line; });
  return Rows(r, byLine.data() + (first - byLine.begin()), byLine.data() + (last - byLine.begin()));
}

const TLineRow* TLineTable::AtAddress(uint64_t address) const {
  // Row addresses are 32-bit: a wider address starts no row.
  if (address > 0xFFFFFFFFu) return nullptr;
  const uint32_t wanted = static_cast<uint32_t>(address);
  const TLineRow* r = rows.data();
  auto at = std::lower_bound(byAddress.begin(), byAddress.end(), wanted,
                             [r](uint32_t row, uint32_t value) { return r[row].lowAddr < value; });
  if (at == byAddress.end() || r[*at].lowAddr != wanted) return nullptr;
  return &r[*at];
}

TLineTable::Rows TLineTable::EpiloguesOf(const std::string& path) const {
  auto first =
      std::lower_bound(epilogues.begin(), epilogues.end(), path,
                       [this](uint32_t row, const std::string& text) { return Path(rows[row]) < text; });
  auto last = first;
  while (last != epilogues.end() && Path(rows[*last]) == path) ++last;
  return Rows(rows.data(), epilogues.data() + (first - epilogues.begin()),
              epilogues.data() + (last - epilogues.begin()));
}
