#include "tools/eventdata/SampleEventData.h"

#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/event/EventCommandCodes.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleFogEvents.h"
#include "tools/images/PngWriter.h"

MapData SampleMap() {
  MapData map;
  map.header.name = "はじまりの村";
  map.header.tilesetNumber = 0;
  map.header.width = 20;
  map.header.height = 15;
  for (std::int32_t x = 0; x < 20; ++x) {
    for (std::int32_t y = 0; y < 15; ++y) {
      const bool edge = x == 0 || y == 0 || x == 19 || y == 14;
      // Grass in four shades, a wall round it (chip 8); the upper layers empty.
      map.layers[0][x][y] = edge ? kSampleWallChip : (x + y) % 4;
      map.layers[1][x][y] = kNoTile;
      map.layers[2][x][y] = kNoTile;
    }
  }

  MapEvent sign;
  sign.eventId = 0;
  sign.name = "看板";
  sign.x = 5;
  sign.y = 4;
  EventPage& signPage = sign.pages[0];
  signPage.graphicNumber = -1;
  signPage.graphicFile = "";
  signPage.startType = 0;  // started by the confirm key
  signPage.commandList = {MakeCommand(cmd::kMessage, 0, {}, {"ようこそ、はじまりの村へ！"}),
                          MakeCommand(cmd::kEmptyLine)};
  signPage.commandCount = 2;

  MapEvent villager;
  villager.eventId = 1;
  villager.name = "村人";
  villager.x = 10;
  villager.y = 7;
  EventPage& walk = villager.pages[0];
  walk.graphicFile = "CharaChip/村人.png";
  walk.moveRoute.moveType = 1;
  // Two tiles to the left in half-tile steps, one step each 20 frames of rest.
  walk.moveRoute.moveFrequency = 1;
  walk.moveRoute.routeFlags = 0;
  walk.moveRoute.commands = {{1, {}, ""}, {1, {}, ""}, {1, {}, ""}, {1, {}, ""}};
  walk.commandList = {MakeCommand(cmd::kMessage, 0, {}, {"いい天気ですね。"}), MakeCommand(cmd::kEmptyLine)};
  walk.commandCount = 2;
  EventPage later = walk;  // shown once variable 2000000 is 1 or more
  later.conditionFlags[0] = 0x11;
  later.conditionVariables[0] = 2000000;
  later.conditionValues[0] = 1;
  later.direction = 4;
  later.commandList = {MakeCommand(cmd::kMessage, 0, {}, {"おや、また会いましたね。"}),
                       MakeCommand(cmd::kMoveRoute, 0, {-2, 0}), MakeCommand(cmd::kEmptyLine)};
  MoveRouteRecord steps;
  steps.routeFlags = 4;
  steps.commands = {{1, {}, ""}, {1, {}, ""}, {4, {}, ""}};
  later.commandList[1].editMoveRoutes() = {steps};
  later.commandCount = 3;
  villager.pages.push_back(later);
  villager.pageCount = 2;

  // A traveller who answers a click: each frame its parallel page reads the left button
  // (system query 7: 2 in the frame it is pressed) and, on a press, the map event under the
  // pointer (system query 13); when that is this event, it speaks.
  MapEvent traveller;
  traveller.eventId = kSampleTravellerId;
  traveller.name = "旅人";
  traveller.x = kSampleTravellerX;
  traveller.y = kSampleTravellerY;
  EventPage& click = traveller.pages[0];
  click.graphicFile = "CharaChip/旅人.png";
  click.startType = 2;  // parallel
  const std::int32_t button = 1100000, pointed = 1100001;  // this event's self variables 0 and 1
  click.commandList = {MakeCommand(cmd::kVariableOperationPlus, 0, {button, 0x3000, 7, 0}),
                       MakeCommand(cmd::kNumberBranch, 0, {1, button, 2, 2 | 0x10}),
                       MakeCommand(cmd::kCase, 0, {1}),
                       MakeCommand(cmd::kVariableOperationPlus, 1, {pointed, 0x3000, 13, 0}),
                       MakeCommand(cmd::kNumberBranch, 1, {1, pointed, kSampleTravellerId, 2 | 0x10}),
                       MakeCommand(cmd::kCase, 1, {1}),
                       MakeCommand(cmd::kMessage, 2, {}, {"旅の途中です。クリックしてくれてありがとう！"}),
                       MakeCommand(cmd::kBranchEnd, 1),
                       MakeCommand(cmd::kBranchEnd, 0),
                       MakeCommand(cmd::kEmptyLine)};
  click.commandCount = static_cast<std::int32_t>(click.commandList.size());

  map.events = {sign, villager, traveller};
  map.header.eventCount = 3;
  return map;
}

