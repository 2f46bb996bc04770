// One reset scope per layer of the engine's global state. A scope puts its layer (and the
// layers beneath it) back to their defaults when it is made and again when it ends, so that
// no test sees what an earlier one left behind. Each scope needs only the libraries of
// its own layers.
#pragma once

#include "engine/core/EngineGlobals.h"
#include "engine/core/FrameStats.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/GameRandom.h"

namespace engine::testing {

template <class Layer>
class ResetScope {
 public:
  ResetScope() { Layer::Reset(); }
  ~ResetScope() { Layer::Reset(); }
  // Again within the scope (a test that runs its fixture's set-up once per case).
  void Reset() { Layer::Reset(); }
  ResetScope(const ResetScope&) = delete;
  ResetScope& operator=(const ResetScope&) = delete;
};

// The skeleton: the start-up and loop globals and the frame statistics.
struct CoreLayer {
  static void Reset() {
    ResetEngineGlobals();
    ResetFrameStats();
  }
};
using CoreStateScope = ResetScope<CoreLayer>;

// The replay stream's game random generator, over the skeleton.
struct ReplayLayer {
  static void Reset() {
    CoreLayer::Reset();
    ResetGameRandom();
  }
};
using ReplayStateScope = ResetScope<ReplayLayer>;

// Input: the poll's memory, the input record and its live settings, over replay and the
// skeleton.
struct InputLayer {
  static void Reset() {
    ReplayLayer::Reset();
    ResetPollMemory();
    GetInputState() = InputState();
    LiveInputSettings() = InputSettings();
    LiveKeyConfig() = KeyConfigWords();
  }
};
using InputStateScope = ResetScope<InputLayer>;

// The function keys' own state, over input and the skeleton.
struct FunctionKeyLayer {
  static void Reset() {
    InputLayer::Reset();
    ResetFunctionKeyState();
  }
};
using FunctionKeyStateScope = ResetScope<FunctionKeyLayer>;

}  // namespace engine::testing
