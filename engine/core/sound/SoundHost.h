// Everything the sound manager asks of the world around it: the player's settings, the data
// files, the System DB, the error reporter, the library's sound layer and the MIDI player.
// The base answers with the real services; tests derive a recording fake from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/GameFileBytes.h"

namespace engine {

// Play types of the library's sound layer.
inline constexpr int kPlayInBackground = 1;
inline constexpr int kPlayLoop = 3;

class SoundHost {
 public:
  virtual ~SoundHost() = default;

  // ---- settings of the run
  // SEandBGM of Game.ini: 0 no sound, 1 SE only, 2 BGM only, 3 both.
  virtual int SoundOutputSetting();
  // Game.dat's edit version (short setting 7).
  virtual int EditVersion();
  // 60 divided by the game's frame rate.
  virtual int FrameTicks();
  virtual bool MidiEnabled();
  virtual bool TestPlay();
  virtual std::string DataFolder();
  virtual int CountHardwareSoundBuffers();
  virtual void WaitMilliseconds(int ms);

  // ---- files: the whole file, read in place (a loose file is mapped: the decoder touches only
  // what it reads, and the budget for sounds is asked for what the decode holds) or its bytes
  // asked of the budget for sounds first (an archive member); false when it cannot be opened or
  // was refused for room (LastReadRefused)
  virtual bool ReadWholeFile(const std::string& path, GameFileBytes& out);
  virtual bool LastReadRefused() { return lastReadRefused_; }

  // ---- the System DB (types 1 BGM, 2 BGS, 3 SE)
  virtual int DataCount(int type);
  virtual std::string ReadString(int type, int data, int field);
  virtual int ReadNumber(int type, int data, int field);
  virtual void WriteString(int type, int data, int field, const std::string& text);
  virtual void WriteNumber(int type, int data, int field, int value);
  virtual void SetDataCount(int type, int count);

  // ---- errors
  virtual void ReportError(const std::string& message, const std::string& detail,
                           const std::string& point);
  virtual std::string UiText(const std::string& japanese);
  virtual std::string ProcessingPoint();

  // ---- the library's sound layer
  virtual void SetSoundLoopPointsIgnored(int flag);
  virtual void SetSoundCreateType(int type);
  virtual int LoadSoundFromMemory(const void* image, int size, int buffers);
  virtual int LoadSoundFromMemoryDefault(const void* image, int size);
  // The memory budget for sounds around a load: the bytes the loads may still take, then the
  // bytes the load asked for when it was refused for room (0 when it was not).
  virtual void BeginSoundLoad(std::int64_t room);
  virtual std::int64_t EndSoundLoad();
  // The bytes every loaded sound holds together.
  virtual std::int64_t SoundMemoryHeld();
  virtual int GetSoundFrequency(int handle);
  virtual void SetSoundFrequency(int frequency, int handle);
  virtual void SetSoundVolume255(int volume, int handle);
  virtual void PlaySoundHandle(int handle, int playType, int restart);
  virtual void StopSoundHandle(int handle);
  virtual int IsSoundHandlePlaying(int handle);
  virtual void DeleteSoundHandle(int handle);
  virtual void DeleteAllSoundHandles();
  virtual int DuplicateSoundHandle(int handle);
  virtual void SetSoundPositionMs(int handle, std::int64_t ms);
  virtual void SetSoundLoopBackMs(int handle, std::int64_t ms);
  virtual void SetSoundLoopBackSample(int handle, std::int64_t sample);
  virtual void SetSoundLoopEndSample(int handle, std::int64_t sample);

  // ---- the MIDI player (list numbers are BGM index + 1)
  // 0 when the player is there, 1 when it cannot be loaded.
  virtual int LoadMidiPlayerDll();
  virtual void GGS4OpenDevice(int device);
  virtual void GGS4ClearList();
  virtual void GGS4Play(int list, int positionMs, int keyShift);
  virtual void GGS4Stop();
  virtual void GGS4Pause();
  virtual void GGS4Restart();
  virtual void GGS4SetMasterTempo(float factor);
  virtual void GGS4SetMasterVolume(int value);
  virtual void GGS4AddListFromMemory(const void* image, int size, int list);
  virtual void GGS4DeleteListItem(int list);

 private:
  bool lastReadRefused_ = false;
};

// The host the manager uses; null puts back the real one. Answers the host installed before.
SoundHost* SetSoundHost(SoundHost* host);
SoundHost& GetSoundHost();

}  // namespace engine
