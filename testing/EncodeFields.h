// Shared pieces of the instruction-word encoders of both processor generations
// (EncodeQ1.h, EncodeQ2.h): the errors they raise and the field range check.
//
// Encoders never truncate: a field value that does not fit its bit width, an
// inconsistent instruction (a V word on a form that carries none) or a
// placement that overlaps earlier bytes or leaves the memory raises
// EncodeError, so a test that builds a wrong image fails at once with a
// message naming the field or address instead of running a different program.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zqtest {

// Byte order of an image: the values of the ELF header's EI_DATA byte
// (1 little, 2 big endian). Encoders and the ELF writer share it.
enum class ByteOrder : uint8_t { Little = 1, Big = 2 };

// Position and width of one field of an instruction word.
struct FieldLayout {
  unsigned shift;
  unsigned width;
};

// Any refusal of an encoder or program builder.
class EncodeError : public std::invalid_argument {
 public:
  explicit EncodeError(const std::string& what) : std::invalid_argument(what) {}
};

// A field value wider than its field.
class FieldRangeError : public EncodeError {
 public:
  explicit FieldRangeError(const std::string& what) : EncodeError(what) {}
};

// Returns `value` when it fits into `width` bits (1..32), otherwise throws
// FieldRangeError naming the field, the value and the width.
uint32_t checkField(const char* name, uint64_t value, unsigned width);

// "0x" followed by lower-case hex digits, for messages.
std::string hexText(uint64_t value);

}  // namespace zqtest