TilesetList SampleTilesets() {
  Tileset t;
  t.tilesetName = "基本";
  t.imageFiles[0] = "MapChip/基本.png";
  t.imageFiles[1] = "MapChip/水.png";
  t.imageFiles[2] = "MapChip/草.png";
  t.chipTags.assign(32 + 64, 0);
  t.chipFlags.assign(32 + 64, 0);
  for (std::size_t i = 0; i < t.chipTags.size(); ++i) t.chipTags[i] = static_cast<std::uint8_t>(i % 8);
  t.chipFlags[1] = 0x0F;       // water: no passing
  t.chipFlags[32 + kSampleWallChip] = 0x0F;  // the wall chip
  return {t};
}

std::vector<CommonEvent> SampleCommonEvents() {
  CommonEvent add;
  add.name = "足し算";
  add.startByte = 0x20;  // called only
  add.commands = {MakeCommand(cmd::kVariableOperation, 0, {1600000, 1600001, 1600002, 0x1000}),
                  MakeCommand(cmd::kEmptyLine)};
  add.returnValueId = 0;
  add.returnValueText = "結果";

  CommonEvent opening;
  opening.name = "オープニング";
  opening.startByte = 0x21;  // auto start while variable 2000001 = 0
  opening.conditionVariable = 2000001;
  // It first leaves a file in the game folder, so that a run nobody watches can tell that the
  // game's events really ran.
  opening.commands = {MakeCommand(cmd::kStringOperation, 0, {3000000, 0x000, 0}, {kSampleCheckText}),
                      MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {kSampleCheckFile}),
                      // Show (operation 0) the image file named by string 0: frames 0, one
                      // cell, pattern 1, opaque, at the place, zoom 100, angle 0, neutral colour.
                      // The name holds a variable's value: the file is found under the
                      // expanded name.
                      MakeCommand(cmd::kVariableOperation, 0,
                                  {2000000 + kSamplePictureVariable, kSamplePictureNumber, 0, 0}),
                      MakeCommand(cmd::kPicture, 0,
                                  {0, kSamplePictureId, 0, 1, 1, 1, 255, kSamplePictureX, kSamplePictureY, 100, 0,
                                   0, 0x646464, 0},
                                  {kSamplePictureName}),
                      MakeCommand(cmd::kPicture, 0,
                                  {0, kSampleFilterPictureId, 0, 1, 1, 1, 255, kSampleFilterPictureX,
                                   kSampleFilterPictureY, 100, 0, 0, 0x646464, 0},
                                  {kSamplePictureFile}),
                      // The effect command's hue, saturation and brightness filter (kind 21)
                      // on that picture: the hue turned, saturation and brightness kept.
                      MakeCommand(cmd::kEffect, 0,
                                  {21 << 4, 0, kSampleFilterPictureId, kSampleFilterPictureId, kSampleFilterHue, 0, 0}),
                      // The masked mark: the picture, the mask image (kind 6, ORed in) and
                      // mask setting 1 for it (kind 1), all through command 290 on the mask.
                      MakeCommand(cmd::kPicture, 0,
                                  {0, kSampleMaskedPictureId, 0, 1, 1, 1, 255, kSampleMaskedPictureX, kSamplePictureY,
                                   100, 0, 0, 0x646464, 0},
                                  {kSamplePictureFile}),
                      MakeCommand(cmd::kEffect, 0, {3 | 6 << 4, 0, 0, 0, kSampleMaskedPictureX, kSamplePictureY, 0},
                                  {kSampleMaskFile}),
                      MakeCommand(cmd::kEffect, 0,
                                  {3 | 1 << 4, 0, kSampleMaskedPictureId, kSampleMaskedPictureId, 0, 0, 0}),
                      // A string picture (source 2 in bits 4-7 of the mode word) at zoom 150
                      // and 10 degrees (100 tenths), typing out at the game's text speed.
                      MakeCommand(cmd::kVariableOperation, 0, {9000011, kSampleTextSpeed, 0, 0}),
                      MakeCommand(cmd::kPicture, 0,
                                  {0x20, kSampleTextPictureId, 0, 1, 1, 1, 255, kSampleTextPictureX,
                                   kSampleTextPictureY, 150, 100, 0, 0x646464, 0},
                                  {kSampleTextPictureText}),
                      // The movie, silenced in the frame it starts (the effect command on
                      // pictures, kind 20: the movie's volume) so that the sample's own sounds
                      // stay alone; erased (operation 2) once the message is confirmed.
                      MakeCommand(cmd::kPicture, 0,
                                  {0, kSampleMovieId, 0, 1, 1, 1, 255, kSampleMovieX, kSampleMovieY,
                                   kSampleMovieZoom, 0, 0, 0x646464, 0},
                                  {kSampleMovieFile}),
                      MakeCommand(cmd::kEffect, 0, {20 << 4, 0, kSampleMovieId, kSampleMovieId, 0, 0, 0}),
                      MakeCommand(cmd::kMessage, 0, {}, {"冒険の始まりです。"}),
                      MakeCommand(cmd::kPicture, 0, {2, kSampleMovieId, 0, 0}),
                      MakeCommand(cmd::kVariableOperation, 0, {2000001, 1, 0, 0}),
                      MakeCommand(cmd::kEmptyLine)};

  CommonEvent clock;
  clock.name = "時計";
  clock.startByte = 0x12;  // parallel while variable 2000000 >= 1
  clock.conditionVariable = 2000000;
  clock.conditionValue = 1;
  clock.commands = {MakeCommand(cmd::kVariableOperation, 0, {2000002, 1, 0, 0x100}),
                    MakeCommand(cmd::kEmptyLine)};

  CommonEvent always;
  always.name = "常時";
  always.startByte = 0x03;  // always parallel
  always.commands = {MakeCommand(cmd::kEmptyLine)};

  // Once, in parallel: the length of the sample's sound, written into kSoundCheckFile.
  CommonEvent soundCheck;
  soundCheck.name = "効果音の長さ";
  soundCheck.startByte = 0x22;  // parallel while variable 2000009 = 0
  soundCheck.conditionVariable = 2000009;
  soundCheck.commands = {MakeCommand(cmd::kStringOperation, 0, {3000005, 0x500, 0}, {"<<GET_SOUNDTIME>>Data/SE/beep.wav"}),
                         MakeCommand(cmd::kStringOperation, 0, {3000005, 0x600, 0}, {kSoundCheckFile}),
                         MakeCommand(cmd::kSound, 0, {0x20}),  // plays SE 0, the beep
                         MakeCommand(cmd::kSound, 0, {0x100}),  // plays BGM 1, the MP3
                         MakeCommand(cmd::kVariableOperation, 0, {2000009, 1, 0, 0}),
                         MakeCommand(cmd::kEmptyLine)};
  // In parallel while the opening waits: once the map check is done (variable 2000004 = 1),
  // presses confirm for the player every ten frames, so that a run nobody watches goes on
  // past the opening's message to the save check.
  CommonEvent advance;
  advance.name = "オープニング送り";
  advance.startByte = 0x22;  // parallel while variable 2000001 = 0
  advance.conditionVariable = 2000001;
  advance.commands = {MakeCommand(cmd::kNumberBranch, 0, {1, 2000004, 1, 2 | 0x10}),
                      MakeCommand(cmd::kCase, 0, {1}),
                      MakeCommand(cmd::kInputSimulation, 1, {0x01}),
                      MakeCommand(cmd::kWait, 1, {10}),
                      MakeCommand(cmd::kBranchEnd, 0),
                      MakeCommand(cmd::kEmptyLine)};
  return {add,     opening,          clock,
          always,  soundCheck,       SampleMapCheck(),
          SampleSaveCheck(), advance, SampleWalkRight(), SampleSystemCheck()};
}

