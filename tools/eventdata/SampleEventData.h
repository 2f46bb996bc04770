// The sample game's event data: a small map, a tileset and a few common events, written into
// a game folder beside the basic data.
#pragma once

#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"

// Map 0 of the sample: 20 x 15 tiles of tileset 0 with two events (a sign and a villager
// that walks a route).
MapData SampleMap();
// One tileset with its base image and two autotiles, chip settings for 32 + 64 chips.
TilesetList SampleTilesets();
// The first four common events: a called one with a return value, an auto-start one (which first writes
// kSampleCheckText into kSampleCheckFile in the game folder), a parallel one that runs while
// variable 2000000 is 1, and one that always runs in parallel.
inline constexpr const char* kSampleCheckFile = "sample_check.txt";
inline constexpr const char* kSampleCheckText = "The sample game ran its events.";
std::vector<CommonEvent> SampleCommonEvents();
// A fifth, parallel once, writes the length of Data/SE/beep.wav (0.2 s) in milliseconds.
inline constexpr const char* kSoundCheckFile = "sound_check.txt";
// The sixth, the last of them: the map check that writes kMapCheckFile in the game folder.
inline constexpr const char* kMapCheckFile = "map_check.txt";
CommonEvent SampleMapCheck();
// The seventh: the save check. It starts automatically once the opening is over, presses
// right for 30 frames, saves slot 1, changes variable 2000042, loads slot 1 and writes
// kSaveCheckFile: the player's tile and the variable before the save, then the same after the
// load; then it ends the game.
inline constexpr const char* kSaveCheckFile = "result.txt";
inline constexpr std::int32_t kSaveCheckValue = 5;
CommonEvent SampleSaveCheck();

// Writes Data/BasicData/CommonEvent.dat, Data/BasicData/TileSetData.dat and
// Data/MapData/Map000.mps below the game folder; false when a file cannot be written.
bool WriteSampleEventFiles(const std::string& gameFolder);
