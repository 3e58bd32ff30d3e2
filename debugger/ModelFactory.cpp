// The model of an image's processor generation. The second-generation model
// is not part of this build yet: its images are refused.
#include <new>

#include "debugger/ModelBridge.h"
#include "model/Model.h"

TParrentModel* TBridge::CreateTargetModel(int generation) {
  if (generation == 1) return new (std::nothrow) TModel();
  return nullptr;
}
