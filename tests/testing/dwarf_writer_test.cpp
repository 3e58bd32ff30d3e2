// The DWARF writer, read back with libdwarf (old interface) and readelf, in both
// byte orders and DWARF versions 2, 3 and 4.
#include <fcntl.h>
#include <libdwarf/dwarf.h>
#include <libdwarf/libdwarf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using zqtest::ByteOrder;
using zqtest::Die;
using zqtest::DwarfBuilder;
using zqtest::Expr;
using zqtest::LineRow;

// One location operation as libdwarf reports it.
struct Op {
  // atom is the DW_OP code; n1 and n2 are its first and second operands as libdwarf decodes them,
  // and an operation with one operand leaves n2 at 0, as in {DW_OP_breg5, 12, 0}.
  int atom;
  uint64_t n1, n2;
  bool operator==(const Op& o) const { return atom == o.atom && n1 == o.n1 && n2 == o.n2; }
};
// One location description: its range (0, 0 for a plain expression) and operations.
struct Loc {
  uint64_t lo, hi;
  std::vector<Op> ops;
  // Member-wise equality lets EXPECT_EQ compare whole vectors of locations and print both sides on
  // a mismatch.
  bool operator==(const Loc& o) const { return lo == o.lo && hi == o.hi && ops == o.ops; }
};

// One attribute with its value read in the way its form calls for.
struct ReadAttr {
  // at and form are the attribute and form codes; the form decides which one of u, s, text or
  // block readAttr fills, and the other value fields keep their defaults.
  Dwarf_Half at = 0, form = 0;
  uint64_t u = 0;    // address, constant, flag, global offset of a reference
  int64_t s = 0;     // sdata
  std::string text;  // string, strp
  std::vector<uint8_t> block;
  // Also stays false for any form that readAttr has no case for, so a zero in u can be told apart
  // from a value that was never read.
  bool ok = false;  // the value could be read
};

// An entry copied out of libdwarf into plain values, so a test can keep it after DwarfReader has
// deallocated the Dwarf_Die; children are kept in file order.
struct ReadDie {
  Dwarf_Half tag = 0;
  // Global .debug_info offset from dwarf_dieoffset, the same numbering the tests compare with the
  // builder's Die::offset().
  uint64_t offset = 0;
  std::vector<ReadAttr> attrs;
  std::vector<ReadDie> children;

  // Linear search that returns the first attribute with this code, or nullptr when the entry has
  // none.
  const ReadAttr* attr(Dwarf_Half at) const {
    for (const ReadAttr& a : attrs)
      if (a.at == at) return &a;
    return nullptr;
  }
  // The (attribute, form) pairs in the order libdwarf lists them, so one comparison checks both
  // the forms the writer chose and the order it wrote the attributes in.
  std::vector<std::pair<int, int>> shape() const {
    std::vector<std::pair<int, int>> out;
    for (const ReadAttr& a : attrs) out.push_back({a.at, a.form});
    return out;
  }
};

// One line-table row. file is the file number from the row, and path is the name libdwarf builds
// from the file entry, its include directory and the unit's comp_dir, e.g. "/src/main.c" or
// "/build/here.c".
struct ReadRow {
  uint64_t address = 0, line = 0, file = 0;
  std::string path;
  bool stmt = false, block = false, endSeq = false, prologue = false, epilogue = false;
};

// rowsOk is false whenever dwarf_srclines does not succeed, for example for a line program longer
// than its section, and rows then stays empty.
struct ReadUnit {
  Dwarf_Half version = 0;
  ReadDie root;
  std::vector<ReadRow> rows;
  bool rowsOk = false;
};

// An image opened with libelf and libdwarf; everything released at scope end.
class DwarfReader {
 public:
  // Each step runs only if the one before succeeded. If the file or ELF cannot be opened, init_
  // stays DW_DLV_ERROR and dbg_ stays null, so every test checks init() before reading.
  explicit DwarfReader(const std::string& path) {
    // libelf requires elf_version before elf_begin, otherwise elf_begin fails.
    elf_version(EV_CURRENT);
    fd_ = open(path.c_str(), O_RDONLY);
    if (fd_ >= 0) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    if (elf_) {
      Dwarf_Error err = nullptr;
      init_ = dwarf_elf_init(elf_, DW_DLC_READ, nullptr, nullptr, &dbg_, &err);
      // Cleared so the destructor never calls dwarf_finish on a handle that initialisation did not
      // produce.
      if (init_ != DW_DLV_OK) dbg_ = nullptr;
    }
  }
  // Released in reverse order of acquisition: libdwarf reads through the Elf handle, which in turn
  // reads through the descriptor.
  ~DwarfReader() {
    if (dbg_) {
      Dwarf_Error err = nullptr;
      dwarf_finish(dbg_, &err);
    }
    if (elf_) elf_end(elf_);
    if (fd_ >= 0) close(fd_);
  }
  int init() const { return init_; }
  Dwarf_Debug dbg() const { return dbg_; }

  // Reads units until the first failure; `status` is the result that ended the loop.
  std::vector<ReadUnit> units(int* status = nullptr) {
    // rc starts as an error, so a reader whose initialisation failed (dbg_ null) returns no units
    // and reports DW_DLV_ERROR.
    std::vector<ReadUnit> out;
    int rc = DW_DLV_ERROR;
    while (dbg_) {
      Dwarf_Unsigned len = 0, next = 0;
      Dwarf_Half version = 0, asize = 0;
      Dwarf_Off abbrev = 0;
      Dwarf_Error err = nullptr;
      // DW_DLV_NO_ENTRY is the normal end after the last unit; the tests expect it for a
      // well-formed section and DW_DLV_ERROR for an overlong unit length, a cut section or a bad
      // abbreviation offset.
      rc = dwarf_next_cu_header(dbg_, &len, &version, &abbrev, &asize, &next, &err);
      if (rc != DW_DLV_OK) break;
      ReadUnit u;
      u.version = version;
      Dwarf_Die cu = nullptr;
      // With a null die, dwarf_siblingof returns the root entry of the unit that the header call
      // just selected, so this call must come right after dwarf_next_cu_header.
      if (dwarf_siblingof(dbg_, nullptr, &cu, &err) != DW_DLV_OK) {
        // A unit whose root cannot be read ends the loop with an error, and the units already read
        // are still returned.
        rc = DW_DLV_ERROR;
        break;
      }
      // Both the tree walk and the line table need the live root entry, so both run before it is
      // deallocated.
      u.root = readDie(cu);
      u.rowsOk = readRows(cu, u.rows);
      dwarf_dealloc(dbg_, cu, DW_DLA_DIE);
      out.push_back(std::move(u));
    }
    if (status) *status = rc;
    return out;
  }

