/*
 * Turns numbers into hex text for encoder error messages and checks field values against their bit
 * width, throwing FieldRangeError that names the field.
 */
#include "testing/EncodeFields.h"

namespace zqtest {

std::string hexText(uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // The do-while writes at least one digit, so 0 gives 0x0.
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

uint32_t checkField(const char* name, uint64_t value, unsigned width) {
  const uint64_t limit = uint64_t(1) << width;  // width is at most 32
  if (value >= limit) {
    throw FieldRangeError(std::string("field '") + name + "' value " + hexText(value) + " does not fit in " +
                          std::to_string(width) + " bits");
  }
  return static_cast<uint32_t>(value);
}

}  // namespace zqtest
