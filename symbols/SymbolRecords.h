// Records of the symbol database and the C type descriptors that go with them.
//
// TMeshOfDatalines is the record type of the symbol database: compilation
// units, variables and parameters, code labels and named scopes, and
// subprograms. Line-table rows are kept apart, as the compact rows of
// LineTable.h; the database leaves the line fields of its records (isLine,
// line, isStmt, isEpilogue) at their defaults. Records are chained in
// intrusive lists that start with a sentinel head; a head owns every record
// chained after it, and every record holds its type descriptor (shared with
// records of the same type).
//
// DataLableType describes the C type of a variable, parameter, member or
// expression value. Descriptors are plain values: copies are deep.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Names of the structures and unions the type walk has already expanded. The
// mapped value carries no meaning.
typedef std::multimap<std::string, const void*> TWalkedStructs;

class DataLableType {
 public:
  std::string name;        // type name ("unsigned:@:int" for joined standard names); member name for a member
  bool isArray = false;    // element type is subTypes[0]
  bool isPointer = false;  // target type, when the image gives one, is subTypes[0]
  bool inMemory = false;   // value stands for a data-memory address (set by the expression evaluator only)
  int32_t size = 4;        // size in bytes
  int32_t offset = 0;      // byte offset of a member in its structure (0 in a union)
  std::vector<DataLableType> subTypes;  // pointer target, array element, or the members in order
  std::vector<std::string> selfRefs;    // structures met again and not expanded here: look them up by name
  bool isSigned = true;
  bool isFloat = false;
  bool isDouble = false;    // 8-byte floating point
  bool isStandard = false;  // entry of the standard type table

  DataLableType() = default;
  DataLableType(const DataLableType&) = default;
  DataLableType& operator=(const DataLableType&) = default;
  DataLableType(DataLableType&&) = default;
  DataLableType& operator=(DataLableType&&) = default;
  ~DataLableType() = default;

  // A 4-byte unsigned pointer whose only sub-type is a copy of this descriptor.
  DataLableType FormPointer() const;

  // Differ in any flag but inMemory and isStandard, in name, offset or size, in
  // the sub-types (compared the same way, in order) or in the self references.
  bool operator!=(const DataLableType& other) const;
  // Same comparison, but names (of this descriptor and of its sub-types) are
  // not compared: two layouts that agree field by field are equal.
  bool operator==(const DataLableType& other) const;

  // Whether this descriptor's name has already been expanded by the type walk.
  bool CheckIfStructIsProcessed(const TWalkedStructs& walked) const;
  // Kept for the interface; does nothing and answers 0.
  int InsertExistingStruct(TWalkedStructs& walked);
};

class TMeshOfDatalines {
 public:
  static constexpr uint32_t NoAddress = 0xFFFFFFFFu;
  static constexpr uint32_t NoRegister = 0xFFFFFFFFu;
  static constexpr uint64_t NoLine = ~uint64_t(0);

  bool isPlaced = false;           // named a declaring file, or took its place from an enclosing scope
  bool isUnit = false;             // compilation unit
  std::vector<std::string> files;  // a unit's source files; DWARF file number n is files[n-1]
  int32_t fileCount = 0;           // number of names in files
  bool isLine = false;             // line-table row
  bool hasLocation = false;
  std::string name;    // entry name; unit name or first file; full source path of a line row
  int32_t unit = 0;    // compilation unit index counted from 1; 0 = none
  int32_t fileNo = 0;  // DWARF file number counted from 1; 0 = none
  uint32_t declLine = 0;
  uint32_t lowAddr = NoAddress;       // first address
  uint32_t highAddr = NoAddress;      // last address (DWARF high address minus one)
  uint32_t locRegister = NoRegister;  // register of a register-relative location; all ones = static
  uint32_t locValue = 0;              // static address, or offset below locRegister
  uint64_t line = NoLine;             // line number of a line row
  // Null in subprograms and label copies of scopes. Records of the same type
  // may share one descriptor; a descriptor lives as long as a record holds it.
  std::shared_ptr<DataLableType> type;
  bool isStmt = false;
  bool isExternal = false;
  bool isEpilogue = false;
  // Links. count and last are meaningful in the list head only.
  uint64_t count = 0;
  TMeshOfDatalines* next = nullptr;
  TMeshOfDatalines* prev = nullptr;
  TMeshOfDatalines* head = nullptr;
  TMeshOfDatalines* last;

  TMeshOfDatalines();
  // A record that gets its descriptor later, or none: no descriptor yet.
  struct WithoutType {};
  explicit TMeshOfDatalines(WithoutType);
  // A head deletes every record chained after it.
  ~TMeshOfDatalines();
  // Copies the data fields only: neither the links nor the type descriptor.
  TMeshOfDatalines& operator=(const TMeshOfDatalines& other);
  // Records own their descriptor and sit in lists: they are never copy-built.
  TMeshOfDatalines(const TMeshOfDatalines&) = delete;

  // Makes this record a list head.
  void ThisIsTheFirstLine();
  // The last record of this record's list (the head itself while the list is
  // empty); a record in no list answers itself.
  TMeshOfDatalines* GetLastLinePointer();
  // Appends r after this record when this record is the last of a list and
  // answers r. Answers the existing successor (appending nothing) when there
  // is one, and null (appending nothing) when this record is in no list.
  TMeshOfDatalines* GetNextLinePointer(TMeshOfDatalines* r);
  TMeshOfDatalines* GoToNextLinePointer();
  // Deletes every record chained after this one.
  void SelfDelete();

  // A code label: named, addressed, placed, in a unit and without location.
  bool CheckIfPar() const;
  // A bare name (no address, not placed, no unit, no location) takes the
  // address and unit of the enclosing scope and becomes placed.
  bool CheckIfChild(const TMeshOfDatalines* scope);
};
