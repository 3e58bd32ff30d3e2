// The model of an image's processor generation. The processor models are not
// part of this build yet: no generation has a model, so every load is refused.
#include "debugger/ModelBridge.h"

TParrentModel* TBridge::CreateTargetModel(int) { return nullptr; }
