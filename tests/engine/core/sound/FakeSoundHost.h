// A sound host that records what the manager asks of the library and the MIDI player, with
// an in-memory System DB (types 1 BGM, 2 BGS, 3 SE) and in-memory data files. Installed for
// the life of the object, with the manager renewed and the sound game state reset around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/core/sound/SoundState.h"

namespace engine::testing {

// One row of the System DB. The host maps field 0 to the name, 1 to the volume, 2 to the tempo and
// 3 to the loop value.
struct SoundEntry {
  std::string name;
  int volume = 0;
  int tempo = 0;
  int loop = 0;
};

class FakeSoundHost : public SoundHost {
 public:
  // Each call is one text: a verb, then the handle or list number and the arguments, parted by
  // spaces, as in "Volume 101 250".
  std::vector<std::string> calls;
  std::vector<std::string> errors;  // message | detail
  // The key is the whole path with the "Data/" prefix, as the manager asks for it.
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<int, std::vector<SoundEntry>> db;
  std::map<int, int> volumeOf;  // the last volume sent to each handle
  // Set by a play and cleared by a stop or a delete. Tests also write it directly to make a sound
  // look busy or idle.
  std::map<int, bool> playing;
  std::vector<int> deleted;
  int output = 3, editVersion = 300, frameTicks = 1, buffers = 256;
  bool midi = true, testPlay = false;
  // Handles only count up and are not used again, so an old handle in a test cannot come to mean a
  // newer sound.
  int nextHandle = 101;

  // Each type gets `count` entries, the last ten of them the registered ring.
  explicit FakeSoundHost(int count = 20) {
    // With 20 entries the ring starts at 10 and covers 10 to 19. With 6 it starts at -4, which is
    // how a test gets a type without its ten extra entries. The old values are kept for the
    // destructor.
    for (int type = 1; type <= 3; ++type) {
      db[type].resize(static_cast<std::size_t>(count));
      savedBase_[type - 1] = World().registeredSlotBase[type - 1];
      savedNext_[type - 1] = World().registeredSlotNext[type - 1];
      World().registeredSlotBase[type - 1] = count - 10;
      World().registeredSlotNext[type - 1] = 0;
    }
    // The host goes in before the manager is renewed, so the new manager works over this object.
    // Hosts can be nested, as the previous one is remembered.
    previous_ = SetSoundHost(this);
    ResetSoundGameState();
    RenewSoundManager();
    // Drops whatever the renewal itself asked for, so a test sees only its own calls.
    calls.clear();
  }
  ~FakeSoundHost() override {
    // The manager is renewed while this host is still installed, so calls made on the way out
    // reach a live object. Only then does the previous host return.
    RenewSoundManager();
    SetSoundHost(previous_);
    ResetSoundGameState();
    for (int kind = 0; kind < 3; ++kind) {
      World().registeredSlotBase[kind] = savedBase_[kind];
      World().registeredSlotNext[kind] = savedNext_[kind];
    }
  }

  // An entry and its file (an audio image unless the name is a MIDI file).
  void AddEntry(int type, int data, const std::string& name, int volume = 0, int tempo = 0,
                int loop = 0, const std::string& content = "RIFF audio") {
    // There is no range check here: data has to be below the count given to the constructor.
    db[type][data] = SoundEntry{name, volume, tempo, loop};
    if (!name.empty()) files["Data/" + name].assign(content.begin(), content.end());
  }
  // Compares the whole text, so the verb and all its arguments have to match.
  bool Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Duplicates take numbers from the same counter, so this may be a copy and not a loaded sound.
  int LastHandle() const { return nextHandle - 1; }

  int SoundOutputSetting() override { return output; }
  int EditVersion() override { return editVersion; }
  int FrameTicks() override { return frameTicks; }
  bool MidiEnabled() override { return midi; }
  bool TestPlay() override { return testPlay; }
  std::string DataFolder() override { return "Data/"; }
  int CountHardwareSoundBuffers() override { return buffers; }
  // Only noted down, so tests take no real time.
  void WaitMilliseconds(int ms) override { calls.push_back("Wait " + std::to_string(ms)); }

