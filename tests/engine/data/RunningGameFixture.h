// The variable tests' running game: the data services' fake, a plain screen state, a map and
// the engine settings installed for each case and removed after it, the store at hand.
#pragma once

#include <gtest/gtest.h>

#include "engine/data/BasicData.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "tests/engine/data/DataTestSupport.h"
#include "tests/engine/data/FakeGameState.h"

class RunningGameTest : public ::testing::Test {
 protected:
  DataTestEnvironment env;
  PlainScreenStateValues screen;
  FakeMap map;
  FakeEngine engine;
  VariableStore& store = GetVariableStore();

  // The game as edited by version 350 of the editor.
  void SetUp() override {
    SetRunningScreenState(&screen);
    SetMapCharacterAccess(&map);
    SetEngineSystemAccess(&engine);
    GetBasicData().shortSettings[15] = 350;
  }
  void TearDown() override {
    SetRunningScreenState(nullptr);
    SetMapCharacterAccess(nullptr);
    SetEngineSystemAccess(nullptr);
  }
};
