// Line-table rows of the symbol database in compact form.
//
// A program's line tables are by far the largest part of its symbol
// information, so a row is kept as a small value: its line, its address, an
// index into a table of sources (unit, file number and full path, each path
// stored once) and two flags. Rows stay in the order the line tables list
// them; sorted index vectors answer the lookups by line, by address and the
// epilogue rows of a source path.
//
// The DWARF reader fills the table and calls Finish once; afterwards it never
// changes, so several threads may read it without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

struct TLineRow {
  uint64_t line;            // line number
  uint32_t lowAddr;         // address (first generation: instruction-word address)
  uint32_t source : 30;     // index into the table's sources
  uint32_t isStmt : 1;      // the row begins a statement
  uint32_t isEpilogue : 1;  // an epilogue begins at the row
};

// Where rows come from: a compilation unit (counted from 1), the DWARF file
// number within its line table (counted from 1) and the full source path.
struct TLineSource {
  int32_t unit;
  int32_t fileNo;
  uint32_t path;  // index into the table's paths
};

class TLineTable {
 public:
  // A run of rows taken through one of the index vectors.
  class Rows {
   public:
    class iterator {
     public:
      using iterator_category = std::random_access_iterator_tag;
      using value_type = TLineRow;
      using difference_type = std::ptrdiff_t;
      using pointer = const TLineRow*;
      using reference = const TLineRow&;
      iterator() = default;
      iterator(const TLineRow* rows, const uint32_t* at) : rows(rows), at(at) {}
      reference operator*() const { return rows[*at]; }
      pointer operator->() const { return &rows[*at]; }
      iterator& operator++() {
        ++at;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++at;
        return old;
      }
      iterator& operator--() {
        --at;
        return *this;
      }
      iterator operator--(int) {
        iterator old = *this;
        --at;
        return old;
      }
      iterator& operator+=(difference_type n) {
        at += n;
        return *this;
      }
      iterator& operator-=(difference_type n) {
        at -= n;
        return *this;
      }
      iterator operator+(difference_type n) const { return iterator(rows, at + n); }
      iterator operator-(difference_type n) const { return iterator(rows, at - n); }
      friend iterator operator+(difference_type n, const iterator& it) { return it + n; }
      difference_type operator-(const iterator& other) const { return at - other.at; }
      reference operator[](difference_type n) const { return rows[at[n]]; }
      bool operator==(const iterator& other) const { return at == other.at; }
      bool operator!=(const iterator& other) const { return at != other.at; }
      bool operator<(const iterator& other) const { return at < other.at; }
      bool operator>(const iterator& other) const { return at > other.at; }
      bool operator<=(const iterator& other) const { return at <= other.at; }
      bool operator>=(const iterator& other) const { return at >= other.at; }
      // Position of the row in table order.
      uint32_t Index() const { return *at; }

     private:
      const TLineRow* rows = nullptr;
      const uint32_t* at = nullptr;
    };
    Rows() = default;
    Rows(const TLineRow* rows, const uint32_t* first, const uint32_t* last)
        : rows(rows), first(first), last(last) {}
    iterator begin() const { return iterator(rows, first); }
    iterator end() const { return iterator(rows, last); }
    size_t size() const { return static_cast<size_t>(last - first); }
    bool empty() const { return first == last; }

   private:
    const TLineRow* rows = nullptr;
    const uint32_t* first = nullptr;
    const uint32_t* last = nullptr;
  };

  // ------------------------------------------------------------ reading
  size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }
  // Every row in the order the line tables list them.
  const std::vector<TLineRow>& InTableOrder() const { return rows; }
  // Every row by line number; rows of one line in table order.
  Rows ByLine() const { return Whole(byLine); }
  // The rows of one line, in table order.
  Rows WithLine(uint64_t line) const;
  // Of the rows at an address, the first in ByLine order (the lowest line,
  // the earliest of those); null when no row starts there.
  const TLineRow* AtAddress(uint64_t address) const;
  // Rows where an epilogue begins, by full source path; rows of one path in
  // table order.
  Rows Epilogues() const { return Whole(epilogues); }
  Rows EpiloguesOf(const std::string& path) const;

  const std::string& Path(const TLineRow& row) const { return paths[sources[row.source].path]; }
  int32_t Unit(const TLineRow& row) const { return sources[row.source].unit; }
  int32_t FileNo(const TLineRow& row) const { return sources[row.source].fileNo; }
  const std::vector<TLineSource>& Sources() const { return sources; }
  const std::vector<std::string>& Paths() const { return paths; }

  // ------------------------------------------------------------ building
  // The source of a unit's file; the same triple always gives the same index.
  uint32_t Source(int32_t unit, int32_t fileNo, const std::string& path);
  void Append(uint64_t line, uint32_t address, uint32_t source, bool isStmt, bool isEpilogue);
  // Marks the last row as an epilogue row; nothing while the table is empty.
  void MarkLastEpilogue();
  // Shifts every address right by addressShift bits and builds the indexes.
  // Called once, when every row is in.
  void Finish(unsigned addressShift);

 private:
  Rows Whole(const std::vector<uint32_t>& index) const {
    return Rows(rows.data(), index.data(), index.data() + index.size());
  }

  std::vector<TLineRow> rows;
  std::vector<TLineSource> sources;
  std::vector<std::string> paths;
  std::vector<uint32_t> byLine;     // (line, table order)
  std::vector<uint32_t> byAddress;  // (address, line, table order)
  std::vector<uint32_t> epilogues;  // epilogue rows by (path, table order)

  // While building only.
  std::unordered_map<std::string, uint32_t> pathIds;
  std::map<std::tuple<int32_t, int32_t, uint32_t>, uint32_t> sourceIds;
};
