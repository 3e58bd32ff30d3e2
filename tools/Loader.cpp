// zq-ploader: the stand-in loader. It cannot reach a target; it checks that
// the image is one the debugger can load (the image probe, then the model of
// the image's generation loading it) and says what it would upload and where.
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "model/Model.h"
#include "modelQ2/ModelQ2.h"
#include "symbols/ElfClass.h"
#include "tools/Tools.h"

namespace zqtools {

// Ignores its arguments. It takes the program name from argv[0] with any directory stripped
// (zq-lcc when argv or argv[0] is null), names it in the message and always returns 1.
int compilerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  (void)argc;
  (void)out;
  std::string name = argv && argv[0] ? argv[0] : "zq-lcc";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  err << name
      << ": this stand-in tool chain has no C compiler; write the program in assembly (.s) for zq-as\n";
  return 1;
}

int loaderMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  bool prom = false;
  std::string image;
  // Only --prom is an option. Other words starting with a dash get a warning and are skipped, the
  // first other word is the image, and a second one ends the run with status 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--prom")
      prom = true;
    else if (!a.empty() && a[0] == '-')
      err << "zq-ploader: warning: ignoring unknown option " << a << "\n";
    else if (image.empty())
      image = a;
    else {
      err << "zq-ploader: more than one image: " << image << " and " << a << "\n";
      return 2;
    }
  }
  if (image.empty()) {
    err << "zq-ploader: no image\nusage: zq-ploader [--prom] IMAGE\n";
    return 2;
  }
  TElf probe;
  if (!probe.fRunElfPath(image.c_str())) {
    err << "zq-ploader: cannot open " << image << "\n";
    return 1;
  }
  if (!probe.fPreLoadBin()) {
    // This path returns before the shared cleanup at the end, so it releases whatever the probe
    // has opened.
    if (probe.ElfHandle) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor >= 0) close(probe.ElfDescriptor);
    err << "zq-ploader: " << image << " is not an ELF program image\n";
    return 1;
  }
  // Without an ELF header the generation is 0, which matches neither model and leads to the
  // unknown-processor message.
  const int generation = probe.ElfHeader ? probe.fCheckProcModel() : 0;
  std::unique_ptr<TParrentModel> model;
  if (generation == 1)
    model.reset(new TModel);
  else if (generation == 2)
    model.reset(new TModelQ2);
  int status = 0;
  if (!model) {
    err << "zq-ploader: " << image << " is not built for a known processor\n";
    status = 1;
  } else if (!probe.ElfProgramHeaders) {
    err << "zq-ploader: " << image << " has no program headers\n";
    status = 1;
  } else {
    // The model works on the probe's open descriptor, handle and headers. They are released once,
    // by the probe's cleanup at the end, after the model has been reset.
    model->ElfDescriptor = probe.ElfDescriptor;
    model->ElfHandle = probe.ElfHandle;
    model->ElfHeader = probe.ElfHeader;
    model->ElfProgramHeaders = probe.ElfProgramHeaders;
    if (!model->fChekTheNumberOfPh()) {
      err << "zq-ploader: " << image
          << " does not have the five program headers of a first-generation image\n";
      status = 1;
    } else {
      model->fLoadBin();
      model->fInicialize();
      uint64_t bytes = 0;
      unsigned segments = 0;
      // Type 1 is the ELF loadable segment. For example, two such headers with file sizes 256 and
      // 64 report 320 bytes in 2 segments.
      for (unsigned i = 0; i < probe.ElfHeader->e_phnum; ++i)
        if (probe.ElfProgramHeaders[i].p_type == 1) {
          bytes += probe.ElfProgramHeaders[i].p_filesz;
          ++segments;
        }
      out << "zq-ploader: " << image << ": " << (generation == 1 ? "first" : "second")
          << "-generation image, " << bytes << " bytes in " << segments << " segments, loads into the model\n"
          << "zq-ploader: would upload it to the " << (prom ? "PROM" : "inner memory")
          << " of the target; no target is attached to this stand-in loader\n";
    }
    // Runs whether or not the header-count check passed, and before the model is destroyed.
    model->fKillThreadTCP();
    model.reset();
  }
  elf_end(probe.ElfHandle);
  close(probe.ElfDescriptor);
  return status;
}

}  // namespace zqtools
