// Program images shared by the seed writer and the fuzz targets.
#pragma once

#include <string>

#include "testing/DwarfWriter.h"

namespace zqfuzz {

// A small C unit: a line table, base types, a structure, an array, a pointer,
// a subprogram with a parameter, a local in a register and a label.
void AddProgram(zqtest::DwarfBuilder& dw);

// Writes a first-generation image of a short looping program with that unit
// to path; false on failure.
bool WriteLoopImageQ1(const std::string& path);

}  // namespace zqfuzz
