// A stand-in for the debugger interpreter behind the expression evaluator:
// labels and variables from a table, types by name, registers by name or
// number, and the interpreter's number forms ("0x" hexadecimal, leading-zero
// octal, decimal). How memory and registers read is left to the user
// (fWriteAsNumb), so the evaluator's tests and its fuzz target share the rest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "symbols/StringParametersResolving.h"

namespace zqtest {

class EvaluatorStandIn : public TParrentInterface {
 public:
  struct Label {
    uint64_t address = 0;
    bool isData = true;
    bool typed = false;
    DataLableType type;
  };
  std::map<std::string, Label> labels;
  std::map<std::string, DataLableType> types;
  uint64_t memoryEnd = 0x100000;
  std::map<std::string, uint64_t> registerNames;
  std::string unitFile = "/home/dev/proj.s.d/main.c";
  std::vector<std::string> consoleLines;

  bool CheckAdressValidance(uint64_t number, bool isRegister) override {
    return isRegister ? number < 64 : number < memoryEnd;
  }
  bool DefineFileByAddress(std::string* fileName) override {
    if (unitFile.empty()) return false;
    *fileName = unitFile;
    return true;
  }
  bool CheckIfType(std::string text) override {
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    return types.count(text) != 0;
  }
  DataLableType DefineTypeByString(std::string name, bool* failed) override {
    auto it = types.find(name);
    *failed = it == types.end();
    return *failed ? DataLableType() : it->second;
  }
  static bool Number(const std::string& t, uint64_t* v) {
    if (t.empty() || !(t[0] >= '0' && t[0] <= '9')) return false;
    int base = 10;
    size_t start = 0;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      start = 2;
    } else if (t.size() > 1 && t[0] == '0') {
      base = 8;
      start = 1;
    }
    if (start >= t.size()) return false;
    char* end = nullptr;
    *v = std::strtoull(t.c_str() + start, &end, base);
    return *end == '\0';
  }
  uint64_t Print(const char* text, bool* failed, bool* isDataAddress) override {
    *failed = false;
    *isDataAddress = false;
    std::string t = text;
    uint64_t v = 0;
    if (!t.empty() && t[0] == '*') {
      const std::string rest = t.substr(1);
      auto r = registerNames.find(rest);
      if (r != registerNames.end()) return r->second;
      if (Number(rest, &v)) {
        *isDataAddress = true;
        return v;
      }
    } else if (Number(t, &v)) {
      *isDataAddress = true;
      return v;
    } else {
      auto l = labels.find(t);
      if (l != labels.end()) {
        *isDataAddress = l->second.isData;
        if (l->second.typed) {
          typeFromLabel = true;
          labelType = l->second.type;
        }
        return l->second.address;
      }
    }
    consoleLines.push_back("Can't resolve " + t);
    *failed = true;
    return 0;
  }
  uint64_t StrToNumb(const char* text, bool* isLabel, bool* isDataAddress, bool* failed) override {
    uint64_t v = 0;
    *failed = !Number(text, &v);
    *isLabel = *failed;
    *isDataAddress = !*failed;
    return v;
  }

  // A data variable with a type descriptor.
  void Variable(const std::string& name, uint64_t address, const DataLableType& type) {
    Label l;
    l.address = address;
    l.typed = true;
    l.type = type;
    labels[name] = l;
  }
};

}  // namespace zqtest