  bool ReadWholeFile(const std::string& path, GameFileBytes& out) override {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    out.Assign(it->second);
    return true;
  }

  // Null for an unknown type or an index outside the table, which the readers turn into an empty
  // text or 0 and the writers ignore. The pointer lasts only until the table is resized.
  SoundEntry* Entry(int type, int data) {
    auto it = db.find(type);
    if (it == db.end() || data < 0 || data >= static_cast<int>(it->second.size())) return nullptr;
    return &it->second[static_cast<std::size_t>(data)];
  }
  int DataCount(int type) override {
    // An unknown type gives -1, which differs from a type that has no entries.
    return db.count(type) ? static_cast<int>(db[type].size()) : -1;
  }
  std::string ReadString(int type, int data, int field) override {
    SoundEntry* e = Entry(type, data);
    return e != nullptr && field == 0 ? e->name : std::string();
  }
  int ReadNumber(int type, int data, int field) override {
    SoundEntry* e = Entry(type, data);
    if (e == nullptr) return 0;
    return field == 1 ? e->volume : field == 2 ? e->tempo : field == 3 ? e->loop : 0;
  }
  void WriteString(int type, int data, int field, const std::string& text) override {
    if (SoundEntry* e = Entry(type, data); e != nullptr && field == 0) e->name = text;
  }
  void WriteNumber(int type, int data, int field, int value) override {
    SoundEntry* e = Entry(type, data);
    if (e == nullptr) return;
    (field == 1 ? e->volume : field == 2 ? e->tempo : e->loop) = value;
  }
  void SetDataCount(int type, int count) override {
    db[type].resize(static_cast<std::size_t>(count));
  }

  void ReportError(const std::string& message, const std::string& detail,
                   const std::string&) override {
    // The third argument is dropped, so tests compare only the message and the detail.
    errors.push_back(message + "|" + detail);
  }
  // Returned unchanged, so expected errors can be written as the Japanese text.
  std::string UiText(const std::string& japanese) override { return japanese; }
  std::string ProcessingPoint() override { return "point"; }

  void SetSoundLoopPointsIgnored(int flag) override {}
  void SetSoundCreateType(int type) override {}
  int LoadSoundFromMemory(const void* image, int size, int buffers) override {
    return Load(image, size);
  }
  int LoadSoundFromMemoryDefault(const void* image, int size) override { return Load(image, size); }
  // One fixed rate for all handles makes tempo easy to check: 120 percent gives 44100 * 120 / 100
  // = 52920.
  int GetSoundFrequency(int handle) override { return 44100; }
  void SetSoundFrequency(int frequency, int handle) override {
    calls.push_back("Frequency " + std::to_string(handle) + " " + std::to_string(frequency));
  }
  void SetSoundVolume255(int volume, int handle) override {
    volumeOf[handle] = volume;
    calls.push_back("Volume " + std::to_string(handle) + " " + std::to_string(volume));
  }
  void PlaySoundHandle(int handle, int playType, int restart) override {
    playing[handle] = true;
    calls.push_back("Play " + std::to_string(handle) + " " + std::to_string(playType) + " " +
                    std::to_string(restart));
  }
  void StopSoundHandle(int handle) override {
    // A stop is noted only when the handle was playing, so a "Stop" in the list means that a sound
    // was really cut off.
    if (playing[handle]) calls.push_back("Stop " + std::to_string(handle));
    playing[handle] = false;
  }
  int IsSoundHandlePlaying(int handle) override { return playing.count(handle) && playing[handle]; }
  // Each loaded sound holds twice its file's bytes; a load past the room is refused.
  void BeginSoundLoad(std::int64_t room) override {
    room_ = room;
    // Cleared for each load, so that EndSoundLoad speaks only of the load just made.
    refused_ = 0;
  }
  std::int64_t EndSoundLoad() override {
    // Lifts the limit again: a load outside a begin and end pair is not held to any room. The
    // result is the size that was refused, or 0.
    room_ = INT64_MAX;
    return refused_;
  }
  std::int64_t SoundMemoryHeld() override {
    std::int64_t total = 0;
    for (const auto& [handle, bytes] : held) total += bytes;
    return total;
  }
  // Filled by Load and emptied by DeleteSoundHandle, one handle at a time. A duplicate adds
  // nothing.
  std::map<int, std::int64_t> held;
  void DeleteSoundHandle(int handle) override {
    held.erase(handle);
    deleted.push_back(handle);
    playing[handle] = false;
    calls.push_back("Delete " + std::to_string(handle));
  }
  // Only notes the call; held and playing keep their contents.
  void DeleteAllSoundHandles() override { calls.push_back("DeleteAll"); }
  int DuplicateSoundHandle(int handle) override {
    calls.push_back("Duplicate " + std::to_string(handle));
    return nextHandle++;
  }
  void SetSoundPositionMs(int handle, std::int64_t ms) override {
    calls.push_back("Position " + std::to_string(handle) + " " + std::to_string(ms));
  }
  void SetSoundLoopBackMs(int handle, std::int64_t ms) override {
    calls.push_back("LoopBackMs " + std::to_string(handle) + " " + std::to_string(ms));
  }
  void SetSoundLoopBackSample(int handle, std::int64_t sample) override {
    calls.push_back("LoopBack " + std::to_string(handle) + " " + std::to_string(sample));
  }
  void SetSoundLoopEndSample(int handle, std::int64_t sample) override {
    calls.push_back("LoopEnd " + std::to_string(handle) + " " + std::to_string(sample));
  }

