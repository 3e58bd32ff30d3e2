// What both processor generations do alike, on top of the abstract model
// interface: opening the program image.
#pragma once

#include "model/ParrentModel.h"

class TModelBase : public TParrentModel {
 public:
  // Opens ElfPath, keeps the descriptor, the libelf handle and the headers,
  // and creates the periphery; false (nothing kept) when the file does not
  // open, is not an ELF file or has no 32-bit ELF header.
  bool fPreLoadBin() override;
  // Opens ElfPath again and refreshes the descriptor and the headers from a
  // fresh handle, which stays open (the headers belong to it) but is not
  // kept; false as fPreLoadBin.
  bool fPreLoadBinFromExistingELF(Elf* handle) override;

 protected:
  // The common part of both: opens ElfPath and, when it is an ELF file with a
  // 32-bit header, stores the descriptor and the headers (and the handle
  // when keepHandle). On failure nothing is stored and nothing stays open.
  bool OpenImage(bool keepHandle);
};