  // Reads DW_AT_location (or any attribute) of the entry at a global offset as a location list.
  std::vector<Loc> locations(uint64_t dieOffset, Dwarf_Half at, int* status = nullptr) {
    // Each call runs only while the previous one returned DW_DLV_OK, and status reports the first
    // other result, e.g. DW_DLV_NO_ENTRY when the entry lacks the attribute. dwarf_loclist_n
    // accepts both an inline expression (one Loc) and a .debug_loc reference (one Loc per list
    // entry).
    std::vector<Loc> out;
    Dwarf_Error err = nullptr;
    Dwarf_Die die = nullptr;
    // true selects .debug_info rather than .debug_types.
    int rc = dwarf_offdie_b(dbg_, dieOffset, true, &die, &err);
    Dwarf_Attribute attr = nullptr;
    if (rc == DW_DLV_OK) rc = dwarf_attr(die, at, &attr, &err);
    Dwarf_Locdesc** list = nullptr;
    Dwarf_Signed count = 0;
    if (rc == DW_DLV_OK) rc = dwarf_loclist_n(attr, &list, &count, &err);
    if (rc == DW_DLV_OK) {
      for (Dwarf_Signed i = 0; i < count; ++i) {
        // ld_lopc and ld_hipc give the entry's range, and ld_cents the number of operations in
        // ld_s.
        Loc l{list[i]->ld_lopc, list[i]->ld_hipc, {}};
        for (Dwarf_Half k = 0; k < list[i]->ld_cents; ++k) {
          const Dwarf_Loc& r = list[i]->ld_s[k];
          l.ops.push_back({r.lr_atom, r.lr_number, r.lr_number2});
        }
        out.push_back(l);
        // Under the old interface each descriptor's operation block and the descriptor itself are
        // freed separately, before the list that holds them.
        dwarf_dealloc(dbg_, list[i]->ld_s, DW_DLA_LOC_BLOCK);
        dwarf_dealloc(dbg_, list[i], DW_DLA_LOCDESC);
      }
      dwarf_dealloc(dbg_, list, DW_DLA_LIST);
    }
    // Each handle is non-null only if the call that filled it succeeded, so these checks free
    // exactly what was obtained.
    if (attr) dwarf_dealloc(dbg_, attr, DW_DLA_ATTR);
    if (die) dwarf_dealloc(dbg_, die, DW_DLA_DIE);
    if (status) *status = rc;
    return out;
  }

 private:
  // Depth-first copy of an entry and all of its descendants. Errors from dwarf_tag and
  // dwarf_dieoffset leave 0. A failing dwarf_child or dwarf_siblingof just ends the walk, so a
  // damaged entry shows up only as missing children, which the unknown-form case relies on.
  ReadDie readDie(Dwarf_Die die) {
    ReadDie d;
    Dwarf_Error err = nullptr;
    dwarf_tag(die, &d.tag, &err);
    Dwarf_Off off = 0;
    dwarf_dieoffset(die, &off, &err);
    d.offset = off;
    Dwarf_Attribute* list = nullptr;
    Dwarf_Signed count = 0;
    if (dwarf_attrlist(die, &list, &count, &err) == DW_DLV_OK) {
      for (Dwarf_Signed i = 0; i < count; ++i) {
        d.attrs.push_back(readAttr(list[i]));
        // Each attribute is converted first and freed afterwards; ReadAttr keeps only copies.
        dwarf_dealloc(dbg_, list[i], DW_DLA_ATTR);
      }
      dwarf_dealloc(dbg_, list, DW_DLA_LIST);
    }
    Dwarf_Die child = nullptr;
    if (dwarf_child(die, &child, &err) == DW_DLV_OK) {
      while (child) {
        d.children.push_back(readDie(child));
        Dwarf_Die next = nullptr;
        int rc = dwarf_siblingof(dbg_, child, &next, &err);
        // The current child is freed only after its sibling has been fetched, because
        // dwarf_siblingof starts from it.
        dwarf_dealloc(dbg_, child, DW_DLA_DIE);
        child = rc == DW_DLV_OK ? next : nullptr;
      }
    }
    return d;
  }

  // The form chooses both the libdwarf accessor and the ReadAttr field that receives the value.
  // Forms without a case are left unread, with ok false.
  ReadAttr readAttr(Dwarf_Attribute attr) {
    ReadAttr a;
    Dwarf_Error err = nullptr;
    dwarf_whatattr(attr, &a.at, &err);
    dwarf_whatform(attr, &a.form, &err);
    switch (a.form) {
      case DW_FORM_addr: {
        Dwarf_Addr v = 0;
        a.ok = dwarf_formaddr(attr, &v, &err) == DW_DLV_OK;
        a.u = v;
        break;
      }
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8:
      case DW_FORM_udata: {
        Dwarf_Unsigned v = 0;
        // dwarf_formudata widens the fixed-size and ULEB forms to 64 bits, so a data8 value such
        // as 0x1122334455667788 arrives intact in u.
        a.ok = dwarf_formudata(attr, &v, &err) == DW_DLV_OK;
        a.u = v;
        break;
      }
      case DW_FORM_sdata: {
        Dwarf_Signed v = 0;
        a.ok = dwarf_formsdata(attr, &v, &err) == DW_DLV_OK;
        a.s = v;
        break;
      }
      case DW_FORM_string:
      case DW_FORM_strp: {
        char* s = nullptr;
        // For strp the call follows the offset into .debug_str, so both string forms end up as
        // text, which is copied into a std::string here.
        a.ok = dwarf_formstring(attr, &s, &err) == DW_DLV_OK;
        if (a.ok) a.text = s;
        break;
      }
      case DW_FORM_flag:
      // flag_present carries no data byte; libdwarf reports it as true, which the version test
      // checks as u == 1.
      case DW_FORM_flag_present: {
        Dwarf_Bool v = 0;
        a.ok = dwarf_formflag(attr, &v, &err) == DW_DLV_OK;
        a.u = v;
        break;
      }
      case DW_FORM_ref1:
      case DW_FORM_ref2:
      case DW_FORM_ref4:
      case DW_FORM_ref8:
      case DW_FORM_ref_addr: {
        Dwarf_Off v = 0;
        // dwarf_global_formref turns unit-relative refN offsets into global .debug_info offsets,
        // so every reference form can be compared with Die::offset() whatever unit it sits in.
        a.ok = dwarf_global_formref(attr, &v, &err) == DW_DLV_OK;
        a.u = v;
        break;
      }
      case DW_FORM_sec_offset: {
        Dwarf_Off v = 0;
        // Here the same call yields the offset into the other section; the version test compares
        // it with the offset that addLineProgram returned.
        a.ok = dwarf_global_formref(attr, &v, &err) == DW_DLV_OK;
        a.u = v;
        break;
      }
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_exprloc: {
        Dwarf_Block* b = nullptr;
        a.ok = dwarf_formblock(attr, &b, &err) == DW_DLV_OK;
        if (a.ok) {
          const uint8_t* p = static_cast<const uint8_t*>(b->bl_data);
          // The bytes are copied before the Dwarf_Block is freed.
          a.block.assign(p, p + b->bl_len);
          dwarf_dealloc(dbg_, b, DW_DLA_BLOCK);
        }
        break;
      }
      default: break;
    }
    // err stays null unless one of the calls above failed.
    if (err) dwarf_dealloc(dbg_, err, DW_DLA_ERROR);
    return a;
  }

