// The sample game's event data: a small map, a tileset and a few common events, written into
// a game folder beside the basic data.
#pragma once

#include <cstdint>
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
// The seventh: the save check. It starts automatically once the ninth, a parallel event, has
// walked the player right for 30 frames after the opening; it saves slot 1, changes variable
// 2000042, loads slot 1 and writes kSaveCheckFile: the player's tile before the walk and
// before the save with the variable, then the same after the load; then it ends the game.
// (The eighth presses confirm for the opening's message once the map check is done.)
inline constexpr const char* kSaveCheckFile = "result.txt";
inline constexpr std::int32_t kSaveCheckValue = 5;
CommonEvent SampleSaveCheck();
// Presses right for 30 frames after the opening, then starts the save check. It also brings
// the cloud shadows of the System DB's image list over the map (the system check takes them
// away again before its screenshot).
CommonEvent SampleWalkRight();
// The tenth, started when the save check is done: calls the first event of kSampleExtraFile
// with 7 (it returns 42) and event 0 by its name with 50 and 8 (50 - 8), makes kSampleCheckFolder,
// copies a file it writes (kSampleCopyText) into it, downloads the URL that
// kSampleDownloadUrlFile names into it, saves the screen as kSampleScreenFile, appends "inserted: 42 by name: 42", "copied: ..." and
// "download: <body>" lines to kSaveCheckFile and ends the game. Without a server the body
// line is "download: <NoFile>".
inline constexpr const char* kSampleExtraFile = "Extra/extra.common";
inline constexpr const char* kSampleCheckFolder = "SysCheck";
inline constexpr const char* kSampleCopyText = "copied through the system command";
inline constexpr const char* kSampleDownloadUrlFile = "download_url.txt";
inline constexpr const char* kSampleScreenFile = "SysCheck/screen.jpg";  // saved before it ends
inline constexpr const char* kSampleNoServerUrl = "http://127.0.0.1:9/none.txt";
CommonEvent SampleSystemCheck();
// The one event of kSampleExtraFile: returns six times its first number.
CommonEvent SampleExtraEvent();

// The sample's images, flat colours written by our own PNG encoder: the base tileset
// MapChip/基本.png (32-pixel chip c filled with SampleChipColours()[c]), the autotiles
// MapChip/水.png (three frames) and MapChip/草.png, and the villager's chara chip
// CharaChip/村人.png (6 x 4 cells of 32 x 32, each kSampleVillagerColour inside a transparent
// border of kSampleVillagerBorder pixels).
// The opening also shows Picture/mark7.png (kSamplePictureSize square, kSamplePictureColour)
// as picture kSamplePictureId at kSamplePictureX, kSamplePictureY: in the bottom-right corner,
// below the message band, clear of the glyphs and of the centres of the map's first rows. The
// show names it by variable kSamplePictureVariable, which the opening sets to
// kSamplePictureNumber just before.
inline constexpr const char* kSamplePictureFile = "Picture/mark7.png";
inline constexpr const char* kSamplePictureName = "Picture/mark\\v[30].png";
inline constexpr std::int32_t kSamplePictureVariable = 30;
inline constexpr std::int32_t kSamplePictureNumber = 7;
inline constexpr std::int32_t kSamplePictureId = 50;
inline constexpr std::int32_t kSamplePictureSize = 16;
inline constexpr std::int32_t kSamplePictureX = 600, kSamplePictureY = 440;
inline constexpr std::uint32_t kSamplePictureColour = 0xF0D020;
// The same image again as picture kSampleFilterPictureId just above the mark, its hue turned
// by kSampleFilterHue degrees with the effect command's picture filter.
inline constexpr std::int32_t kSampleFilterPictureId = 51;
inline constexpr std::int32_t kSampleFilterPictureX = 600, kSampleFilterPictureY = 410;
inline constexpr std::int32_t kSampleFilterHue = 90;
// Left of it a second mark, picture kSampleMaskedPictureId at kSampleMaskedPictureX on the same
// row, drawn with mask setting 1 (command 290) under the mask image kSampleMaskFile (half the
// mark wide, white) ORed onto the mask screen at the mark's place: its left half keeps the map
// under it, its right half shows the mark.
inline constexpr std::int32_t kSampleMaskedPictureId = 52;
inline constexpr std::int32_t kSampleMaskedPictureX = 570;
inline constexpr const char* kSampleMaskFile = "Picture/mask_half.png";
// Then a string picture above the windows (ID kSampleTextPictureId): kSampleTextPictureText,
// "Game" in the System DB's text colour 2, at zoom 150 and turned by 10 degrees about its
// top-left corner at kSampleTextPictureX, kSampleTextPictureY (below the message band, left of
// the mark), typing out at text speed kSampleTextSpeed (game value 11).
inline constexpr std::int32_t kSampleTextPictureId = 100001;
inline constexpr const char* kSampleTextPictureText = "Start \\c[2]Game";
inline constexpr std::int32_t kSampleTextPictureX = 330, kSampleTextPictureY = 370;
inline constexpr std::int32_t kSampleTextSpeed = 30;
// Last, the sample's movie Picture/title_loop.ogv (its name loops it) as picture
// kSampleMovieId at half size (80 x 60) in the bottom-left corner, at volume 0: it plays while
// the opening's message waits and is erased when the opening ends. The writer copies the movie
// from kSampleMovieSource below the source tree.
inline constexpr const char* kSampleMovieFile = "Picture/title_loop.ogv";
inline constexpr const char* kSampleMovieSource = "tools/eventdata/movies/title_loop.ogv";
inline constexpr std::int32_t kSampleMovieId = 40;
inline constexpr std::int32_t kSampleMovieX = 0, kSampleMovieY = 420, kSampleMovieZoom = 50;
inline constexpr std::int32_t kSampleWallChip = 8;
inline constexpr std::uint32_t kSampleVillagerColour = 0xE07020;
inline constexpr std::int32_t kSampleVillagerBorder = 4;
// Map event 2 stands at (kSampleTravellerX, kSampleTravellerY) with CharaChip/旅人.png (cells
// like the villager's, in kSampleTravellerColour, darker than the grass under it) and answers a
// left click on it with a message: its parallel page asks which event is under the pointer.
inline constexpr std::int32_t kSampleTravellerId = 2;
inline constexpr std::int32_t kSampleTravellerX = 14, kSampleTravellerY = 11;
inline constexpr std::uint32_t kSampleTravellerColour = 0x30281C;
std::vector<std::uint32_t> SampleChipColours();
bool WriteSampleImages(const std::string& dataFolder);

// Writes Data/BasicData/CommonEvent.dat, Data/BasicData/TileSetData.dat and
// Data/MapData/Map000.mps, the images and the movie (read from `moviePath`) below the game
// folder; false when a file cannot be written or the movie cannot be read.
bool WriteSampleEventFiles(const std::string& gameFolder, const std::string& moviePath);