CommonEvent SampleExtraEvent() {
  // Called with one number: returns six times it (self variable 1).
  CommonEvent times;
  times.name = "六倍";
  times.startByte = 0x20;
  times.commands = {MakeCommand(cmd::kVariableOperation, 0, {1600001, 1600000, 6, 0x2008}), MakeCommand(cmd::kEmptyLine)};
  times.returnValueId = 1;
  return times;
}

CommonEvent SampleSystemCheck() {
  CommonEvent check;
  check.name = "システム確認";
  check.startByte = 0x21;  // auto start while variable 2000046 = 2 (the save check is done)
  check.conditionVariable = 2000046;
  check.conditionValue = 2;
  const std::int32_t text = 3000010, url = 3000020, copySource = 3000021, copied = 3000022, body = 3000023;
  EventCommandList& c = check.commands;
  // The clouds leave first, so that the screenshot at the end shows the map's own colours.
  for (const EventCommand& command : SampleFogOff(0)) c.push_back(command);
  // Command 300: the first event of the ".common" file with 7 (six times it comes back), then
  // the subtraction by its name with 50 and 8 (42 comes back).
  // In test play the file read shows a notice that waits for confirm: pressed beforehand.
  c.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
  c.push_back(MakeCommand(cmd::kCommonEventByName, 0, {0, 0x1000001, 7, 2000050}, {kSampleExtraFile}));
  c.push_back(MakeCommand(cmd::kCommonEventByName, 0, {0, 0x1000003, 0, 50, 8, 2000051}, {"足し算"}));
  // Command 10001: a folder, and a copy of a file the event writes.
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {copySource, 0x000, 0}, {kSampleCopyText}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {copySource, 0x600, 0}, {"copy_source.txt"}));
  c.push_back(MakeCommand(cmd::kSystemCommand, 0, {16}, {kSampleCheckFolder}));
  c.push_back(MakeCommand(cmd::kSystemCommand, 0, {18}, {std::string("copy_source.txt>>") + kSampleCheckFolder + "/copy.txt"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {copied, 0x500, 0}, {std::string(kSampleCheckFolder) + "/copy.txt"}));
  // Command 260: the URL named in kSampleDownloadUrlFile into a file of the folder, waiting for
  // the end of the transfer.
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {url, 0x500, 0}, {kSampleDownloadUrlFile}));
  c.push_back(MakeCommand(cmd::kDownload, 0, {2, 0, 0x2 | 0x100}, {"\\s[20]", std::string(kSampleCheckFolder) + "/body.txt"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {body, 0x500, 0}, {std::string(kSampleCheckFolder) + "/body.txt"}));
  // The screen as the check ends, as a JPEG file in the folder.
  c.push_back(MakeCommand(cmd::kSystemCommand, 0, {17}, {kSampleScreenFile}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {text, 0x100, 0},
                          {"inserted: \\v[50] by name: \\v[51]\ncopied: \\s[22]\ndownload: \\s[23]\n"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {text, 0x600, 0}, {kSaveCheckFile}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 0, {2000046, 3, 0, 0}));
  c.push_back(MakeCommand(cmd::kEndGame, 0));
  c.push_back(MakeCommand(cmd::kEmptyLine));
  return check;
}

CommonEvent SampleMapCheck() {
  // Runs while variable 2000004 is 0: at frame 60 and again at frame 180 it writes what the
  // map shows of event 1 and of the view, and between the two it switches event 1 to its
  // second page (variable 2000000); the last line is the map's ID and size.
  CommonEvent check;
  check.name = "マップ確認";
  check.startByte = 0x22;
  check.conditionVariable = 2000004;
  check.conditionValue = 0;
  // Event 1's tile, cell and direction and the scroll, copied into variables 2000010 to 16.
  const std::int32_t sources[] = {9100010, 9100011, 9100012, 9100013, 9100016, 9000104, 9000105};
  auto copyValues = [&] {
    EventCommandList copies;
    for (std::int32_t i = 0; i < 7; ++i) {
      copies.push_back(MakeCommand(cmd::kVariableOperation, 0, {2000010 + i, sources[i], 0, 0}));
    }
    return copies;
  };
  const std::string line =
      "event 1 tile \\v[10],\\v[11] cell \\v[12],\\v[13] direction \\v[14] scroll \\v[15],\\v[16]\n";
  EventCommandList& c = check.commands;
  // Map events keep to their routes while the opening's message waits for a key.
  c = {MakeCommand(cmd::kRouteSwitchOn), MakeCommand(cmd::kWait, 0, {60})};
  for (const EventCommand& command : copyValues()) c.push_back(command);
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000001, 0x000, 0}, {"frame 60: " + line}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000001, 0x600, 0}, {kMapCheckFile}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 0, {2000000, 1, 0, 0}));
  c.push_back(MakeCommand(cmd::kWait, 0, {120}));
  for (const EventCommand& command : copyValues()) c.push_back(command);
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000001, 0x100, 0}, {"frame 180: " + line}));
  // The map's ID and size as the variable operation+ reads them (system queries 0, 15, 16)
  // into variables 2000017 to 19.
  const std::int32_t systemQueries[] = {0, 15, 16};
  for (std::int32_t i = 0; i < 3; ++i) {
    c.push_back(MakeCommand(cmd::kVariableOperationPlus, 0, {2000017 + i, 0x3000, systemQueries[i], 0}));
  }
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000001, 0x100, 0}, {"map \\v[17] size \\v[18],\\v[19]\n"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000001, 0x600, 0}, {kMapCheckFile}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 0, {2000004, 1, 0, 0}));
  c.push_back(MakeCommand(cmd::kEmptyLine));
  return check;
}