  // Returns false only when libdwarf cannot build the line table at all. A failing per-row
  // accessor leaves that field at 0, false or empty. The path strings are allocated and freed row
  // by row, and the row array is freed in one call at the end.
  bool readRows(Dwarf_Die cu, std::vector<ReadRow>& rows) {
    Dwarf_Line* lines = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_srclines(cu, &lines, &count, &err) != DW_DLV_OK) return false;
    for (Dwarf_Signed i = 0; i < count; ++i) {
      ReadRow r;
      Dwarf_Addr addr = 0;
      Dwarf_Unsigned n = 0, isa = 0, disc = 0;
      Dwarf_Bool b = 0, pro = 0, epi = 0;
      char* src = nullptr;
      dwarf_lineaddr(lines[i], &addr, &err);
      r.address = addr;
      dwarf_lineno(lines[i], &n, &err);
      r.line = n;
      dwarf_line_srcfileno(lines[i], &n, &err);
      r.file = n;
      if (dwarf_linesrc(lines[i], &src, &err) == DW_DLV_OK) {
        r.path = src;
        dwarf_dealloc(dbg_, src, DW_DLA_STRING);
      }
      dwarf_linebeginstatement(lines[i], &b, &err);
      r.stmt = b;
      dwarf_lineblock(lines[i], &b, &err);
      r.block = b;
      dwarf_lineendsequence(lines[i], &b, &err);
      r.endSeq = b;
      // The ISA and discriminator outputs are required by the call but not kept.
      dwarf_prologue_end_etc(lines[i], &pro, &epi, &isa, &disc, &err);
      r.prologue = pro;
      r.epilogue = epi;
      rows.push_back(r);
    }
    dwarf_srclines_dealloc(dbg_, lines, count);
    return true;
  }

  // -1 and nullptr mark resources that were never acquired, so the destructor skips them.
  int fd_ = -1;
  Elf* elf_ = nullptr;
  Dwarf_Debug dbg_ = nullptr;
  int init_ = DW_DLV_ERROR;
};

