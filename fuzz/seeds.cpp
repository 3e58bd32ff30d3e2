// Writes the seed corpora of the fuzz targets, built with the test image
// builder so that the seeds are real images and files of each kind:
//   zq_fuzz_seeds FOLDER     makes FOLDER/<target>/<seed> for every target
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"
#include "fuzz/FuzzImages.h"
#include "fuzz/FuzzTools.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace {

bool failed = false;

std::string Folder(const std::string& root, const std::string& target) {
  const std::string dir = root + "/" + target;
  ::mkdir(root.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

void Text(const std::string& path, const std::string& text) {
  if (!zqtest::writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()))) {
    std::fprintf(stderr, "zq_fuzz_seeds: cannot write %s\n", path.c_str());
    failed = true;
  }
}

void Image(const zqtest::ElfImage& image, const std::string& path) {
  std::string error;
  if (!zqtest::writeElf(image, path, &error)) {
    std::fprintf(stderr, "zq_fuzz_seeds: cannot write %s: %s\n", path.c_str(), error.c_str());
    failed = true;
  }
}

void ImageSeeds(const std::string& dir) {
  {
    zqtest::DwarfBuilder dw(2, zqtest::ByteOrder::Little);
    zqfuzz::AddProgram(dw);
    zqtest::ElfImage image = zqtest::q1Image({}, {}, zqtest::ByteOrder::Little);
    dw.addTo(image);
    Image(image, dir + "/q1-dwarf2.imagebin");
  }
  {
    zqtest::DwarfBuilder dw(3, zqtest::ByteOrder::Big);
    zqfuzz::AddProgram(dw);
    zqtest::ElfImage image = zqtest::q2Image();
    image.segments.push_back(zqtest::loadSegment(0x100, std::vector<uint8_t>(32, 0)));
    dw.addTo(image);
    Image(image, dir + "/q2-dwarf3.imagebin");
  }
  Image(zqtest::q1Image({}, {1, 2, 3, 4}), dir + "/q1-plain.imagebin");
}

void ExpressionSeeds(const std::string& dir) {
  const char* texts[] = {"v + 3 * (arr[1] - 2)",
                         "m[1][2] << 2",
                         "s.x + ps->y",
                         "(char)v",
                         "sizeof(int) + sizeof(S)",
                         "*p + p[1]",
                         "-fv * 2.5",
                         "dv / 0.5e1",
                         "*r1 + *sp",
                         "(unsigned int)0xFFFFFFFF >> 3",
                         "&arr[2]",
                         "start",
                         "v == 4 && !(v < 0) || ~v",
                         "(S*)0x500",
                         "*(int*)0x104",
                         "1.5f + 017 % 5"};
  int n = 0;
  for (const char* t : texts) Text(dir + "/e" + std::to_string(n++), t);
}

void ProjectSeeds(const std::string& dir) {
  Text(
      dir + "/current.proj",
      "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\nIncludeDir#///inc,///../shared/inc;\n\nLibDir#///lib;\n\n"
      "Libs#///lib/rt.a;\n\nFiles#///main.c,///src/io.s,///link.ld;\n\nAsemblerOptions#-O2;\n\nLinkerOptions#;\n\n"
      "C89Options#-O1,-DX=1;\n\nProcessorType#ZQc7752600703;\n\nCompileType#DBG;\n\nAsmStr#a;\n\nCStr#c;\n\n"
      "LinkStr#l;\n\nCrt0Str#0;\n\nBinStr#/opt/t/;\n\nUploadStr#u;\n\nUploadType#PROM;\n\nDebTarget#JTAG;\n\n"
      "IsDefault#FALSE;\n\n");
  Text(
      dir + "/short.proj",
      "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#///main.c;\n\n");
  Text(dir + "/older.proj",
       "ZQ-Project;\n\nLanguage#ZQ-Assembler;\n\nProjectPath#/old/place/;\n\nPathToAssembler#/t/zq-as;\n\n"
       "PathToLinker#/t/zq-ld;\n\nPathToC89#/t/lcc;\n\nIncludeDir#/old/place/inc;\n\nLibDir#;\n\n"
       "Libs#/old/lib/rt.a;\n\nFiles#/old/place/a.s,b.c;\n\nAsemblerOptions#-g;\n\nLinkerOptions#;\n\n"
       "C89Options#-O2;\n\n");
}

void ConfigSeeds(const std::string& dir) {
  const std::string common =
      "zq-as\n/opt/zq/bin\nzq-lcc\n/opt/zq/lcc\nTRUE\nIncludes#/opt/zq/inc,/usr/zq/inc;\n\nJTAG\nFALSE\n"
      "Libs#/opt/zq/lib/libc.a;\n\nzq-ld\nzq-ploader\nTRUE\nZQc7752600703\nFALSE\n";
  Text(dir + "/v142.conf", "Geany zq-dbg plugin v1.4.2\n" + common + "TRUE\n@Projects@\n@END@");
  Text(dir + "/v14.conf", "Geany zq-dbg plugin v1.4\n" + common + "@Projects@\n@END@");
  Text(dir + "/v11.conf", "Geany zq-dbg plugin v1.1\n" + common);
}