CommonEvent SampleSaveCheck() {
  CommonEvent check;
  check.name = "セーブ確認";
  check.startByte = 0x21;  // auto start while variable 2000046 = 1 (the walk right is done)
  check.conditionVariable = 2000046;
  check.conditionValue = 1;
  // A load puts the variables back as they were saved and the event starts again from its
  // top, so the save itself tells the two runs apart: slot 1's save-present value.
  const std::int32_t present = 2000045, value = 2000042, text = 3000010;
  auto playerTile = [](std::int32_t first) {
    return EventCommandList{MakeCommand(cmd::kVariableOperation, 1, {first, 9180000, 0, 0}),
                            MakeCommand(cmd::kVariableOperation, 1, {first + 1, 9180001, 0, 0})};
  };
  EventCommandList& c = check.commands;
  c.push_back(MakeCommand(cmd::kReadSaveVariable, 0, {present, 1, 9000024}));
  c.push_back(MakeCommand(cmd::kNumberBranch, 0, {1, present, 1, 2 | 0x10}));
  c.push_back(MakeCommand(cmd::kCase, 0, {1}));
  // After the load: the position and the variable as saved.
  for (const EventCommand& command : playerTile(2000043)) c.push_back(command);
  c.push_back(MakeCommand(cmd::kStringOperation, 1, {text, 0x100, 0}, {"loaded: player \\v[43],\\v[44] value \\v[42]\n"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 1, {text, 0x600, 0}, {kSaveCheckFile}));
  // The system check (started by this 2) ends the game.
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {2000046, 2, 0, 0}));
  c.push_back(MakeCommand(cmd::kElseCase, 0, {0}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {value, kSaveCheckValue, 0, 0}));
  for (const EventCommand& command : playerTile(2000043)) c.push_back(command);
  c.push_back(MakeCommand(cmd::kStringOperation, 1, {text, 0x000, 0},
                          {"start: player \\v[40],\\v[41]\nsaved: player \\v[43],\\v[44] value \\v[42]\n"}));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {0, 1}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {value, kSaveCheckValue + 4, 0, 0}));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {1, 1}));
  c.push_back(MakeCommand(cmd::kBranchEnd, 0));
  c.push_back(MakeCommand(cmd::kEmptyLine));
  return check;
}