// Runs readelf on a file and returns what it printed (bounded).
std::string readelfDump(const std::string& path, const std::string& what) {
  // The path is single-quoted for the shell, and stderr is merged so a readelf error message ends
  // up in the dump that failing tests print.
  std::string cmd = "readelf --debug-dump=" + what + " '" + path + "' 2>&1";
  std::string out;
  // If popen fails the result is empty, so every later find in it fails. The size test comes after
  // each fread, so reading stops once 1 MiB is collected; the text can pass that by less than one
  // 4096-byte buffer.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0 && out.size() < (1u << 20)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Suffix for the generated test names, so a failure shows its byte order.
std::string orderName(ByteOrder o) { return o == ByteOrder::Little ? "LSB" : "MSB"; }

// Parameter: DWARF version and byte order.
class DwarfWriterTest : public ::testing::TestWithParam<std::tuple<int, ByteOrder>> {
 protected:
  // 2, 3 or 4, the first element of the parameter tuple.
  uint16_t version() const { return static_cast<uint16_t>(std::get<0>(GetParam())); }
  ByteOrder order() const { return std::get<1>(GetParam()); }

  // Writes the builder's sections into a second-generation image; returns its path.
  std::string write(DwarfBuilder& dw, const std::string& name = "dw.elf") {
    // EXPECT_TRUE rather than ASSERT because the helper returns a value; after a failed write the
    // path is still returned, and the reader's init check then fails.
    zqtest::ElfImage img = zqtest::q2Image(order());
    // One 32-byte zero-filled load segment at address 0x100 next to the debug sections.
    img.segments.push_back(zqtest::loadSegment(0x100, std::vector<uint8_t>(32, 0)));
    dw.addTo(img);
    // The file lives in the fixture's temporary directory; distinct names let one test write
    // several images.
    std::string path = dir.file(name), error;
    EXPECT_TRUE(zqtest::writeElf(img, path, &error)) << error;
    return path;
  }

  // A reference into another section (location list, line program): data4 up
  // to DWARF 3, DW_FORM_sec_offset from DWARF 4 on.
  void sectionRef(const Die& die, uint16_t at, uint32_t offset) const {
    if (version() >= 4)
      die.secOffset(at, offset);
    else
      die.data4(at, offset);
  }

  zqtest::TempDir dir{"dwarfwriter"};
};

// Three versions times two byte orders run every TEST_P six times, named for example "v3MSB".
INSTANTIATE_TEST_SUITE_P(VersionsAndOrders, DwarfWriterTest,
                         ::testing::Combine(::testing::Values(2, 3, 4),
                                            ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const auto& info) {
                           return "v" + std::to_string(std::get<0>(info.param)) +
                                  orderName(std::get<1>(info.param));
                         });

// Builds one unit with one entry of most kinds and a spread of forms: inline and strp strings,
// addr, data1/2/4/8, udata, sdata, flag, ref2, ref4, ref_addr and block1. Reads it back and checks
// tags, order, forms and values, then checks readelf's independent decoding.
TEST_P(DwarfWriterTest, EntriesComeBackWithTheirAttributesFormsAndValues) {
  DwarfBuilder dw(version(), order());
  Die cu = dw.unit();
  // The unit root mixes an inline string with two .debug_str strings, so both string forms are
  // read from the same entry.
  cu.string(DW_AT_producer, "zqcc 1.0")
      .strp(DW_AT_name, "main.c")
      .strp(DW_AT_comp_dir, "/src")
      .addr(DW_AT_low_pc, 0x100)
      .addr(DW_AT_high_pc, 0x180);
  Die intType = cu.child(DW_TAG_base_type)
                    .string(DW_AT_name, "int")
                    .data1(DW_AT_byte_size, 4)
                    .data1(DW_AT_encoding, DW_ATE_signed);
  // Byte size before the name, the order a reader may care about.
  Die st = cu.child(DW_TAG_structure_type).data2(DW_AT_byte_size, 12).strp(DW_AT_name, "pair");
  st.child(DW_TAG_member)
      .string(DW_AT_name, "a")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, Expr().plusUconst(0));
  st.child(DW_TAG_member)
      .string(DW_AT_name, "b")
      .ref4(DW_AT_type, intType)
      .data1(DW_AT_data_member_location, 4);
  // 300 needs two ULEB128 bytes (0xAC 0x02), so it exercises a multi-byte udata.
  Die un = cu.child(DW_TAG_union_type).string(DW_AT_name, "u").udata(DW_AT_byte_size, 300);
  un.child(DW_TAG_member).string(DW_AT_name, "w").ref4(DW_AT_type, intType);
  Die arr = cu.child(DW_TAG_array_type).ref4(DW_AT_type, intType);
  arr.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 9);
  Die ptr = cu.child(DW_TAG_pointer_type).data1(DW_AT_byte_size, 4).ref4(DW_AT_type, st);
  // The form is chosen explicitly here, and the read side checks for DW_FORM_ref2.
  Die td = cu.child(DW_TAG_typedef).string(DW_AT_name, "pp").ref(DW_AT_type, DW_FORM_ref2, ptr);
  Die fn = cu.child(DW_TAG_subprogram)
               .string(DW_AT_name, "main")
               .flag(DW_AT_external)
               .data1(DW_AT_decl_file, 1)
               .sdata(DW_AT_decl_line, -7)
               .addr(DW_AT_low_pc, 0x100)
               .addr(DW_AT_high_pc, 0x140);
  fn.child(DW_TAG_formal_parameter)
      .string(DW_AT_name, "argc")
      .refAddr(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().breg(1, -8));
  Die blk = fn.child(DW_TAG_lexical_block).addr(DW_AT_low_pc, 0x110).addr(DW_AT_high_pc, 0x120);
  blk.child(DW_TAG_variable)
      .string(DW_AT_name, "t")
      .ref4(DW_AT_type, td)
      .data8(DW_AT_const_value, 0x1122334455667788ull);
  fn.child(DW_TAG_label).string(DW_AT_name, "again").addr(DW_AT_low_pc, 0x118);
  // An explicit false flag is written as a data byte and read back as 0. 0xDEADBEEF has four
  // distinct bytes, so a wrong byte order changes the value read back.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "g")
      .ref4(DW_AT_type, arr)
      .flag(DW_AT_external, false)
      .data4(DW_AT_decl_line, 0xDEADBEEF)
      .block1(DW_AT_location, Expr().addr(0x2000));
  std::string path = write(dw);

  DwarfReader r(path);
  ASSERT_EQ(r.init(), DW_DLV_OK);
  int status = 0;
  std::vector<ReadUnit> units = r.units(&status);
  // After the single unit the loop must end on DW_DLV_NO_ENTRY, not on an error.
  EXPECT_EQ(status, DW_DLV_NO_ENTRY);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].version, version());
  const ReadDie& c = units[0].root;
  EXPECT_EQ(c.tag, DW_TAG_compile_unit);
  using Shape = std::vector<std::pair<int, int>>;
  EXPECT_EQ(c.shape(), (Shape{{DW_AT_producer, DW_FORM_string},
                              {DW_AT_name, DW_FORM_strp},
                              {DW_AT_comp_dir, DW_FORM_strp},
                              {DW_AT_low_pc, DW_FORM_addr},
                              {DW_AT_high_pc, DW_FORM_addr}}));
  EXPECT_EQ(c.attr(DW_AT_producer)->text, "zqcc 1.0");
  EXPECT_EQ(c.attr(DW_AT_name)->text, "main.c");
  EXPECT_EQ(c.attr(DW_AT_comp_dir)->text, "/src");
  EXPECT_EQ(c.attr(DW_AT_high_pc)->u, 0x180u);

  std::vector<int> tags;
  for (const ReadDie& d : c.children) tags.push_back(d.tag);
  EXPECT_EQ(tags,
            (std::vector<int>{DW_TAG_base_type, DW_TAG_structure_type, DW_TAG_union_type, DW_TAG_array_type,
                              DW_TAG_pointer_type, DW_TAG_typedef, DW_TAG_subprogram, DW_TAG_variable}));
  // The tag comparison prints any mismatch; this assert then stops the test before the fixed
  // indexes below could go out of range.
  ASSERT_EQ(c.children.size(), 8u);
  const ReadDie& rInt = c.children[0];
  const ReadDie& rSt = c.children[1];
  const ReadDie& rUn = c.children[2];
  const ReadDie& rArr = c.children[3];
  const ReadDie& rPtr = c.children[4];
  const ReadDie& rTd = c.children[5];
  const ReadDie& rFn = c.children[6];
  const ReadDie& rG = c.children[7];

  EXPECT_EQ(rInt.offset, intType.offset());
  EXPECT_EQ(rInt.attr(DW_AT_encoding)->u, static_cast<uint64_t>(DW_ATE_signed));
  EXPECT_EQ(rSt.shape(), (Shape{{DW_AT_byte_size, DW_FORM_data2}, {DW_AT_name, DW_FORM_strp}}));
  EXPECT_EQ(rSt.attr(DW_AT_byte_size)->u, 12u);
  EXPECT_EQ(rSt.attr(DW_AT_name)->text, "pair");
  ASSERT_EQ(rSt.children.size(), 2u);
  EXPECT_EQ(rSt.children[0].attr(DW_AT_type)->u, intType.offset());
  // plusUconst(0) encodes as the opcode followed by a one-byte ULEB128 zero.
  EXPECT_EQ(rSt.children[0].attr(DW_AT_data_member_location)->block,
            (std::vector<uint8_t>{DW_OP_plus_uconst, 0}));
  EXPECT_EQ(rSt.children[1].attr(DW_AT_data_member_location)->form, DW_FORM_data1);
  EXPECT_EQ(rSt.children[1].attr(DW_AT_data_member_location)->u, 4u);
  EXPECT_EQ(rUn.attr(DW_AT_byte_size)->u, 300u);
  ASSERT_EQ(rUn.children.size(), 1u);
  EXPECT_EQ(rUn.children[0].tag, DW_TAG_member);
  ASSERT_EQ(rArr.children.size(), 1u);
  EXPECT_EQ(rArr.children[0].tag, DW_TAG_subrange_type);
  EXPECT_EQ(rArr.children[0].attr(DW_AT_upper_bound)->u, 9u);
  EXPECT_EQ(rPtr.attr(DW_AT_type)->u, st.offset());
  EXPECT_EQ(rTd.attr(DW_AT_type)->form, DW_FORM_ref2);
  EXPECT_EQ(rTd.attr(DW_AT_type)->u, ptr.offset());

  EXPECT_EQ(rFn.shape(), (Shape{{DW_AT_name, DW_FORM_string},
                                {DW_AT_external, DW_FORM_flag},
                                {DW_AT_decl_file, DW_FORM_data1},
                                {DW_AT_decl_line, DW_FORM_sdata},
                                {DW_AT_low_pc, DW_FORM_addr},
                                {DW_AT_high_pc, DW_FORM_addr}}));
  EXPECT_EQ(rFn.attr(DW_AT_external)->u, 1u);
  EXPECT_EQ(rFn.attr(DW_AT_decl_line)->s, -7);
  EXPECT_EQ(rFn.attr(DW_AT_low_pc)->u, 0x100u);
  EXPECT_EQ(rFn.attr(DW_AT_high_pc)->u, 0x140u);
  ASSERT_EQ(rFn.children.size(), 3u);
  EXPECT_EQ(rFn.children[0].tag, DW_TAG_formal_parameter);
  EXPECT_EQ(rFn.children[0].attr(DW_AT_type)->form, DW_FORM_ref_addr);
  EXPECT_EQ(rFn.children[0].attr(DW_AT_type)->u, intType.offset());
  EXPECT_EQ(rFn.children[1].tag, DW_TAG_lexical_block);
  ASSERT_EQ(rFn.children[1].children.size(), 1u);
  EXPECT_EQ(rFn.children[1].children[0].attr(DW_AT_type)->u, td.offset());
  EXPECT_EQ(rFn.children[1].children[0].attr(DW_AT_const_value)->u, 0x1122334455667788ull);
  EXPECT_EQ(rFn.children[2].tag, DW_TAG_label);
  EXPECT_EQ(rFn.children[2].attr(DW_AT_low_pc)->u, 0x118u);
  EXPECT_EQ(rG.attr(DW_AT_external)->u, 0u);
  EXPECT_EQ(rG.attr(DW_AT_decl_line)->u, 0xDEADBEEFu);
  // For g only presence and a successful read are checked; the location operations are covered by
  // the next test.
  for (const ReadAttr* a : {rG.attr(DW_AT_type), rG.attr(DW_AT_location)}) {
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->ok);
  }

  // The spacing inside these strings matches readelf's column layout, so each search needs readelf
  // to agree with the exact value.
  std::string dump = readelfDump(path, "info");
  for (const char* text :
       {"DW_AT_producer    : zqcc 1.0", "DW_TAG_lexical_block", "DW_TAG_label", "DW_AT_decl_line   : -7",
        "DW_AT_const_value : 0x1122334455667788", "DW_AT_upper_bound : 9", "DW_AT_byte_size   : 300"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  // Attribute order within the structure entry: byte size, then name.
  size_t size = dump.find("DW_AT_byte_size   : 12"), name = dump.find("): pair");
  ASSERT_NE(size, std::string::npos) << dump;
  ASSERT_NE(name, std::string::npos) << dump;
  // The name is a strp, and readelf shows such a value ending in "): pair".
  EXPECT_LT(size, name);
}

// Reads back four locations: an absolute address, a base register with a negative offset, bregx
// with an extended register, and a .debug_loc list referenced with the form of the version. Both
// libdwarf and readelf must decode each one.
TEST_P(DwarfWriterTest, LocationsComeBackAsWritten) {
  DwarfBuilder dw(version(), order());
  // Added before the unit; the returned .debug_loc offset is what d's DW_AT_location points at.
  // The unit's low_pc is 0, so the list ranges read back as written.
  uint32_t list =
      dw.addLocationList({{0x00, 0x10, Expr().breg(5, 12)}, {0x10, 0x40, Expr().addr(0x12345678)}});
  Die cu = dw.unit();
  cu.string(DW_AT_name, "loc.c").addr(DW_AT_low_pc, 0).addr(DW_AT_high_pc, 0x40);
  Die a = cu.child(DW_TAG_variable).string(DW_AT_name, "a").block1(DW_AT_location, Expr().addr(0xCAFE0010));
  Die b = cu.child(DW_TAG_variable).string(DW_AT_name, "b").block1(DW_AT_location, Expr().breg(31, -20));
  // Plain block (ULEB128 length) rather than block1; bregx carries a ULEB register and an SLEB
  // offset.
  Die c = cu.child(DW_TAG_variable).string(DW_AT_name, "c").block(DW_AT_location, Expr().bregx(70, 400));
  Die d = cu.child(DW_TAG_variable).string(DW_AT_name, "d");
  sectionRef(d, DW_AT_location, list);
  std::string path = write(dw);

  DwarfReader r(path);
  ASSERT_EQ(r.init(), DW_DLV_OK);
  // Confirms one well-formed unit before entries are looked up by offset.
  ASSERT_EQ(r.units().size(), 1u);
  // Looks up DW_AT_location of a builder entry by its global offset and expects a successful read.
  auto only = [&](Die die) {
    int status = 0;
    std::vector<Loc> l = r.locations(die.offset(), DW_AT_location, &status);
    EXPECT_EQ(status, DW_DLV_OK);
    return l;
  };
  // Negative offsets come back as the two's complement in the unsigned operand.
  std::vector<Loc> la = only(a);
  ASSERT_EQ(la.size(), 1u);
  EXPECT_EQ(la[0].ops, (std::vector<Op>{{DW_OP_addr, 0xCAFE0010u, 0}}));
  std::vector<Loc> lb = only(b);
  ASSERT_EQ(lb.size(), 1u);
  EXPECT_EQ(lb[0].ops, (std::vector<Op>{{DW_OP_breg31, static_cast<uint64_t>(int64_t{-20}), 0}}));
  std::vector<Loc> lc = only(c);
  ASSERT_EQ(lc.size(), 1u);
  EXPECT_EQ(lc[0].ops, (std::vector<Op>{{DW_OP_bregx, 70, 400}}));
  std::vector<Loc> ld = only(d);
  ASSERT_EQ(ld.size(), 2u);
  EXPECT_EQ(ld[0].lo, 0x00u);
  EXPECT_EQ(ld[0].hi, 0x10u);
  EXPECT_EQ(ld[0].ops, (std::vector<Op>{{DW_OP_breg5, 12, 0}}));
  EXPECT_EQ(ld[1].lo, 0x10u);
  EXPECT_EQ(ld[1].hi, 0x40u);
  EXPECT_EQ(ld[1].ops, (std::vector<Op>{{DW_OP_addr, 0x12345678u, 0}}));

  // Both sections are dumped, because the inline expressions show up in info and the list entries
  // in loc.
  std::string dump = readelfDump(path, "info,loc");
  EXPECT_NE(dump.find("DW_OP_addr: cafe0010"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DW_OP_breg31 (r31): -20"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DW_OP_bregx: 70 (r70) 400"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DW_OP_breg5 (r5): 12"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DW_OP_addr: 12345678"), std::string::npos) << dump;
}

// The forms a compiler of each version writes: up to DWARF 3 a flag byte, a
// block and data4 section offsets; DWARF 4 flag_present, exprloc, sec_offset
// and the high address as a length.
TEST_P(DwarfWriterTest, FormsOfTheVersionComeBackAsWritten) {
  // Chooses which set of forms is written and which the assertions below expect.
  const bool v4 = version() >= 4;
  DwarfBuilder dw(version(), order());
  zqtest::LineProgram lp;
  lp.files = {{"v.c", 0}};
  LineRow row;
  row.address = 0x100;
  row.line = 7;
  // One real row followed by an end-of-sequence row at 0x110, so libdwarf reports two rows.
  lp.rows = {row, LineRow::end(0x110)};
  // Added before the unit; the returned .debug_line offset is the value of DW_AT_stmt_list.
  uint32_t lines = dw.addLineProgram(lp);
  Die cu = dw.unit();
  cu.string(DW_AT_name, "v.c");
  sectionRef(cu, DW_AT_stmt_list, lines);
  Die fn = cu.child(DW_TAG_subprogram).string(DW_AT_name, "f").addr(DW_AT_low_pc, 0x100);
  Die x = fn.child(DW_TAG_variable).string(DW_AT_name, "x");
  if (v4) {
    // A high_pc of data4 0x10 is a length: 0x100 + 0x10 = 0x110, the same end that the addr form
    // gives before version 4.
    fn.data4(DW_AT_high_pc, 0x10).flagPresent(DW_AT_external).exprloc(DW_AT_frame_base, Expr().reg(3));
    x.exprloc(DW_AT_location, Expr().fbreg(-4));
  } else {
    fn.addr(DW_AT_high_pc, 0x110).flag(DW_AT_external).block1(DW_AT_frame_base, Expr().reg(3));
    x.block1(DW_AT_location, Expr().fbreg(-4));
  }
  std::string path = write(dw);

  DwarfReader r(path);
  ASSERT_EQ(r.init(), DW_DLV_OK);
  std::vector<ReadUnit> units = r.units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].version, version());
  ASSERT_TRUE(units[0].rowsOk);
  ASSERT_EQ(units[0].rows.size(), 2u);
  EXPECT_EQ(units[0].rows[0].line, 7u);
  EXPECT_EQ(units[0].rows[0].address, 0x100u);
  const ReadAttr* stmt = units[0].root.attr(DW_AT_stmt_list);
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->form, v4 ? DW_FORM_sec_offset : DW_FORM_data4);
  EXPECT_TRUE(stmt->ok);
  EXPECT_EQ(stmt->u, lines);
  ASSERT_EQ(units[0].root.children.size(), 1u);
  const ReadDie& f = units[0].root.children[0];
  const ReadAttr* external = f.attr(DW_AT_external);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->form, v4 ? DW_FORM_flag_present : DW_FORM_flag);
  EXPECT_TRUE(external->ok);
  EXPECT_EQ(external->u, 1u);
  const ReadAttr* high = f.attr(DW_AT_high_pc);
  ASSERT_NE(high, nullptr);
  // The raw value is compared: a length of 0x10 under DWARF 4, the address 0x110 otherwise; the
  // reader never adds low_pc.
  EXPECT_EQ(high->u, v4 ? 0x10u : 0x110u);
  EXPECT_EQ(f.attr(DW_AT_frame_base)->form, v4 ? DW_FORM_exprloc : DW_FORM_block1);
  EXPECT_EQ(f.attr(DW_AT_frame_base)->block, (std::vector<uint8_t>{DW_OP_reg3}));
  // block1 and exprloc must decode to the same single fbreg operation.
  std::vector<Loc> loc = r.locations(x.offset(), DW_AT_location);
  ASSERT_EQ(loc.size(), 1u);
  EXPECT_EQ(loc[0].ops, (std::vector<Op>{{DW_OP_fbreg, static_cast<uint64_t>(int64_t{-4}), 0}}));
}

