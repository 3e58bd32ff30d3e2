/*
 * Exercises the symbol records: TMeshOfDatalines, a record doubly linked into a list whose head is
 * marked by ThisIsTheFirstLine and keeps the last record and a count, and DataLableType, the type
 * descriptor each record owns. Records are appended only by calling GetNextLinePointer on the
 * current last record. The tests check how head destruction, SelfDelete and assignment treat those
 * links, leaving leaks and double frees to the sanitizer build. The later tests cover adopting
 * unplaced named records into a scope, and building, comparing and looking up type descriptors.
 */
#include "symbols/SymbolRecords.h"

#include <gtest/gtest.h>

namespace {

// A fresh record is outside any list: head is null and last points at itself. Its address,
// register and line fields start at all ones, and its type descriptor already exists as a signed
// 4-byte value with every other flag clear.
TEST(SymbolRecords, DefaultsOfRecordAndDescriptor) {
  TMeshOfDatalines r;
  EXPECT_EQ(r.lowAddr, 0xFFFFFFFFu);
  EXPECT_EQ(r.highAddr, 0xFFFFFFFFu);
  EXPECT_EQ(r.locRegister, 0xFFFFFFFFu);
  EXPECT_EQ(r.line, ~uint64_t(0));
  EXPECT_EQ(r.last, &r);
  EXPECT_EQ(r.head, nullptr);
  ASSERT_NE(r.type, nullptr);
  EXPECT_EQ(r.type->size, 4);
  EXPECT_TRUE(r.type->isSigned);
  EXPECT_FALSE(r.type->isPointer || r.type->isArray || r.type->inMemory || r.type->isFloat ||
               r.type->isDouble || r.type->isStandard);
}

TEST(SymbolRecords, AppendThroughLastRecord) {
  TMeshOfDatalines head;
  // Marking the head is what lets appends through its last record succeed; compare the loose
  // record in the next test.
  head.ThisIsTheFirstLine();
  EXPECT_EQ(head.GetLastLinePointer(), &head);

  auto* a = new TMeshOfDatalines;
  // head reports itself as last, and appending a through it returns a and updates the head's
  // count, last and next, plus a's prev and head.
  EXPECT_EQ(head.GetLastLinePointer()->GetNextLinePointer(a), a);
  EXPECT_EQ(head.count, 1u);
  EXPECT_EQ(head.last, a);
  EXPECT_EQ(head.next, a);
  EXPECT_EQ(a->prev, &head);
  EXPECT_EQ(a->head, &head);

  auto* b = new TMeshOfDatalines;
  EXPECT_EQ(head.GetLastLinePointer()->GetNextLinePointer(b), b);
  // a is no longer the end, and it reports b as last, the same answer the head gives.
  EXPECT_EQ(a->GetLastLinePointer(), b);
  EXPECT_EQ(head.count, 2u);

  // Appending through a record that has a successor appends nothing.
  TMeshOfDatalines c;
  // head already has a successor, so the call returns that successor, a, and c is neither linked
  // nor counted.
  EXPECT_EQ(head.GetNextLinePointer(&c), a);
  EXPECT_EQ(head.count, 2u);
  EXPECT_EQ(c.head, nullptr);

  // Walk.
  int n = 0;
  // The walk starts at head's successor, visits a and b and stops at the null after b, so the head
  // itself is not counted.
  for (TMeshOfDatalines* p = head.GoToNextLinePointer(); p; p = p->GoToNextLinePointer()) ++n;
  EXPECT_EQ(n, 2);
}

TEST(SymbolRecords, AppendThroughRecordInNoListAppendsNothing) {
  TMeshOfDatalines loose, r;
  // A record never marked with ThisIsTheFirstLine still reports itself as last, but appending
  // through it returns null and links nothing.
  EXPECT_EQ(loose.GetLastLinePointer(), &loose);
  EXPECT_EQ(loose.GetNextLinePointer(&r), nullptr);
  EXPECT_EQ(loose.next, nullptr);
  EXPECT_EQ(r.head, nullptr);
}

// Freeing is checked by the sanitizer build: a leak or a double free fails it.
TEST(SymbolRecords, HeadDestructionDeletesChainOnly) {
  {
    TMeshOfDatalines head;
    head.ThisIsTheFirstLine();
  }
  {
    TMeshOfDatalines head;
    head.ThisIsTheFirstLine();
    // Each pass appends to whatever the head reports as last, leaving three heap records for the
    // head's destructor to free.
    for (int i = 0; i < 3; ++i) head.GetLastLinePointer()->GetNextLinePointer(new TMeshOfDatalines);
  }
  // A record that is not a head takes neither its successor nor its list along.
  TMeshOfDatalines head;
  head.ThisIsTheFirstLine();
  auto* a = new TMeshOfDatalines;
  auto* b = new TMeshOfDatalines;
  head.GetLastLinePointer()->GetNextLinePointer(a);
  head.GetLastLinePointer()->GetNextLinePointer(b);
  delete a;
  // Under the sanitizer this write fails if deleting a had also freed b.
  b->name = "still here";
  EXPECT_EQ(head.last, b);
  head.next = b;  // relink by hand so the head frees what is left
  b->prev = &head;
  head.count = 1;
}

TEST(SymbolRecords, LongChainIsDeletedWithoutDeepRecursion) {
  auto* head = new TMeshOfDatalines;
  head->ThisIsTheFirstLine();
  // With 200000 records, a destructor that recursed once per record would nest that many calls
  // deep on the stack.
  for (int i = 0; i < 200000; ++i) head->GetLastLinePointer()->GetNextLinePointer(new TMeshOfDatalines);
  EXPECT_EQ(head->count, 200000u);
  delete head;  // ASan checks every record and descriptor is freed
}

TEST(SymbolRecords, SelfDeleteKeepsListConsistent) {
  TMeshOfDatalines head;
  head.ThisIsTheFirstLine();
  auto* a = new TMeshOfDatalines;
  head.GetLastLinePointer()->GetNextLinePointer(a);
  head.GetLastLinePointer()->GetNextLinePointer(new TMeshOfDatalines);
  head.GetLastLinePointer()->GetNextLinePointer(new TMeshOfDatalines);
  // a is the first of three appended records; SelfDelete cuts the list after it, so a loses its
  // successor, head.last falls back to a and head.count drops from 3 to 1.
  a->SelfDelete();
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(head.last, a);
  EXPECT_EQ(head.count, 1u);
  auto* d = new TMeshOfDatalines;
  EXPECT_EQ(head.GetLastLinePointer()->GetNextLinePointer(d), d);
  EXPECT_EQ(head.count, 2u);
  // SelfDelete on the head itself empties the list: count 0 and last pointing at the head again.
  head.SelfDelete();
  EXPECT_EQ(head.count, 0u);
  EXPECT_EQ(head.GetLastLinePointer(), &head);
}

TEST(SymbolRecords, AssignmentCopiesDataButNeitherLinksNorType) {
  TMeshOfDatalines head;
  head.ThisIsTheFirstLine();
  auto* src = new TMeshOfDatalines;
  head.GetLastLinePointer()->GetNextLinePointer(src);
  src->name = "loop";
  src->isPlaced = true;
  src->files = {"a.c", "b.h"};
  src->fileCount = 2;
  src->unit = 3;
  src->fileNo = 2;
  src->declLine = 17;
  src->lowAddr = 0x100;
  src->highAddr = 0x1ff;
  src->locRegister = 5;
  src->locValue = 8;
  src->line = 99;
  src->isStmt = src->isExternal = src->isEpilogue = src->isLine = src->hasLocation = src->isUnit = true;
  src->type->name = "int";

  TMeshOfDatalines dst;
  DataLableType* own = dst.type.get();
  // Assignment copies every data field of src but keeps dst's own links and its own type
  // descriptor, so type->name stays empty rather than becoming int.
  dst = *src;
  EXPECT_EQ(dst.type.get(), own);
  EXPECT_EQ(dst.type->name, "");
  EXPECT_EQ(dst.name, "loop");
  EXPECT_EQ(dst.files, src->files);
  EXPECT_EQ(dst.fileCount, 2);
  EXPECT_EQ(dst.unit, 3);
  EXPECT_EQ(dst.fileNo, 2);
  EXPECT_EQ(dst.declLine, 17u);
  EXPECT_EQ(dst.lowAddr, 0x100u);
  EXPECT_EQ(dst.highAddr, 0x1ffu);
  EXPECT_EQ(dst.locRegister, 5u);
  EXPECT_EQ(dst.locValue, 8u);
  EXPECT_EQ(dst.line, 99u);
  EXPECT_TRUE(dst.isPlaced && dst.isUnit && dst.isLine && dst.hasLocation && dst.isStmt && dst.isExternal &&
              dst.isEpilogue);
  // dst keeps the unlinked state of a fresh record even though src sits in head's list.
  EXPECT_EQ(dst.head, nullptr);
  EXPECT_EQ(dst.prev, nullptr);
  EXPECT_EQ(dst.last, &dst);
  EXPECT_EQ(dst.count, 0u);
}

TEST(SymbolRecords, CheckIfChildAndCheckIfPar) {
  TMeshOfDatalines scope;
  scope.lowAddr = 0x40;
  scope.unit = 2;

  TMeshOfDatalines bare;
  bare.name = "L1";
  // With no scope, CheckIfChild returns false and leaves the record unplaced.
  EXPECT_FALSE(bare.CheckIfChild(nullptr));
  EXPECT_FALSE(bare.isPlaced);
  // bare has a name but no address, unit, placement or location, so it takes the scope's lowAddr
  // 0x40 and unit 2 and becomes placed.
  EXPECT_TRUE(bare.CheckIfChild(&scope));
  EXPECT_EQ(bare.lowAddr, 0x40u);
  EXPECT_EQ(bare.unit, 2);
  EXPECT_TRUE(bare.isPlaced);
  EXPECT_TRUE(bare.CheckIfPar());

  // Anything already known keeps the record as it is.
  struct Case {
    const char* what;
    void (*set)(TMeshOfDatalines&);
  };
  // Each case sets one thing on an otherwise adoptable record; any one of them makes CheckIfChild
  // refuse.
  const Case cases[] = {
      {"no name", [](TMeshOfDatalines& r) { r.name.clear(); }},
      {"address", [](TMeshOfDatalines& r) { r.lowAddr = 8; }},
      {"placed", [](TMeshOfDatalines& r) { r.isPlaced = true; }},
      {"unit", [](TMeshOfDatalines& r) { r.unit = 1; }},
      {"location", [](TMeshOfDatalines& r) { r.hasLocation = true; }},
  };
  for (const Case& c : cases) {
    TMeshOfDatalines r;
    r.name = "x";
    c.set(r);
    TMeshOfDatalines before;
    before = r;
    EXPECT_FALSE(r.CheckIfChild(&scope)) << c.what;
    EXPECT_EQ(r.lowAddr, before.lowAddr) << c.what;
    EXPECT_EQ(r.unit, before.unit) << c.what;
    EXPECT_EQ(r.isPlaced, before.isPlaced) << c.what;
  }

  // A named, addressed, placed variable is no label: it has a location.
  TMeshOfDatalines var;
  var.name = "v";
  var.lowAddr = 0;
  var.isPlaced = true;
  var.unit = 1;
  EXPECT_TRUE(var.CheckIfPar());
  var.hasLocation = true;
  EXPECT_FALSE(var.CheckIfPar());
}

// Builds one struct member descriptor for the tests below, setting only name, offset and size.
DataLableType Member(const char* name, int32_t offset, int32_t size) {
  DataLableType m;
  m.name = name;
  m.offset = offset;
  m.size = size;
  return m;
}

TEST(SymbolRecords, FormPointerWrapsADeepCopy) {
  DataLableType s;
  s.name = "pair";
  s.size = 8;
  s.subTypes = {Member("a", 0, 4), Member("b", 4, 4)};
  s.selfRefs = {"node"};
  s.inMemory = true;
  // The result is a 4-byte pointer descriptor with no name and offset 0 whose single subType
  // equals s.
  DataLableType p = s.FormPointer();
  EXPECT_TRUE(p.isPointer);
  EXPECT_FALSE(p.isArray || p.inMemory || p.isSigned || p.isFloat || p.isDouble);
  EXPECT_EQ(p.size, 4);
  EXPECT_EQ(p.offset, 0);
  EXPECT_EQ(p.name, "");
  ASSERT_EQ(p.subTypes.size(), 1u);
  EXPECT_FALSE(p.subTypes[0] != s);
  // Changing s afterwards leaves the copy inside p untouched, so s and its members were copied,
  // not shared.
  s.subTypes[0].name = "changed";
  EXPECT_EQ(p.subTypes[0].subTypes[0].name, "a");
}

TEST(SymbolRecords, InequalityComparesLayoutAndNamesButNotMemoryOrStandardFlags) {
  DataLableType base;
  base.name = "pair";
  base.size = 8;
  base.subTypes = {Member("a", 0, 4), Member("b", 4, 4)};
  base.selfRefs = {"node"};

  struct Case {
    const char* what;
    bool differs;
    void (*change)(DataLableType&);
  };
  // differs says whether that one change must make the descriptors unequal; inMemory and
  // isStandard alone must not.
  const Case cases[] = {
      {"inMemory", false, [](DataLableType& d) { d.inMemory = true; }},
      {"isStandard", false, [](DataLableType& d) { d.isStandard = true; }},
      {"isSigned", true, [](DataLableType& d) { d.isSigned = false; }},
      {"isFloat", true, [](DataLableType& d) { d.isFloat = true; }},
      {"isDouble", true, [](DataLableType& d) { d.isDouble = true; }},
      {"isArray", true, [](DataLableType& d) { d.isArray = true; }},
      {"isPointer", true, [](DataLableType& d) { d.isPointer = true; }},
      {"name", true, [](DataLableType& d) { d.name = "other"; }},
      {"offset", true, [](DataLableType& d) { d.offset = 4; }},
      {"size", true, [](DataLableType& d) { d.size = 12; }},
      {"member name", true, [](DataLableType& d) { d.subTypes[1].name = "c"; }},
      {"member offset", true, [](DataLableType& d) { d.subTypes[1].offset = 0; }},
      {"member count", true, [](DataLableType& d) { d.subTypes.pop_back(); }},
      {"member order", true, [](DataLableType& d) { std::swap(d.subTypes[0], d.subTypes[1]); }},
      {"selfRefs count", true, [](DataLableType& d) { d.selfRefs.push_back("x"); }},
      {"selfRefs name", true, [](DataLableType& d) { d.selfRefs[0] = "list"; }},
  };
  for (const Case& c : cases) {
    DataLableType d = base;
    c.change(d);
    EXPECT_EQ(d != base, c.differs) << c.what;
    EXPECT_EQ(base != d, c.differs) << c.what;
  }
  // Equality ignores names only.
  DataLableType renamed = base;
  renamed.name = "other";
  renamed.subTypes[0].name = "z";
  // == ignores both the descriptor's own name and member names, unlike !=, yet still compares
  // size.
  EXPECT_TRUE(renamed == base);
  DataLableType resized = base;
  resized.size = 16;
  EXPECT_FALSE(resized == base);
}

TEST(SymbolRecords, WalkedStructLookup) {
  TWalkedStructs walked;
  DataLableType d;
  d.name = "node";
  // The lookup is keyed by d.name; an empty map finds nothing.
  EXPECT_FALSE(d.CheckIfStructIsProcessed(walked));
  walked.emplace("node", nullptr);
  EXPECT_TRUE(d.CheckIfStructIsProcessed(walked));
  // With the name already present, InsertExistingStruct returns 0 and adds no second entry.
  EXPECT_EQ(d.InsertExistingStruct(walked), 0);
  EXPECT_EQ(walked.size(), 1u);
}

}  // namespace