// Small looping programs of both generations with initial data.
void ModelSeeds(const std::string& dir) {
  {
    using zqtest::q1::Insn;
    const Insn jmp1 = Insn().cop(30).top(0).sfx(2).v(1).cmp(1);
    const Insn get = Insn().cop(3).top(3).sfx(2).v(0x1234);
    const Insn wr = Insn().cop(34).top(3).sfx(2).f1(1).v(0x40).cmp(1);
    const Insn jmp0 = Insn().cop(30).top(0).sfx(2).v(0).cmp(1);
    zqtest::q1::Program program;
    program.paragraph(0, {{jmp1}});
    program.paragraph(1, {{get}, {wr}});
    program.paragraph(3, {{jmp0}});
    Image(zqtest::q1Image(
              {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
              std::vector<uint8_t>(0x80, 0x5A)),
          dir + "/q1-loop.imagebin");
  }
  {
    using zqtest::q2::Insn;
    zqtest::q2::Program program;
    program.at(0x0, {Insn().cop(3).top(2).size(1).v(7), Insn().cop(30).v(0x100).cmp(1)});
    program.at(0x100, {Insn().cop(3).top(2).size(1).v(1), Insn().cop(30).v(0x0).cmp(1)});
    zqtest::ElfImage image = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    image.segments.push_back(zqtest::loadSegment(0x2000, std::vector<uint8_t>(64, 0x11), 0x100));
    Image(image, dir + "/q2-loop.imagebin");
  }
}

void ConsoleSeeds(const std::string& dir) {
  const char* texts[] = {
      "break main\nrun\nprint counter + table[1]\nstep\ninfo breakpoints\nwhere",
      "display counter\nwatch origin->x\nnext\ncontinue\ndelete 1\nkill",
      "list main.c:10\nfile main.c\nsymbol counter\nhelp print\nset counter = 5\nprint/x counter",
      "model trace true\nstat\nuntil 0x118\njump 11\ndisable 1\nenable 1",
      "b 11\nr\ns\nn\nc\nq",
  };
  int n = 0;
  for (const char* t : texts) Text(dir + "/c" + std::to_string(n++), t);
}

// The sources as they are, for the assembler.
void AssemblerSeeds(const std::string& dir) {
  for (const auto& seed : zqfuzz::SourceSeeds()) Text(dir + "/" + seed.first, seed.second);
}

// Objects of zq-as for the linker: every seed source that assembles, for
// either generation, with and without debugging information, and two
// objects of an older assembler (relocations without their source line).
void LinkerSeeds(const std::string& dir, const std::string& work) {
  Text(work + "/" + zqfuzz::kIncludeName, zqfuzz::kIncludeText);
  for (const auto& seed : zqfuzz::SourceSeeds()) {
    const std::string source = work + "/" + seed.first;
    Text(source, seed.second);
    for (const char* arch : {zqtools::kArchQ1, zqtools::kArchQ2})
      for (const bool debug : {false, true}) {
        const std::string object = dir + "/" + seed.first + "-" + arch + (debug ? "-g" : "") + ".o";
        std::vector<std::string> args = {"zq-as", std::string("--arch=") + arch, "--output=" + object,
                                         source};
        if (debug) args.push_back("-g");
        std::string err;
        zqfuzz::RunTool(zqtools::assemblerMain, args, &err);
      }
  }
  Text(dir + "/older-q2.o",
       "zq-object 1\narch ZQc775K600704\nfile 1 /src/old.s\nsize 8 8\ntext 0 0300800c00000000\n"
       "data 0500000000000000\nsym v data 0 1 1 2 2 1\nsym main text 0 1 1 4 0 0\n"
       "reloc text 0 4 4 0 v 0\nreloc data 0 4 4 0 main 4\nrow 0 1 5 1\nend\n");
  Text(
      dir + "/older-q1.o",
      "zq-object 1\narch ZQc7752600703\nsize 1 8\ntext 0 0000000000000000\ntext 2 0000000000000000\n"
      "data 0100000000000000\nsym v data 0 0 1 2 3 1\nreloc text 2 4 4 1 v 0\nrow 0 1 1 0\nrow 2 1 2 1\nend\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zq_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string root = argv[1];
  ImageSeeds(Folder(root, "fuzz_image_symbols"));
  ExpressionSeeds(Folder(root, "fuzz_expression"));
  ProjectSeeds(Folder(root, "fuzz_project_file"));
  ConfigSeeds(Folder(root, "fuzz_config_file"));
  ModelSeeds(Folder(root, "fuzz_model_images"));
  ConsoleSeeds(Folder(root, "fuzz_console"));
  AssemblerSeeds(Folder(root, "fuzz_assembler"));
  {
    zqtest::TempDir work("seeds");
    LinkerSeeds(Folder(root, "fuzz_linker"), work.path());
  }
  return failed ? 1 : 0;
}
