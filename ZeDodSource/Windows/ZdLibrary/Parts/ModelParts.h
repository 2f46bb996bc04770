// Models and the outside Live2D core as the library's start and end reach them. Neither is
// in this build: the table starts and ends nothing. The model layer takes this header into
// its own folder with its ConnectModelParts.
#pragma once

namespace ZeDod {

struct ModelParts {
  int (*InitializeModelSystem)() = [] { return 0; };
  int (*TerminateModelSystem)() = [] { return 0; };
  int (*InitializeLive2D)() = [] { return 0; };
  int (*TerminateLive2D)() = [] { return 0; };
};

}  // namespace ZeDod
