// Models and the outside Live2D core as the library's start and end reach them. A fresh
// table starts and ends nothing; ConnectModelParts (ZdModel) fills the model slots and the
// library's connect the Live2D ones.
#pragma once

namespace ZeDod {

struct ModelParts {
  int (*InitializeModelSystem)() = [] { return 0; };
  int (*TerminateModelSystem)() = [] { return 0; };
  int (*InitializeLive2D)() = [] { return 0; };
  int (*TerminateLive2D)() = [] { return 0; };
};

}  // namespace ZeDod
