#include "app/PlayerMapCommandServices.h"

#include <cstdint>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "engine/core/sound/MidiPlayerBinding.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/core/input/InputState.h"
#include "engine/core/sound/SoundState.h"
#include "engine/map/CharacterSprite.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/SystemState.h"
#include "engine/text/Language.h"

namespace {

constexpr int kFirstJoypad = 1;

// The sound handle of the playing BGM or BGS; 0 when none plays or the music is MIDI (its
// player is no handle of the sound layer).
int PlayingMusicHandle(bool bgs) {
  const engine::SoundManager& manager = engine::TheSoundManager();
  if (bgs) return manager.currentBgs;
  return manager.currentIsMidi ? 0 : manager.currentBgm;
}

// A time of the sound layer as the variable stores it: errors (negative) count as none.
std::int32_t MusicTime(std::int64_t ms) {
  if (ms <= 0) return 0;
  return ms > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(ms);
}

}  // namespace

std::int32_t PlayerMapCommandServices::CopyDrawScreenToGraph(std::int32_t width,
                                                             std::int32_t height,
                                                             std::int32_t graph) {
  return engine::GetScreenGraphics().CopyDrawScreenToGraph(width, height, graph);
}

void PlayerMapCommandServices::StartTransferTransition(bool /*hold*/) {
  engine::SystemState& system = engine::TheSystemState();
  // The capture refuses while a window shows or a transition runs: then nothing starts.
  if (!system.CaptureForTransition()) return;
  system.RunTransition();
}

std::int32_t PlayerMapCommandServices::MusicNumber(bool bgs) {
  const engine::SoundScreenState& screen = engine::SoundScreen();
  const std::int32_t index = bgs ? screen.currentBgsIndex : screen.currentBgmIndex;
  return index >= 0 ? index : -1;
}

// MIDI music answers from the MIDI player: its play position, and the length of the song in
// the list that plays.
bool MidiMusicPlays(bool bgs) { return !bgs && engine::TheSoundManager().currentIsMidi != 0; }

std::int32_t PlayerMapCommandServices::MusicPositionMs(bool bgs) {
  if (MidiMusicPlays(bgs)) return MusicTime(engine::GetMidiPlayPositionMs());
  const int handle = PlayingMusicHandle(bgs);
  return handle == 0 ? 0 : MusicTime(ZeDod::GetSoundPositionMs(handle));
}

std::int32_t PlayerMapCommandServices::MusicLengthMs(bool bgs) {
  if (MidiMusicPlays(bgs)) return MusicTime(engine::GetMidiLengthMs(engine::TheSoundManager().midiListId));
  const int handle = PlayingMusicHandle(bgs);
  return handle == 0 ? 0 : MusicTime(ZeDod::GetSoundTotalTimeMs(handle));
}

bool PlayerMapCommandServices::PictureCoordinate(std::int32_t id, std::int32_t coordinate,
                                                 std::int32_t& value) {
  engine::PictureList& list = engine::ThePictureList();
  // The lookup gives the first picture at or above the ID: only an exact match is this picture.
  const int index = engine::FindPictureIndex(list, id);
  list.lastFoundIndex = index;
  if (index < 0 || index >= static_cast<int>(list.pictures.size())) return false;
  engine::Picture& picture = list.pictures[static_cast<std::size_t>(index)];
  if (picture.id != id) return false;
  value = engine::GetPictureCurrentCoordinate(picture, coordinate);
  return true;
}

std::int32_t PlayerMapCommandServices::EventUnderPointer() {
  const engine::InputState& input = engine::GetInputState();
  return engine::MapEventDrawnAt(input.mouseX, input.mouseY);
}

std::int32_t PlayerMapCommandServices::LanguageRow() { return GameLanguageRow; }

bool PlayerMapCommandServices::JoypadIsXInput() {
  return ZeDod::IsJoypadXInput(kFirstJoypad) == 1;
}

double PlayerMapCommandServices::WindowScale() {
  double x = 1.0, y = 1.0;
  if (ZeDod::GetWindowScaleFactors(&x, &y) != 0 || x <= 0) return 1.0;
  return x;
}
