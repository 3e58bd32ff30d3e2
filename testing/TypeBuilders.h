// Small builders for the evaluator's type descriptors, shared by the
// evaluator's tests and its fuzz target so both stand-in targets describe
// scalars, arrays and structure members the same way.
#pragma once

#include <string>

#include "symbols/StringParametersResolving.h"

namespace zqtest {

inline DataLableType Base(const std::string& name, int size, bool isSigned, bool isFloat = false,
                          bool isDouble = false) {
  DataLableType t;
  t.name = name;
  t.size = size;
  t.isSigned = isSigned;
  t.isFloat = isFloat;
  t.isDouble = isDouble;
  return t;
}

inline DataLableType ArrayOf(const DataLableType& element, int count) {
  DataLableType t;
  t.isArray = true;
  t.size = element.size * count;
  t.subTypes.push_back(element);
  return t;
}

inline DataLableType Member(DataLableType type, const std::string& name, int offset) {
  type.name = name;
  type.offset = offset;
  return type;
}

}  // namespace zqtest
