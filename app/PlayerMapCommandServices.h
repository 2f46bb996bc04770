// What the map and variable commands ask of the player outside the map, answered over the
// player's own subsystems: the transfer's screen transition, the playing music, the window
// scale, the game's language, the joypad kind, the screen copy and the picture queries.
// The pointer's event is the lowest ID among the map events whose chip was drawn under the
// pointer in the last drawn frame.
#pragma once

#include <cstdint>

#include "engine/event/commands/MapCommandAccess.h"

class PlayerMapCommandServices : public MapCommandServices {
 public:
  // The top-left width x height area of the draw screen into the graph, through the screen
  // graphics; -1 when nothing was copied.
  std::int32_t CopyDrawScreenToGraph(std::int32_t width, std::int32_t height,
                                     std::int32_t graph) override;
  // Captures the draw screen and starts the prepared transition as the capture and
  // transition commands do, unless the message or choice window shows or a transition runs.
  // (The interpreter has already set the hold of transition 2 in the system state.)
  void StartTransferTransition(bool hold) override;
  // The sound manager's playing BGM (bgs false) or BGS: its number (-1 none), and the
  // position and length of its sound handle in ms (0 none; MIDI music answers 0, the MIDI
  // player reports no position).
  std::int32_t MusicNumber(bool bgs) override;
  std::int32_t MusicPositionMs(bool bgs) override;
  std::int32_t MusicLengthMs(bool bgs) override;
  // The current value of the shown picture with exactly that ID (the picture layer's query,
  // its coordinate numbers passed on unchanged); false when the list holds no such picture.
  bool PictureCoordinate(std::int32_t id, std::int32_t coordinate, std::int32_t& value) override;
  // The game's language row (set from Game.dat).
  std::int32_t LanguageRow() override;
  // The lowest ID of the map events whose chip cell, as last drawn, holds the pointer (the
  // input state's position in game pixels); -1 for none.
  std::int32_t EventUnderPointer() override;
  // Joypad 1 is an XInput pad.
  bool JoypadIsXInput() override;
  // The window's horizontal scale factor (1 when the window gives none).
  double WindowScale() override;
};
