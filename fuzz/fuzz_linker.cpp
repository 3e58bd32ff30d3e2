// zq-ld on arbitrary object files, alone and after an object of zq-as.
// Whatever the file holds, the linker ends with status 0 or 1; an object the
// reader refuses fails the link with the reader's message; a failed link
// leaves no image and no temporary file; an image it writes loads in the
// symbol database. An object that reads is written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTools.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace {

using zqtools::ObjectFile;

// The link partner assembled for the generation.
const std::string& Partner(bool first) {
  // make writes the shared partner source, then assembles it for one architecture into the named
  // object; a partner that does not assemble is a finding, since every partnered link below
  // depends on it.
  static const auto make = [](const char* arch, const char* name) {
    const std::string source = zqfuzz::File("partner.s"), object = zqfuzz::File(name);
    // The unnamed stream is closed at the end of this statement, so the source is complete on disk
    // before the assembler reads it.
    std::ofstream(source, std::ios::binary | std::ios::trunc) << zqfuzz::kLinkPartner;
    std::string err;
    if (zqfuzz::RunTool(zqtools::assemblerMain,
                        {"zq-as", std::string("--arch=") + arch, "-g", "--output=" + object, source},
                        &err) != 0)
      zqfuzz::Finding("the link partner does not assemble: " + err);
    return object;
  };
  // Both objects are assembled on the first call, whichever generation is asked for, and every
  // later input reuses them; both share one source file, which each make call rewrites first.
  static const std::string q1 = make(zqtools::kArchQ1, "partner-q1.o");
  static const std::string q2 = make(zqtools::kArchQ2, "partner-q2.o");
  return first ? q1 : q2;
}

// Same compares the architecture, file list, text units and data whole, then the four text cells,
// and then each symbol, relocation and line row by position, so a reordering counts as a change.
bool Same(const ObjectFile& a, const ObjectFile& b) {
  // The sizes are checked first, so the loops below can index b with a's indexes.
  if (a.arch != b.arch || a.files != b.files || a.textUnits != b.textUnits || a.data != b.data ||
      a.symbols.size() != b.symbols.size() || a.relocs.size() != b.relocs.size() ||
      a.rows.size() != b.rows.size())
    return false;
  for (int c = 0; c < 4; ++c)
    if (a.text[c] != b.text[c]) return false;
  for (size_t i = 0; i < a.symbols.size(); ++i) {
    const zqtools::Symbol &s = a.symbols[i], &t = b.symbols[i];
    if (s.name != t.name || s.section != t.section || s.value != t.value || s.global != t.global ||
        s.file != t.file || s.line != t.line || s.kind != t.kind || s.count != t.count)
      return false;
  }
  for (size_t i = 0; i < a.relocs.size(); ++i) {
    const zqtools::Reloc &r = a.relocs[i], &q = b.relocs[i];
    if (r.section != q.section || r.cell != q.cell || r.offset != q.offset || r.width != q.width ||
        r.bigEndian != q.bigEndian || r.symbol != q.symbol || r.addend != q.addend || r.file != q.file ||
        r.line != q.line)
      return false;
  }
  for (size_t i = 0; i < a.rows.size(); ++i) {
    const zqtools::Row &r = a.rows[i], &q = b.rows[i];
    if (r.address != q.address || r.file != q.file || r.line != q.line || r.epilogue != q.epilogue)
      return false;
  }
  return true;
}

}  // namespace

// The fixed file names are reused by every input, and each input overwrites them; an input whose
// bytes cannot be written is skipped rather than reported.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = zqfuzz::File("input.o");
  static const std::string copy = zqfuzz::File("copy.o");
  static const std::string image = zqfuzz::File("input.imagebin");
  if (!zqfuzz::WriteBytes(input, data, size)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  zqfuzz::QuietOutput quiet;

  ObjectFile object;
  std::string error;
  // error keeps the reader's message for a refused object, because the link below must fail with
  // that same text.
  const bool reads = zqtools::readObject(input, &object, &error);
  if (reads) {
    std::string writeError;
    ObjectFile again;
    // Round trip: write what was read to copy, read it back into again, and require Same;
    // writeError serves both steps.
    if (!zqtools::writeObject(object, copy, &writeError))
      zqfuzz::Finding("cannot write the copy: " + writeError);
    if (!zqtools::readObject(copy, &again, &writeError))
      zqfuzz::Finding("a written object does not read back: " + writeError + "\n" + text);
    if (!Same(object, again)) zqfuzz::Finding("an object changes when written and read again\n" + text);
  }

  // Each input is linked twice: alone, and after the partner of its generation.
  for (const bool partnered : {false, true}) {
    std::vector<std::string> args = {"zq-ld"};
    // A refused object has no generation of its own, so it gets the first-generation partner:
    // reads false makes the argument true, which picks q1.
    if (partnered) args.push_back(Partner(!reads || object.firstGeneration()));
    args.push_back(input);
    args.push_back("--output=" + image);
    // The image is removed before each link, so an image found afterwards can only come from this
    // link.
    std::remove(image.c_str());
    std::string err;
    const int status = zqfuzz::RunTool(zqtools::linkerMain, args, &err);
    const std::string context =
        (partnered ? " (after the partner)\n" : " (alone)\n") + err + "--- object:\n" + text;
    // rfind with position 0 only tests whether err starts with the text, so the reader's message
    // must lead the output, for example "zq-ld: " followed by error and a newline, with status
    // exactly 1.
    if (!reads && (status != 1 || err.rfind("zq-ld: " + error + "\n", 0) != 0))
      zqfuzz::Finding("a refused object does not fail the link with the reader's message: " + error +
                      context);
    // LinkFault gets the status, the messages, the image path and the generation as 1 or 2; an
    // empty result means it found nothing wrong.
    const std::string fault = zqfuzz::LinkFault(status, err, image, object.firstGeneration() ? 1 : 2);
    if (!fault.empty()) zqfuzz::Finding(fault + context);
  }
  return 0;
}