TEST_P(DwarfWriterTest, LineRowsComeBackAsWritten) {
  // Each pass builds a fresh builder and image, once with rows emitted by DW_LNS_copy and once by
  // special opcodes; both must yield the same rows.
  for (bool special : {false, true}) {
    SCOPED_TRACE(special ? "special opcodes" : "copy");
    DwarfBuilder dw(version(), order());
    zqtest::LineProgram lp;
    lp.includeDirs = {"/src", "/src/inc"};
    // Each file names its include directory by 1-based index, and 0 stands for the unit's
    // comp_dir, which is why here.c resolves to /build.
    lp.files = {{"main.c", 1}, {"defs.h", 2}, {"here.c", 0}};
    lp.specialOpcodes = special;
    auto row = [](uint32_t addr, uint64_t file, uint64_t line, bool stmt, bool block) {
      LineRow r;
      r.address = addr;
      r.file = file;
      r.line = line;
      r.isStmt = stmt;
      r.basicBlock = block;
      return r;
    };
    // Two sequences. Lines go down as well as up (12 to 3 to 9) and the file changes mid-sequence,
    // so negative line advances and file switches are both encoded.
    lp.rows = {row(0x100, 1, 10, true, true),
               row(0x104, 1, 12, false, false),
               row(0x108, 2, 3, true, true),
               row(0x110, 1, 9, true, false),
               LineRow::end(0x118),
               row(0x200, 3, 100, true, true),
               LineRow::end(0x240)};
    uint32_t lines = dw.addLineProgram(lp);
    Die cu = dw.unit();
    cu.string(DW_AT_name, "main.c").string(DW_AT_comp_dir, "/build");
    sectionRef(cu, DW_AT_stmt_list, lines);
    std::string path = write(dw);

    DwarfReader r(path);
    ASSERT_EQ(r.init(), DW_DLV_OK);
    std::vector<ReadUnit> units = r.units();
    ASSERT_EQ(units.size(), 1u);
    ASSERT_TRUE(units[0].rowsOk);
    const std::vector<ReadRow>& got = units[0].rows;
    // libdwarf returns one row per written row, end-of-sequence rows included.
    ASSERT_EQ(got.size(), lp.rows.size());
    // Indexed by file number; slot 0 is unused because file numbers start at 1.
    const char* paths[] = {"", "/src/main.c", "/src/inc/defs.h", "/build/here.c"};
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const LineRow& w = lp.rows[i];
      EXPECT_EQ(got[i].address, w.address);
      EXPECT_EQ(got[i].endSeq, w.endSequence);
      // An end-of-sequence row is compared only by address and flag.
      if (w.endSequence) continue;
      EXPECT_EQ(got[i].line, w.line);
      EXPECT_EQ(got[i].file, w.file);
      EXPECT_EQ(got[i].path, paths[w.file]);
      EXPECT_EQ(got[i].stmt, w.isStmt);
      EXPECT_EQ(got[i].block, w.basicBlock);
      EXPECT_FALSE(got[i].epilogue);
    }

    // readelf's decoded table: base name, line ("-" ends a sequence), address, "x" for a statement.
    std::vector<std::string> want, seen;
    const char* base[] = {"", "main.c", "defs.h", "here.c"};
    // readelf labels an end-of-sequence row with the file current before it, and the state machine
    // resets file to 1 after it. So 0x118 prints as "main.c - 0x118" and 0x240 as "here.c -
    // 0x240".
    uint64_t file = 1;
    for (const LineRow& w : lp.rows) {
      char buf[128];
      if (w.endSequence)
        std::snprintf(buf, sizeof buf, "%s - 0x%x", base[file], w.address);
      else
        std::snprintf(buf, sizeof buf, "%s %u 0x%x%s", base[w.file], static_cast<unsigned>(w.line), w.address,
                      w.isStmt ? " x" : "");
      file = w.endSequence ? 1 : w.file;
      want.push_back(buf);
    }
    std::string dump = readelfDump(path, "decodedline");
    size_t pos = 0;
    // Splits each dump line on spaces and tabs; k runs up to eol so the last word is flushed too.
    while (pos < dump.size()) {
      size_t eol = dump.find('\n', pos);
      if (eol == std::string::npos) eol = dump.size();
      std::vector<std::string> words;
      std::string word;
      for (size_t k = pos; k <= eol; ++k) {
        if (k == eol || dump[k] == ' ' || dump[k] == '\t') {
          if (!word.empty()) words.push_back(word);
          word.clear();
        } else {
          word += dump[k];
        }
      }
      // Only table rows have an address as third word. E.g. "main.c 10 0x100 x" keeps the first
      // three words, plus "x" when the last word marks a statement.
      if (words.size() >= 3 && words[2].rfind("0x", 0) == 0) {
        std::string line = words[0] + " " + words[1] + " " + words[2];
        if (words.back() == "x") line += " x";
        seen.push_back(line);
      }
      // At the last line eol equals the size, so pos moves past the end and the loop stops.
      pos = eol + 1;
    }
    EXPECT_EQ(seen, want) << dump;
  }
}

