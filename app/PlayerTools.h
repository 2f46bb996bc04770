// The tools around the game in the player: the test-play debug window and the download job
// (one class, as one tool set is installed).
#pragma once

#include "app/PlayerDownloads.h"
