// Test-only access to the expression evaluator's private passes, for the
// cases the whole pipeline never reaches.
#pragma once

#include <string>
#include <vector>

#include "symbols/StringParametersResolving.h"

// Each method forwards straight to the resolver's private member of the same name and adds no
// logic of its own.
class TStringResolverProbe {
 public:
  // Only a reference is kept, so the resolver must outlive the probe.
  explicit TStringResolverProbe(TStringResolver& resolver) : r(resolver) {}

  // Static because the forwarded call needs no resolver instance.
  static bool IsAssemblerFileName(const std::string& fileName) {
    return TStringResolver::IsAssemblerFileName(fileName);
  }
  void ProcessBasickTypes(std::string* text) { r.ProcessBasickTypes(text); }
  void CheckFloatingPointStr(std::string* text) { r.CheckFloatingPointStr(text); }
  void RestoreFloatingPointStr(std::string* text) { r.RestoreFloatingPointStr(text); }
  int ThirdRawRaw(AreaBlock* left, AreaBlock* right, int relation, int pass) {
    return r.ThirdRawRaw(left, right, relation, pass);
  }
  bool ProcessLocationAreaAsMember(AreaBlock* block) { return r.ProcessLocationAreaAsMember(block); }
  bool SolveSquareBracets(AreaBlock* block) { return r.SolveSquareBracets(block); }
  // Both accessors return references into the resolver, valid only while it exists.
  const std::vector<DataLableType>& registeredTypes() const { return r.registeredTypes; }
  const DataLableType& defaultType() const { return r.defaultType; }

 private:
  TStringResolver& r;
};
