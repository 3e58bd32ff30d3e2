// Expression evaluator of the debugger's print, display, watch and set
// commands.
//
// TStringResolver evaluates one C-like expression text (numbers, floating
// literals, labels and variables, registers, casts, sizeof, member access,
// subscripts, prefix and binary operators) against the loaded program. It
// knows neither the symbol database nor the target: every name, type, address
// check and memory or register read goes through TParrentInterface, which the
// debugger interpreter implements.
//
// One evaluator is made per evaluation: construct it with the callback,
// call SolveStringOfElements once, read the result members. Everything
// else (the rewriting pipeline, the passes and their working state) is
// private to the evaluator.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "symbols/SymbolRecords.h"

// Callback interface of the evaluator.
class TParrentInterface {
 public:
  // True when number is a valid register number (isRegister) or a valid
  // memory address of the current processor generation.
  virtual bool CheckAdressValidance(uint64_t number, bool isRegister) = 0;
  // Name of the compilation unit holding the current program address; false
  // and nothing written when there is none.
  virtual bool DefineFileByAddress(std::string* fileName) = 0;
  // True when text, every '*' removed, names a type (multi-word basic types
  // joined with ":@:").
  virtual bool CheckIfType(std::string text) = 0;
  // A copy of the named descriptor; a default one and *failed true when the
  // name is unknown.
  virtual DataLableType DefineTypeByString(std::string name, bool* failed) = 0;
  // The number an operand text stands for: a number, the address of a label
  // or variable, or for "*name" the register named or numbered. Sets
  // typeFromLabel and labelType for a variable with a type descriptor.
  virtual uint64_t Print(const char* text, bool* failed, bool* isDataAddress) = 0;
  // The interface's own number parser; the evaluator does not call it.
  virtual uint64_t StrToNumb(const char* text, bool* isLabel, bool* isDataAddress, bool* failed) = 0;
  // Reads the elements of printSize bytes from `from` to `to` (memory, or
  // registers with isRegister) and with toText writes them into *text.
  virtual void fWriteAsNumb(uint64_t from, uint64_t to, bool isRegister, bool toText, std::string* text,
                            int format, bool isFloat, bool isDouble) = 0;
  virtual ~TParrentInterface() = default;

  bool typeFromLabel = false;  // last operand Print resolved was a typed variable
  int printSize = 8;           // element size in bytes of fWriteAsNumb reads
  DataLableType labelType;     // descriptor of the last variable Print resolved
};

// One block of an expression: prefix operator characters, one operand and
// the operator characters after it. The evaluator's working record: only
// its private passes take and give blocks.
class AreaBlock {
 public:
  std::string prefixOps;
  std::string operand;       // operand text; once resolved the value as text
  std::string followingOps;  // operators after the operand, and bracket groups
  int derefCount = -1;       // reads pending on the pointed object; -1 none
  bool isRegister = false;   // value is a register number
  bool isMember = false;     // block names a structure member
  uint64_t value = 0;
  int relation = 0;             // code of the binary operator in front of the block
  AreaBlock* member = nullptr;  // block naming the member after '.' or "->"
  DataLableType type;           // with inMemory: a pointer to the object at value
  DataLableType castType;
  bool typed = false;
  int valueKind = 0;  // 0 integer, 1 float, 2 double
  float floatValue = 0.0f;
  double doubleValue = 0.0;
  int64_t valueRef = -1;  // index of the solved parenthesis this block was written from
};

class TStringResolver {
 public:
  uint64_t address = 0;      // final operand before the last read, low 32 bits
  uint64_t fullAddress = 0;  // the same with all its 64 bits, before the cut
  uint64_t value = 0;        // result masked to size bytes; magnitude when negative
  float floatValue = 0.0f;
  std::string message;  // error text after a failed evaluation
  // The failure was written already: a label or number that the interface's
  // look-up could not read, which writes why itself.
  bool reported = false;
  bool isRegister = false;
  uint64_t size = 8;  // size of the result in bytes
  bool negative = false;
  bool isFloat = false;
  bool isDataAddress = true;
  // The result is a floating-point number itself (not an object of a
  // floating type in memory): it names no address.
  bool floatingNumber = false;

