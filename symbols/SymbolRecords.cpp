/*
 * Implements the copy, comparison and pointer-wrapping of type descriptors, and the intrusive list
 * operations of symbol records. A list exists once ThisIsTheFirstLine makes a record its own head.
 * GetNextLinePointer, called on the last record, appends a record and updates the head's count and
 * last. A head whose last has moved off itself deletes the chain in its destructor through
 * SelfDelete. Both comparison operators use one recursive helper, SameLayout, and only operator!=
 * compares names, so == and != are not exact opposites.
 */
#include "symbols/SymbolRecords.h"

// ---------------------------------------------------------------- DataLableType

DataLableType DataLableType::FormPointer() const {
  // The name stays empty, and a copy of this descriptor, sub-types included, becomes subTypes[0].
  // For example, wrapping a 4-byte int gives a 4-byte unsigned pointer whose subTypes[0].size is
  // 4.
  DataLableType p;
  p.isPointer = true;
  p.isArray = false;
  p.inMemory = false;
  p.size = 4;
  p.offset = 0;
  p.isSigned = false;
  p.isFloat = false;
  p.isDouble = false;
  p.subTypes.push_back(*this);
  return p;
}

namespace {

// Compares two descriptors on everything but inMemory and isStandard; names
// (own and sub-types') only when withNames is set.
bool SameLayout(const DataLableType& a, const DataLableType& b, bool withNames) {
  if (a.isSigned != b.isSigned || a.isFloat != b.isFloat || a.isDouble != b.isDouble ||
      a.isArray != b.isArray || a.isPointer != b.isPointer)
    return false;
  // Sub-type counts must match before the loop, so that b.subTypes[i] stays in range.
  if (a.subTypes.size() != b.subTypes.size()) return false;
  for (size_t i = 0; i < a.subTypes.size(); ++i)
    if (!SameLayout(a.subTypes[i], b.subTypes[i], withNames)) return false;
  // Self references compare as ordered vectors, so the same names in another order differ.
  if (a.selfRefs != b.selfRefs) return false;
  if (withNames && a.name != b.name) return false;
  return a.offset == b.offset && a.size == b.size;
}

}  // namespace

// Because == ignores names, two descriptors that differ only in name are both == and !=.
bool DataLableType::operator!=(const DataLableType& other) const { return !SameLayout(*this, other, true); }

bool DataLableType::operator==(const DataLableType& other) const { return SameLayout(*this, other, false); }

// Only the key is looked up; the mapped value is never read.
bool DataLableType::CheckIfStructIsProcessed(const TWalkedStructs& walked) const {
  return walked.find(name) != walked.end();
}

int DataLableType::InsertExistingStruct(TWalkedStructs&) { return 0; }

// ------------------------------------------------------------- TMeshOfDatalines

TMeshOfDatalines::TMeshOfDatalines() : type(std::make_shared<DataLableType>()), last(this) {}

TMeshOfDatalines::TMeshOfDatalines(WithoutType) : type(nullptr), last(this) {}

// Only a head that has had at least one record appended deletes a chain. Other records delete
// nothing but their own descriptor reference.
TMeshOfDatalines::~TMeshOfDatalines() {
  type.reset();
  if (head == this && last != this) SelfDelete();
}

// Links, count and type are left alone, so the target keeps its place in its list and its own
// descriptor.
TMeshOfDatalines& TMeshOfDatalines::operator=(const TMeshOfDatalines& other) {
  if (this == &other) return *this;
  isPlaced = other.isPlaced;
  isUnit = other.isUnit;
  files = other.files;
  fileCount = other.fileCount;
  isLine = other.isLine;
  hasLocation = other.hasLocation;
  name = other.name;
  unit = other.unit;
  fileNo = other.fileNo;
  declLine = other.declLine;
  lowAddr = other.lowAddr;
  highAddr = other.highAddr;
  locRegister = other.locRegister;
  locValue = other.locValue;
  line = other.line;
  isStmt = other.isStmt;
  isExternal = other.isExternal;
  isEpilogue = other.isEpilogue;
  return *this;
}

void TMeshOfDatalines::ThisIsTheFirstLine() { head = this; }

TMeshOfDatalines* TMeshOfDatalines::GetLastLinePointer() { return head ? head->last : this; }

// Appends only when next is null. For example, with head H: H.GetNextLinePointer(A) sets A.head =
// H, H.count = 1 and H.last = A. A later call on H answers A and appends nothing.
TMeshOfDatalines* TMeshOfDatalines::GetNextLinePointer(TMeshOfDatalines* r) {
  if (next) return next;
  // A record that was never made a head and was never appended has no head, so ThisIsTheFirstLine
  // must come before the first append.
  if (!head || !r) return nullptr;
  next = r;
  r->head = head;
  r->prev = this;
  ++head->count;
  head->last = r;
  return r;
}

TMeshOfDatalines* TMeshOfDatalines::GoToNextLinePointer() { return next; }

void TMeshOfDatalines::SelfDelete() {
  // Iterative, so that long chains (thousands of line rows) need no stack.
  TMeshOfDatalines* p = next;
  uint64_t removed = 0;
  while (p) {
    TMeshOfDatalines* n = p->next;
    p->head = nullptr;  // a deleted record must not take its successors along
    p->next = nullptr;
    delete p;
    p = n;
    ++removed;
  }
  next = nullptr;
  // Keep the list consistent: this record is now its last one.
  if (head) {
    head->last = this;
    // The count is clamped at zero. For example, with a head count of 3, SelfDelete on the head
    // removes 3 and leaves 0, while SelfDelete on the second record removes 1 and leaves 2.
    head->count = head->count >= removed ? head->count - removed : 0;
  }
}

bool TMeshOfDatalines::CheckIfPar() const {
  return !name.empty() && lowAddr != NoAddress && isPlaced && unit != 0 && !hasLocation;
}

bool TMeshOfDatalines::CheckIfChild(const TMeshOfDatalines* scope) {
  if (!scope) return false;
  if (name.empty() || lowAddr != NoAddress || isPlaced || unit != 0 || hasLocation) return false;
  // Only lowAddr and unit are taken from the scope; highAddr and fileNo keep their values.
  lowAddr = scope->lowAddr;
  unit = scope->unit;
  isPlaced = true;
  return true;
}