CommonEvent SampleWalkRight() {
  // In parallel, once the opening is over (variable 2000001 = 1): notes the player's tile,
  // presses right for 30 frames and marks the walk done (variable 2000046), which starts the
  // save check. A parallel event, so that the player moves while it presses (an automatic
  // event holds the player still while it runs).
  CommonEvent walk;
  walk.name = "右へ歩く";
  walk.startByte = 0x22;  // parallel while variable 2000046 = 0
  walk.conditionVariable = 2000046;
  EventCommandList& c = walk.commands;
  c.push_back(MakeCommand(cmd::kNumberBranch, 0, {1, 2000001, 1, 2 | 0x10}));
  c.push_back(MakeCommand(cmd::kCase, 0, {1}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {2000040, 9180000, 0, 0}));
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {2000041, 9180001, 0, 0}));
  // Cloud shadows drift over the map from the walk on; the save check keeps them.
  for (const EventCommand& command : SampleFogOn(1)) c.push_back(command);
  c.push_back(MakeCommand(cmd::kCountedLoop, 1, {30}));
  c.push_back(MakeCommand(cmd::kInputSimulation, 2, {0x40}));
  c.push_back(MakeCommand(cmd::kWait, 2, {1}));
  c.push_back(MakeCommand(cmd::kLoopEnd, 1));
  c.push_back(MakeCommand(cmd::kVariableOperation, 1, {2000046, 1, 0, 0}));
  c.push_back(MakeCommand(cmd::kBranchEnd, 0));
  c.push_back(MakeCommand(cmd::kEmptyLine));
  return walk;
}

