// The expression evaluator on arbitrary expression texts, against a small
// stand-in target with scalars, arrays, pointers, a structure and registers:
// no crash, no hang, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "symbols/StringParametersResolving.h"
#include "testing/EvaluatorStandIn.h"
#include "testing/TypeBuilders.h"

namespace {

using zqtest::ArrayOf;
using zqtest::Base;
using zqtest::Member;

class StandInTarget : public zqtest::EvaluatorStandIn {
 public:
  StandInTarget() {
    unitFile = "/src/main.c";
    for (const char* n : {"int", "signed", "signed:@:int", "long", "long:@:long", "short"})
      types[n] = Base(n, 4, true);
    for (const char* n : {"unsigned:@:int", "unsigned"}) types[n] = Base(n, 4, false);
    types["char"] = Base("char", 1, true);
    types["unsigned:@:char"] = Base("unsigned:@:char", 1, false);
    types["float"] = Base("float", 4, true, true);
    types["double"] = Base("double", 8, true, true, true);
    types["ZQ_Quad"] = Base("ZQ_Quad", 8, false);
    types["ZQ_Short"] = Base("ZQ_Short", 2, false);
    const DataLableType tInt = types["int"];
    DataLableType s;
    s.name = "S";
    s.size = 12;
    s.subTypes = {Member(tInt, "x", 0), Member(tInt, "y", 4), Member(types["char"], "c", 8)};
    types["S"] = s;
    Variable("v", 0x100, tInt);
    Variable("fv", 0x104, types["float"]);
    Variable("dv", 0x108, types["double"]);
    Variable("arr", 0x200, ArrayOf(tInt, 3));
    Variable("m", 0x300, ArrayOf(ArrayOf(tInt, 3), 2));
    Variable("p", 0x110, tInt.FormPointer());
    Variable("s", 0x500, s);
    Variable("ps", 0x114, s.FormPointer());
    Label start;
    start.address = 0x40;
    start.isData = false;
    labels["start"] = start;
    registerNames["r1"] = 1;
    registerNames["sp"] = 30;
  }

  // Memory and registers read as a pattern of their address.
  void fWriteAsNumb(uint64_t from, uint64_t, bool isRegister, bool toText, std::string* text, int, bool,
                    bool) override {
    if (!toText || !text) return;
    const uint64_t v = isRegister ? from * 3 + 1 : (from * 0x9E3779B97F4A7C15ull) >> 40;
    *text += std::to_string(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;  // console lines are short; longer texts only slow the search
  const std::string text(reinterpret_cast<const char*>(data), size);
  zqfuzz::QuietOutput quiet;
  StandInTarget target;
  TStringResolver resolver(&target);
  resolver.SolveStringOfElements(text);
  return 0;
}
