// The tools around the game in the player: the test-play debug window (the download
// transfer keeps the base answers until it joins here).
#pragma once

#include "engine/core/debugwin/DebugWindow.h"

class PlayerTools : public engine::DebugWindowTools {};
