#include "model/ParrentModel.h"

#include <cstring>
#include <fstream>

bool TParrentModel::StoreElfPath(const char* path) {
  if (ElfPath == nullptr) return false;
  if (path == nullptr || std::strlen(path) >= static_cast<size_t>(ElfPathSize)) {
    ElfPath[0] = '\n';
    ElfPath[1] = '\0';
    return false;
  }
  std::strcpy(ElfPath, path);
  return ElfPathReadable();
}

bool TParrentModel::ElfPathReadable() const {
  if (ElfPath == nullptr || ElfPath[0] == '\n' || ElfPath[0] == '\0') return false;
  std::ifstream file(ElfPath, std::ios::binary);
  return file.is_open();
}

bool TParrentModel::CheckNextPosition(bool clear, bool& nextSet) {
  if (clear) {
    nextSet = false;
    return false;
  }
  if (!nextSet && StatusText.empty()) StatusText = NoNextParagraphText;
  return nextSet;
}