TEST_P(DwarfWriterTest, PrologueAndEpilogueFlagsAndTheEndSequenceQuirk) {
  for (bool special : {false, true}) {
    SCOPED_TRACE(special ? "special opcodes" : "copy");
    DwarfBuilder dw(version(), order());
    zqtest::LineProgram lp;
    lp.files = {{"f.c", 0}};
    lp.specialOpcodes = special;
    LineRow a, b, c;
    // a sets prologue_end, c sets epilogue_begin together with basic_block, and b sets neither, so
    // each flag must show up on exactly one row.
    a.address = 0x10, a.line = 1, a.prologueEnd = true;
    b.address = 0x14, b.line = 2, b.basicBlock = true;
    c.address = 0x18, c.line = 3, c.epilogueBegin = true, c.basicBlock = true;
    lp.rows = {a, b, c, LineRow::end(0x20)};
    uint32_t lines = dw.addLineProgram(lp);
    sectionRef(dw.unit().string(DW_AT_name, "f.c"), DW_AT_stmt_list, lines);
    std::string path = write(dw);

    DwarfReader r(path);
    ASSERT_EQ(r.init(), DW_DLV_OK);
    std::vector<ReadUnit> units = r.units();
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0].rows.size(), 4u);
    const std::vector<ReadRow>& got = units[0].rows;
    EXPECT_TRUE(got[0].prologue);
    EXPECT_FALSE(got[1].prologue);
    EXPECT_FALSE(got[1].epilogue);
    EXPECT_TRUE(got[2].epilogue);
    EXPECT_TRUE(got[2].block);
    EXPECT_EQ(got[2].line, 3u);
    EXPECT_EQ(got[2].address, 0x18u);
    EXPECT_FALSE(got[3].epilogue);
    EXPECT_TRUE(got[3].endSeq);
    EXPECT_FALSE(got[1].endSeq);
    // libdwarf 20210528 quirk: a row appended by a special opcode while
    // epilogue_begin is set also reads as end_sequence; the same row appended
    // by DW_LNS_copy does not. The program is as written (readelf below), so
    // readers that drop end-of-sequence rows lose such epilogue rows.
    EXPECT_EQ(got[2].endSeq, special);

    // The raw opcode dump shows what was actually emitted, whatever libdwarf makes of it.
    std::string dump = readelfDump(path, "rawline");
    EXPECT_NE(dump.find("Set prologue_end to true"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Set epilogue_begin to true"), std::string::npos) << dump;
    EXPECT_NE(dump.find("End of Sequence"), std::string::npos) << dump;
  }
}

