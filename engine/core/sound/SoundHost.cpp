/*
 * Connects the sound manager to the real services, mostly by forwarding each call to the settings,
 * the System DB, the ZeDod sound layer or the MIDI binding. GetSoundHost picks who answers: the
 * installed host, or the real one when none is installed. Little is kept between calls: the
 * installed pointer, whether the last file read was refused for room, and the library's load room.
 * The load room is set by BeginSoundLoad and lifted by EndSoundLoad, so the two belong around a
 * load as a pair.
 */
#include "engine/core/sound/SoundHost.h"

#include <limits>

#include "ZeDodSource/ZdSound/ZdSound.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "engine/core/Paths.h"
#include "engine/core/sound/MidiPlayerBinding.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "platform/base/SoundLoadRoom.h"

namespace engine {

namespace {

// Returns the pointer by reference, so that SetSoundHost can write the same slot GetSoundHost
// reads.
SoundHost*& InstalledHost() {
  static SoundHost* host = nullptr;
  return host;
}

}  // namespace

// The host is not owned and must outlive its installation. Handing the returned pointer back later
// restores the earlier state: the first call answers null, and null means the real host.
SoundHost* SetSoundHost(SoundHost* host) {
  SoundHost* previous = InstalledHost();
  InstalledHost() = host;
  return previous;
}

// The choice is made anew on each call, so a reference kept across SetSoundHost still names the
// earlier host.
SoundHost& GetSoundHost() {
  static SoundHost real;
  SoundHost* host = InstalledHost();
  return host != nullptr ? *host : real;
}

// The settings are asked for on every call and not cached here, so a later change shows in the
// next answer.
int SoundHost::SoundOutputSetting() { return GameIni().SEandBGM; }
int SoundHost::EditVersion() { return World().basic.EditVersion(); }
int SoundHost::FrameTicks() { return StartUpState().FrameTicks; }
bool SoundHost::MidiEnabled() { return StartUpState().MidiEnabled != 0; }
bool SoundHost::TestPlay() { return StartUpState().TestPlayFlag != 0; }
std::string SoundHost::DataFolder() { return StartUpState().DataFolder; }
// The engine:: prefix is needed: the bare name would find this member and call itself without end.
int SoundHost::CountHardwareSoundBuffers() { return engine::CountHardwareSoundBuffers(); }
void SoundHost::WaitMilliseconds(int ms) { Services().Clock().WaitMilliseconds(ms); }

bool SoundHost::ReadWholeFile(const std::string& path, GameFileBytes& out) {
  GameFileReadOptions options;
  options.mapLoose = true;
  const GameFileRead read = ReadGameFileWithin(path, SoundBudget(), out, options);
  // Rewritten by every read, so LastReadRefused has to be asked before the next one. A file that
  // cannot be opened also answers false, but leaves the flag false.
  lastReadRefused_ = read == GameFileRead::kRefused;
  return read == GameFileRead::kRead;
}

// Type, data and field numbers reach the System DB as given, here and in the calls below.
int SoundHost::DataCount(int type) { return GetSystemDatabase().GetDatabaseDataCount(type); }
std::string SoundHost::ReadString(int type, int data, int field) {
  return GetSystemDatabase().ReadDatabaseString(type, data, field);
}
int SoundHost::ReadNumber(int type, int data, int field) {
  return GetSystemDatabase().ReadDatabaseNumber(type, data, field);
}
void SoundHost::WriteString(int type, int data, int field, const std::string& text) {
  GetSystemDatabase().WriteDatabaseString(type, data, field, text);
}
void SoundHost::WriteNumber(int type, int data, int field, int value) {
  GetSystemDatabase().WriteDatabaseNumber(type, data, field, value);
}
void SoundHost::SetDataCount(int type, int count) {
  GetSystemDatabase().SetDatabaseDataCount(type, count);
}

void SoundHost::ReportError(const std::string& message, const std::string& detail,
                            const std::string& point) {
  // The bare name would find the three-argument member and hide the engine's function.
  engine::ReportError(true, message, detail, point);
}
std::string SoundHost::UiText(const std::string& japanese) {
  return Services().Window().LookupUiText(japanese);
}
std::string SoundHost::ProcessingPoint() { return ProcessingPointText(); }

void SoundHost::SetSoundLoopPointsIgnored(int flag) { ZeDod::SetSoundLoopPointsIgnored(flag); }
void SoundHost::SetSoundCreateType(int type) { ZeDod::SetSoundCreateType(type); }
int SoundHost::LoadSoundFromMemory(const void* image, int size, int buffers) {
  return ZeDod::LoadSoundFromMemory(image, size, buffers);
}
int SoundHost::LoadSoundFromMemoryDefault(const void* image, int size) {
  return ZeDod::LoadSoundFromMemoryDefault(image, size);
}
void SoundHost::BeginSoundLoad(std::int64_t room) {
  // Cleared before the load, so that EndSoundLoad cannot answer with the refusal of an earlier
  // one.
  ZdSoundLoadRefused().store(0);
  ZdSoundLoadRoom().store(room);
}
std::int64_t SoundHost::EndSoundLoad() {
  // The largest int64 stands for no limit. Without this, loads outside a Begin and End pair would
  // still be held to the old room.
  ZdSoundLoadRoom().store(std::numeric_limits<std::int64_t>::max());
  return ZdSoundLoadRefused().load();
}
std::int64_t SoundHost::SoundMemoryHeld() { return ZeDod::GetSoundMemoryBytes(); }
int SoundHost::GetSoundFrequency(int handle) { return ZeDod::GetSoundFrequency(handle); }
// The value comes first and the handle second, as in SetSoundVolume255, while the position and
// loop calls take the handle first. Both are integers, so swapped arguments would still compile.
void SoundHost::SetSoundFrequency(int frequency, int handle) {
  ZeDod::SetSoundFrequency(frequency, handle);
}
void SoundHost::SetSoundVolume255(int volume, int handle) {
  ZeDod::SetSoundVolume255(volume, handle);
}
void SoundHost::PlaySoundHandle(int handle, int playType, int restart) {
  ZeDod::PlaySoundHandle(handle, playType, restart);
}
void SoundHost::StopSoundHandle(int handle) { ZeDod::StopSoundHandle(handle); }
int SoundHost::IsSoundHandlePlaying(int handle) { return ZeDod::IsSoundHandlePlaying(handle); }
void SoundHost::DeleteSoundHandle(int handle) { ZeDod::DeleteSoundHandle(handle); }
void SoundHost::DeleteAllSoundHandles() { ZeDod::DeleteAllSoundHandles(); }
int SoundHost::DuplicateSoundHandle(int handle) { return ZeDod::DuplicateSoundHandle(handle); }
void SoundHost::SetSoundPositionMs(int handle, std::int64_t ms) {
  ZeDod::SetSoundPositionMs(handle, ms);
}
void SoundHost::SetSoundLoopBackMs(int handle, std::int64_t ms) {
  ZeDod::SetSoundLoopBackMs(handle, ms);
}
// Counts samples where the call above counts milliseconds: at 44,100 samples a second, 1,500 ms is
// sample 66,150.
void SoundHost::SetSoundLoopBackSample(int handle, std::int64_t sample) {
  ZeDod::SetSoundLoopBackSample(handle, sample);
}
void SoundHost::SetSoundLoopEndSample(int handle, std::int64_t sample) {
  ZeDod::SetSoundLoopEndSample(handle, sample);
}

// The MIDI player: each call does nothing while the player module is missing.
int SoundHost::LoadMidiPlayerDll() { return GetMidiPlayerBinding().LoadMidiPlayerDll(); }
// The binding's answer is dropped here and in the calls below; only LoadMidiPlayerDll tells the
// caller whether the player is there.
void SoundHost::GGS4OpenDevice(int device) { GetMidiPlayerBinding().GGS4OpenDevice(device); }
void SoundHost::GGS4ClearList() { GetMidiPlayerBinding().GGS4ClearList(); }
void SoundHost::GGS4Play(int list, int positionMs, int keyShift) {
  // The binding adds the loop flag. BGM index 4 is list 5.
  GetMidiPlayerBinding().GGS4Play(list, positionMs, keyShift);
}
void SoundHost::GGS4Stop() { GetMidiPlayerBinding().GGS4Stop(); }
void SoundHost::GGS4Pause() { GetMidiPlayerBinding().GGS4Pause(); }
void SoundHost::GGS4Restart() { GetMidiPlayerBinding().GGS4Restart(); }
void SoundHost::GGS4SetMasterTempo(float factor) {
  GetMidiPlayerBinding().GGS4SetMasterTempo(factor);
}
void SoundHost::GGS4SetMasterVolume(int value) {
  GetMidiPlayerBinding().GGS4SetMasterVolume(value);
}
void SoundHost::GGS4AddListFromMemory(const void* image, int size, int list) {
  // The binding asks the player for a copy, so the image need only live until this returns.
  GetMidiPlayerBinding().GGS4AddListFromMemory(image, size, list);
}
void SoundHost::GGS4DeleteListItem(int list) { GetMidiPlayerBinding().GGS4DeleteListItem(list); }

}  // namespace engine