  int LoadMidiPlayerDll() override { return midi ? 0 : 1; }
  void GGS4OpenDevice(int device) override {}
  void GGS4ClearList() override {}
  void GGS4Play(int list, int positionMs, int keyShift) override {
    calls.push_back("MidiPlay " + std::to_string(list) + " " + std::to_string(positionMs) + " " +
                    std::to_string(keyShift));
  }
  void GGS4Stop() override { calls.push_back("MidiStop"); }
  void GGS4Pause() override { calls.push_back("MidiPause"); }
  void GGS4Restart() override { calls.push_back("MidiRestart"); }
  void GGS4SetMasterTempo(float factor) override {
    // The factor is noted as a whole percentage, 1.5 as 150. Adding a half makes the cast round
    // instead of cutting off.
    calls.push_back("MidiTempo " + std::to_string(static_cast<int>(factor * 100 + 0.5f)));
  }
  void GGS4SetMasterVolume(int value) override {
    calls.push_back("MidiVolume " + std::to_string(value));
  }
  void GGS4AddListFromMemory(const void* image, int size, int list) override {
    calls.push_back("MidiAdd " + std::to_string(list));
  }
  void GGS4DeleteListItem(int list) override {
    calls.push_back("MidiDelete " + std::to_string(list));
  }

 private:
  SoundHost* previous_ = nullptr;
  int savedBase_[3] = {0, 0, 0};
  int savedNext_[3] = {0, 0, 0};
  // An image that starts with "BAD" cannot be decoded.
  std::int64_t room_ = INT64_MAX, refused_ = 0;
  // Both load functions end here. Both failures return -1, but only a lack of room sets refused_,
  // which lets the caller tell it from an image that cannot be decoded.
  int Load(const void* image, int size) {
    const char* bytes = static_cast<const char*>(image);
    if (size >= 3 && std::string(bytes, 3) == "BAD") return -1;
    // Widened before the doubling so that a large size cannot overflow an int. A sound that fills
    // the room exactly still loads.
    if (std::int64_t{2} * size > room_) {
      refused_ = std::int64_t{2} * size;
      return -1;
    }
    // Booked under the number that the next line hands out, so the two have to stay in this order.
    held[nextHandle] = std::int64_t{2} * size;
    return nextHandle++;
  }
};

}  // namespace engine::testing