// Two units: v in the second refers forward to a type defined after it in its own unit (ref4) and
// back to a type in the first unit (ref_addr).
TEST_P(DwarfWriterTest, SeveralUnitsAndCrossUnitReferences) {
  DwarfBuilder dw(version(), order());
  Die u1 = dw.unit();
  u1.string(DW_AT_name, "one.c");
  Die t1 = u1.child(DW_TAG_base_type).string(DW_AT_name, "char").data1(DW_AT_byte_size, 1);
  Die u2 = dw.unit();
  u2.string(DW_AT_name, "two.c");
  Die later = u2.child(DW_TAG_variable).string(DW_AT_name, "v");
  Die t2 = u2.child(DW_TAG_base_type).string(DW_AT_name, "float").data1(DW_AT_byte_size, 4);
  // Both references are added after t2 exists, so the builder can give an entry's reference before
  // the target's own attributes are written.
  later.ref4(DW_AT_type, t2).refAddr(DW_AT_sibling, t1);  // forward in-unit, backward cross-unit
  std::string path = write(dw);

  DwarfReader r(path);
  ASSERT_EQ(r.init(), DW_DLV_OK);
  std::vector<ReadUnit> units = r.units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].root.attr(DW_AT_name)->text, "two.c");
  ASSERT_EQ(units[1].root.children.size(), 2u);
  const ReadDie& v = units[1].root.children[0];
  EXPECT_EQ(v.attr(DW_AT_type)->u, t2.offset());
  EXPECT_EQ(v.attr(DW_AT_sibling)->u, t1.offset());
  // The builder's offsets must match libdwarf's global numbering in the first unit too.
  EXPECT_EQ(units[0].root.children[0].offset, t1.offset());
}

