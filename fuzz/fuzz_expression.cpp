// The expression evaluator on arbitrary expression texts, against a small
// stand-in target with scalars, arrays, pointers, a structure and registers:
// no crash, no hang, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "symbols/StringParametersResolving.h"
#include "testing/TypeBuilders.h"

namespace {

using zqtest::ArrayOf;
using zqtest::Base;
using zqtest::Member;

class StandInTarget : public TParrentInterface {
public:
    struct Label {
        uint64_t address = 0;
        bool typed = false;
        DataLableType type;
    };
    std::map<std::string, Label> labels;
    std::map<std::string, DataLableType> types;
    std::map<std::string, uint64_t> registerNames;

    StandInTarget() {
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
        labels["start"] = Label{0x40, false, DataLableType()};
        registerNames["r1"] = 1;
        registerNames["sp"] = 30;
    }
    void Variable(const std::string& name, uint64_t address, const DataLableType& type) {
        labels[name] = Label{address, true, type};
    }

    bool CheckAdressValidance(uint64_t number, bool isRegister) override {
        return isRegister ? number < 64 : number < 0x100000;
    }
    bool DefineFileByAddress(std::string* fileName) override {
        *fileName = "/src/main.c";
        return true;
    }
    bool CheckIfType(std::string text) override {
        std::string t;
        for (char c : text)
            if (c != '*') t += c;
        return types.count(t) != 0;
    }
    DataLableType DefineTypeByString(std::string name, bool* failed) override {
        auto it = types.find(name);
        *failed = it == types.end();
        return *failed ? DataLableType() : it->second;
    }
    static bool Number(const std::string& t, uint64_t* v) {
        if (t.empty() || t.size() > 24 || !(t[0] >= '0' && t[0] <= '9')) return false;
        char* end = nullptr;
        *v = std::strtoull(t.c_str(), &end, 0);
        return *end == '\0';
    }
    uint64_t Print(const char* text, bool* failed, bool* isDataAddress) override {
        *failed = false;
        *isDataAddress = false;
        const std::string t = text;
        uint64_t v = 0;
        if (!t.empty() && t[0] == '*') {
            auto r = registerNames.find(t.substr(1));
            if (r != registerNames.end()) return r->second;
            if (Number(t.substr(1), &v)) {
                *isDataAddress = true;
                return v;
            }
        } else if (Number(t, &v)) {
            *isDataAddress = true;
            return v;
        } else {
            auto l = labels.find(t);
            if (l != labels.end()) {
                *isDataAddress = l->second.typed;
                if (l->second.typed) {
                    typeFromLabel = true;
                    labelType = l->second.type;
                }
                return l->second.address;
            }
        }
        *failed = true;
        return 0;
    }
    uint64_t StrToNumb(const char* text, bool* isLabel, bool* isDataAddress, bool* failed) override {
        uint64_t v = 0;
        *failed = !Number(text, &v);
        *isLabel = *failed;
        *isDataAddress = !*failed;
        return v;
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
