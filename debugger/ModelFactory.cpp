// The model of an image's processor generation.
#include <new>

#include "debugger/ModelBridge.h"
#include "model/Model.h"
#include "modelQ2/ModelQ2.h"

TParrentModel* TBridge::CreateTargetModel(int generation) {
  if (generation == 1) return new (std::nothrow) TModel();
  if (generation == 2) return new (std::nothrow) TModelQ2();
  return nullptr;
}