// Each case sits in its own scope and file, so its reader is closed before the next image is
// written.
TEST_P(DwarfWriterTest, MalformedDataOnPurpose) {
  {
    SCOPED_TRACE("a type that refers to itself");
    DwarfBuilder dw(version(), order());
    Die cu = dw.unit();
    Die self = cu.child(DW_TAG_pointer_type).data1(DW_AT_byte_size, 4);
    // The pointer's type is its own offset; the reader copies the reference without following it.
    self.ref4(DW_AT_type, self);
    DwarfReader r(write(dw, "self.elf"));
    ASSERT_EQ(r.init(), DW_DLV_OK);
    std::vector<ReadUnit> units = r.units();
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0].root.children.size(), 1u);
    EXPECT_EQ(units[0].root.children[0].attr(DW_AT_type)->u, units[0].root.children[0].offset);
  }
  {
    SCOPED_TRACE("unit length past the end of the section");
    DwarfBuilder dw(version(), order());
    zqtest::UnitOptions opt;
    // A unit length beyond the section: libdwarf rejects the header, so no unit is returned and
    // the loop ends with an error.
    opt.unitLength = 0x1000;
    dw.unit(DW_TAG_compile_unit, opt).string(DW_AT_name, "cut.c");
    DwarfReader r(write(dw, "long.elf"));
    ASSERT_EQ(r.init(), DW_DLV_OK);
    int status = 0;
    EXPECT_TRUE(r.units(&status).empty());
    EXPECT_EQ(status, DW_DLV_ERROR);
  }
  {
    SCOPED_TRACE("section cut inside the second unit");
    DwarfBuilder dw(version(), order());
    dw.unit().string(DW_AT_name, "whole.c");
    dw.unit().string(DW_AT_name, "cut-short-here.c");
    zqtest::ElfImage img = zqtest::q2Image(order());
    dw.addTo(img);
    zqtest::Section* info = img.section(".debug_info");
    ASSERT_NE(info, nullptr);
    // Dropping the last 8 bytes cuts into the second unit; the first unit must still read back in
    // full before the loop fails.
    info->bytes.resize(info->bytes.size() - 8);
    std::string path = dir.file("cut.elf"), error;
    ASSERT_TRUE(zqtest::writeElf(img, path, &error)) << error;
    DwarfReader r(path);
    ASSERT_EQ(r.init(), DW_DLV_OK);
    int status = 0;
    std::vector<ReadUnit> units = r.units(&status);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].root.attr(DW_AT_name)->text, "whole.c");
    EXPECT_EQ(status, DW_DLV_ERROR);
  }
  {
    SCOPED_TRACE("line program longer than its section");
    DwarfBuilder dw(version(), order());
    zqtest::LineProgram lp;
    lp.files = {{"l.c", 0}};
    lp.rows = {LineRow{}, LineRow::end(0x10)};
    // The line program claims more bytes than .debug_line has: the unit still reads, but
    // dwarf_srclines fails and rowsOk is false.
    lp.unitLength = 0x4000;
    uint32_t lines = dw.addLineProgram(lp);
    sectionRef(dw.unit().string(DW_AT_name, "l.c"), DW_AT_stmt_list, lines);
    DwarfReader r(write(dw, "line.elf"));
    ASSERT_EQ(r.init(), DW_DLV_OK);
    std::vector<ReadUnit> units = r.units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_FALSE(units[0].rowsOk);
  }
  {
    SCOPED_TRACE("abbreviation offset past the table");
    DwarfBuilder dw(version(), order());
    zqtest::UnitOptions opt;
    // The abbreviation offset lies past the table, so the first header already fails and no unit
    // is returned.
    opt.abbrevOffset = 0x999;
    dw.unit(DW_TAG_compile_unit, opt).string(DW_AT_name, "a.c");
    DwarfReader r(write(dw, "abbrev.elf"));
    ASSERT_EQ(r.init(), DW_DLV_OK);
    int status = 0;
    EXPECT_TRUE(r.units(&status).empty());
    EXPECT_EQ(status, DW_DLV_ERROR);
  }
  {
    SCOPED_TRACE("unknown attribute form");
    DwarfBuilder dw(version(), order());
    Die cu = dw.unit();
    cu.string(DW_AT_name, "odd.c");
    // Writes an attribute with form code 0x7e and three raw bytes, a form the readers do not know.
    cu.child(DW_TAG_variable).raw(DW_AT_name, 0x7e, {1, 2, 3});
    DwarfReader r(write(dw, "form.elf"));
    ASSERT_EQ(r.init(), DW_DLV_OK);
    std::vector<ReadUnit> units = r.units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].root.attr(DW_AT_name)->text, "odd.c");
    // libdwarf refuses the entry whose abbreviation names an unknown form.
    EXPECT_TRUE(units[0].root.children.empty());
    // readelf's abbreviation dump names the unknown form.
    EXPECT_NE(readelfDump(dir.file("form.elf"), "abbrev").find("Unknown FORM value: 7e"), std::string::npos);
  }
}

// Not parameterised: inspects the raw section bytes from sections() without building an ELF image.
TEST(DwarfWriterBytes, ByteOrderFollowsTheImageAndStringsAreShared) {
  auto build = [](ByteOrder order) {
    DwarfBuilder dw(3, order);
    Die cu = dw.unit();
    cu.strp(DW_AT_name, "same").strp(DW_AT_comp_dir, "same").data2(DW_AT_language, 0x0102);
    return dw.sections();
  };
  auto le = build(ByteOrder::Little), be = build(ByteOrder::Big);
  // Two strp attributes with the same text share one .debug_str entry of five bytes.
  EXPECT_EQ(le[".debug_str"], (std::vector<uint8_t>{'s', 'a', 'm', 'e', 0}));
  const std::vector<uint8_t>& li = le[".debug_info"];
  const std::vector<uint8_t>& bi = be[".debug_info"];
  ASSERT_EQ(li.size(), bi.size());
  ASSERT_GE(li.size(), 11u);
  // unit_length, version 3, abbrev offset 0, address size 4.
  EXPECT_EQ(std::vector<uint8_t>(li.begin() + 4, li.begin() + 11),
            (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 4}));
  EXPECT_EQ(std::vector<uint8_t>(bi.begin() + 4, bi.begin() + 11),
            (std::vector<uint8_t>{0, 3, 0, 0, 0, 0, 4}));
  // unit_length excludes its own 4 bytes. Checking a single byte (the low byte, first in little
  // endian and last in big endian) holds only while the unit is under 256 bytes.
  EXPECT_EQ(li[0], li.size() - 4);
  EXPECT_EQ(bi[3], bi.size() - 4);
  // No line program or location list was added, so neither section exists; count is used because
  // operator[] on a map would insert an empty entry.
  EXPECT_EQ(le.count(".debug_line"), 0u);
  EXPECT_EQ(le.count(".debug_loc"), 0u);
}

}  // namespace