  explicit TStringResolver(TParrentInterface* callback);
  ~TStringResolver();
  TStringResolver(const TStringResolver&) = delete;
  TStringResolver& operator=(const TStringResolver&) = delete;

  // Evaluates text; true with the result members set, false with message.
  bool SolveStringOfElements(std::string text);

 private:
  // The evaluator's tests drive single passes through this.
  friend class TStringResolverProbe;

  TParrentInterface* interface;
  std::list<AreaBlock> blocks;
  std::vector<DataLableType> registeredTypes;
  DataLableType defaultType;
  std::unique_ptr<char[]> operatorCharsWithParentheses;
  std::unique_ptr<char[]> operatorChars;

  // Rewriting and lexing.
  void ProcessBasickTypes(std::string* text);
  void CheckFloatingPointStr(std::string* text);
  void RestoreFloatingPointStr(std::string* text);
  bool RegisterType(std::string* text);
  bool SolveBasicElement(std::string text);
  bool GetFirstLexicalBlockStartingFromPos(std::string text, uint64_t* position, std::string* prefixOps,
                                           std::string* operand, std::string* followingOps);
  bool ProcessAreaAsType(AreaBlock* block, std::string reference);

  // Operands, subscripts, members and reads.
  bool ZeroRaw(AreaBlock* block);
  bool FindStringParameter(std::string* operand, std::string* followingOps, const char* open,
                           const char* close);
  bool SolveSquareBracets(AreaBlock* block);
  bool MoveFromPointerToObject(AreaBlock* block, bool* isRegister);
  int FirstRaw(AreaBlock* left, AreaBlock* right, int relation, int pass);
  bool ProcessLocationAreaAsMember(AreaBlock* block);
  bool RecusivlyCheckForStructFealds(DataLableType* structure, std::string name, DataLableType* found);

  // Operators.
  bool ProcessBasicBlocksRelations(std::list<AreaBlock>* list);
  int GetAfterRelations(std::list<AreaBlock>::iterator* block);
  bool CheckBeforeRelations(std::list<AreaBlock>::iterator* next, int code);
  bool ProcessTypeRelations(std::list<AreaBlock>::iterator* previous, std::list<AreaBlock>::iterator* next,
                            int code);
  bool SecondRaw(AreaBlock* block);
  int ThirdRawRaw(AreaBlock* left, AreaBlock* right, int relation, int pass);

  // True while the current unit is an assembler source: '.' is then an
  // ordinary operand character.
  bool assemblerMode = false;

  // Whether the file name's extension marks an assembler source (".s", ".asm").
  static bool IsAssemblerFileName(const std::string& fileName);

  // Floating value written back for a solved parenthesis, by registered index:
  // the text carries only a placeholder, the exact value travels here.
  struct SolvedFloating {
    int kind = 0;
    float floatValue = 0.0f;
    double doubleValue = 0.0;
    std::string text;
  };
  std::map<uint64_t, SolvedFloating> solvedFloatings;

  bool IsOperatorChar(char c, bool withParentheses) const;
  bool ReadObject(AreaBlock* block, bool* isRegister, int width);
  bool DecayArray(AreaBlock* block);
  bool ApplyPendingReads(AreaBlock* block);
  bool ReadForUnaryOperator(AreaBlock* block);
  void RewriteOperand(AreaBlock* block);
  bool MakeSubscriptValue(AreaBlock* block);
  bool ProcessSizeof(std::string* text);
  DataLableType ResolveCastType(std::string text, bool* failed);
  bool FindMember(const DataLableType& type, const std::string& name, DataLableType* found);
  int WalkPairs(std::list<AreaBlock>* list, int pass, bool memberPass);
  bool memberLookupFailed = false;
};