bool WriteSampleEventFiles(const std::string& gameFolder, const std::string& moviePath) {
  const std::string data = gameFolder + "/Data/";
  std::ifstream in(moviePath, std::ios::binary);
  const std::vector<std::uint8_t> movie{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (movie.empty()) return false;
  CommonEventFileOptions events;
  events.seeds = {21, 0, 5};
  events.scrambled = true;
  TilesetFileOptions tiles;
  tiles.seeds = {3, 1, 4};
  MapFileOptions map;
  map.seeds = {8, 8, 8};
  map.scrambled = true;
  return WriteBytesToFile(data + "BasicData/CommonEvent.dat",
                          WriteCommonEventFileImage(SampleCommonEvents(), events)) &&
         WriteBytesToFile(data + "BasicData/TileSetData.dat",
                          WriteTilesetFileImage(SampleTilesets(), tiles)) &&
         WriteBytesToFile(data + "MapData/Map000.mps", WriteMapFileImage(SampleMap(), map)) &&
         WriteBytesToFile(gameFolder + "/" + kSampleExtraFile, WriteCommonInsertImage({SampleExtraEvent()})) &&
         WriteBytesToFile(gameFolder + "/" + kSampleDownloadUrlFile,
                          std::vector<std::uint8_t>(kSampleNoServerUrl, kSampleNoServerUrl + std::strlen(kSampleNoServerUrl))) &&
         WriteSampleImages(data) && WriteBytesToFile(data + kSampleMovieFile, movie);
}

std::vector<std::uint32_t> SampleChipColours() {
  return {0x3C8C3C, 0x48A048, 0x54B454, 0x60C860, 0x2850C8, 0xC8B478, 0x785028, 0xA0A0A0,
          0x505050, 0xB43C3C, 0xDCDC50, 0x50DCDC, 0xDC50DC, 0xF0F0F0, 0x202020, 0x8C5AB4};
}

bool WriteSampleImages(const std::string& dataFolder) {
  const std::int32_t tile = 32;
  std::error_code error;
  for (const char* folder : {"MapChip", "CharaChip", "Picture"}) {
    std::filesystem::create_directories(std::filesystem::path(dataFolder) / folder, error);
  }
  return WritePngFile(dataFolder + "MapChip/基本.png", FlatTileset(tile, SampleChipColours())) &&
         WritePngFile(dataFolder + "MapChip/水.png", FlatAutotile(tile, {0x2850C8, 0x3060D8, 0x3870E8})) &&
         WritePngFile(dataFolder + "MapChip/草.png", FlatAutotile(tile, {0x30A030})) &&
         WritePngFile(dataFolder + "CharaChip/村人.png",
                      FlatCharaChip(6, tile, tile, kSampleVillagerColour, kSampleVillagerBorder)) &&
         WritePngFile(dataFolder + "CharaChip/旅人.png",
                      FlatCharaChip(6, tile, tile, kSampleTravellerColour, kSampleVillagerBorder)) &&
         WritePngFile(dataFolder + kSamplePictureFile,
                      RgbaImage(kSamplePictureSize, kSamplePictureSize, 0xFF000000u | kSamplePictureColour)) &&
         WritePngFile(dataFolder + kSampleMaskFile, RgbaImage(kSamplePictureSize / 2, kSamplePictureSize, 0xFFFFFFFFu));
}
