#include "platform/midi/MidiSynthPlayer.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/GGS4.h"
#include "platform/midi/MidiVolumeLaw.h"
#include "platform/midi/SmfSong.h"

namespace zd_midi {
namespace {

constexpr int kPercussionChannel = 9;  // channel 10
// The most frames one call of FluidSynth renders (the scratch buffer's size). FluidSynth
// computes many blocks in one call much faster than a few in each of many calls, so this is
// well above any mixing pass; a pass is only cut where an event falls.
constexpr int kChunkFrames = 4096;
constexpr int kDefaultRate = 44100;
constexpr int kSynthBlock = 64;  // FluidSynth computes its output in blocks of this size
// At the synthesiser's gain (kSynthGain) a dense score (every channel in chords at full
// velocity) would go far past full scale: a limiter on the synthesiser's output holds its peaks
// to -1 dBFS (the volume law applies after it, so volume steps keep their ratios). Its gain
// falls at once and recovers over about a tenth of a second.
constexpr float kLimiterCeiling = 0.891f;
constexpr double kLimiterReleaseSeconds = 0.1;

struct Player {
  std::mutex mutex;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int rate = kDefaultRate;
  std::map<int, std::shared_ptr<const SmfSong>> list;

  std::shared_ptr<const SmfSong> song;
  int listNumber = 0;
  int state = GGS4_STATE_STOPPED;
  bool loop = false;
  // The song position is counted in output frames from a base (the last locate, tempo or rate
  // change), so the frame an event lands on does not depend on how the mixer cuts its passes.
  double positionMs = 0;
  double baseMs = 0;
  std::int64_t framesSinceBase = 0;
  double msPerFrame = 1000.0 / kDefaultRate;
  std::size_t nextEvent = 0;
  int keyShift = 0;
  int pitch = 0;
  double tempo = 1.0;
  float gain = 1.0f;
  std::vector<float> scratch = std::vector<float>(2 * kChunkFrames);
  int blockPhase = 0;  // frames of FluidSynth's current block already handed out
  float limiterGain = 1.0f;
  float limiterRelease = 0.0f;  // the share of the way back to 1 the limiter's gain goes per frame
};

Player& GetPlayer() {
  static Player player;
  return player;
}

std::string soundFontForTest;
bool soundFontOverridden = false;

bool Readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// FluidSynth's own messages below a warning are not wanted on the player's output.
void QuietLog(int, const char*, void*) {}

void Send(fluid_synth_t* synth, const SmfSong& song, const SmfEvent& e, int shift, bool notes) {
  const int channel = e.Status & 0x0F;
  switch (e.Status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0: {
      if (!notes) return;
      int key = e.Data1;
      if (channel != kPercussionChannel) key += shift;
      if (key < 0 || key > 127) return;  // shifted out of range: the note is not played
      if ((e.Status & 0xF0) == 0xA0) {
        fluid_synth_key_pressure(synth, channel, key, e.Data2);
      } else if ((e.Status & 0xF0) == 0x90 && e.Data2 > 0) {
        fluid_synth_noteon(synth, channel, key, e.Data2);
      } else {
        fluid_synth_noteoff(synth, channel, key);
      }
      return;
    }
    case 0xB0: fluid_synth_cc(synth, channel, e.Data1, e.Data2); return;
    case 0xC0: fluid_synth_program_change(synth, channel, e.Data1); return;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, e.Data1); return;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, e.Data1 | (e.Data2 << 7)); return;
    default:
      if (e.Status == 0xF0 && e.SysexLength > 0) {
        fluid_synth_sysex(synth,
                          reinterpret_cast<const char*>(song.SysexBytes.data() + e.SysexOffset),
                          static_cast<int>(e.SysexLength), nullptr, nullptr, nullptr, 0);
      }
      return;
  }
}

// Puts the song at `ms` with every controller, program and bend that lies before it applied
// (notes before it are not started). Player lock held.
void Locate(Player& p, double ms) {
  fluid_synth_system_reset(p.synth);
  // The rest of a block computed before the reset still waits in the synthesiser, and the
  // voices the reset ends only fall silent in the next block: both are rendered and dropped,
  // so a song starts on a fresh block with nothing of what played before.
  float* buffer = p.scratch.data();
  fluid_synth_write_float(p.synth, (kSynthBlock - p.blockPhase) % kSynthBlock + kSynthBlock, buffer,
                          0, 2, buffer, 1, 2);
  p.blockPhase = 0;
  p.limiterGain = 1.0f;
  const SmfSong& song = *p.song;
  std::size_t i = 0;
  for (; i < song.Events.size() && song.Events[i].Ms < ms; ++i)
    Send(p.synth, song, song.Events[i], 0, false);
  p.nextEvent = i;
  p.positionMs = ms;
  p.baseMs = ms;
  p.framesSinceBase = 0;
}

double PositionAfter(const Player& p, std::int64_t frames) {
  return p.baseMs + static_cast<double>(p.framesSinceBase + frames) * p.msPerFrame;
}

// A new base at the present position, for a tempo or a rate that changes from here.
void Rebase(Player& p) {
  p.baseMs = p.positionMs;
  p.framesSinceBase = 0;
  p.msPerFrame = 1000.0 / p.rate * p.tempo;
}

// How many frames to render before the position reaches `ms` (the frame it reaches it is the
// next run's first), at most `limit` and at least 1.
int FramesBefore(const Player& p, double ms, int limit) {
  if (!(PositionAfter(p, limit) >= ms)) return limit;
  const double estimate = std::ceil((ms - p.positionMs) / p.msPerFrame);
  std::int64_t k = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(estimate, 1e9)), 1, limit);
  while (k > 1 && PositionAfter(p, k - 1) >= ms) --k;
  while (k < limit && PositionAfter(p, k) < ms) ++k;
  return static_cast<int>(k);
}

void SetLimiterRate(Player& p) {
  p.limiterRelease = static_cast<float>(1.0 - std::exp(-1.0 / (kLimiterReleaseSeconds * p.rate)));
}

// Both channels take the same gain, so the stereo picture stays where the score put it.
void Limit(Player& p, float* stereo, int frames) {
  float g = p.limiterGain;
  for (int i = 0; i < frames; ++i) {
    float* frame = stereo + 2 * i;
    g += (1.0f - g) * p.limiterRelease;
    const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    if (peak * g > kLimiterCeiling) g = kLimiterCeiling / peak;
    frame[0] *= g;
    frame[1] *= g;
  }
  p.limiterGain = g;
}

void AddInto(void* accumulator, int offset, const float* samples, int frames, int isFloat,
             float gain) {
  if (isFloat) {
    float* acc = static_cast<float*>(accumulator) + 2 * offset;
    for (int i = 0; i < 2 * frames; ++i) acc[i] += samples[i] * gain;
  } else {
    std::int32_t* acc = static_cast<std::int32_t*>(accumulator) + 2 * offset;
    const float scale = gain * 32768.0f;
    for (int i = 0; i < 2 * frames; ++i) acc[i] += static_cast<std::int32_t>(samples[i] * scale);
  }
}

void CloseLocked(Player& p) {
  if (p.synth != nullptr) delete_fluid_synth(p.synth);
  if (p.settings != nullptr) delete_fluid_settings(p.settings);
  p.synth = nullptr;
  p.settings = nullptr;
  p.song.reset();
  p.state = GGS4_STATE_STOPPED;
  p.listNumber = 0;
}

}  // namespace

std::string FindSoundFont() {
  if (soundFontOverridden) return Readable(soundFontForTest) ? soundFontForTest : std::string();
  if (const char* setting = std::getenv("ZD_MIDI_SOUNDFONT");
      setting != nullptr && Readable(setting))
    return setting;
  for (const char* path :
       {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
    if (Readable(path)) return path;
  }
  return {};
}

void SetSoundFontForTest(const char* path) {
  soundFontOverridden = path != nullptr;
  soundFontForTest = path != nullptr ? path : "";
}

int OpenDevice(int device, int outputRate) {
  if (device != GGS4_DEVICE_DEFAULT && device != GGS4_DEVICE_SYNTH) return GGS4_BAD_ARGUMENT;
  Player& p = GetPlayer();
  {
    std::lock_guard lock(p.mutex);
    if (p.synth != nullptr) return GGS4_OK;
  }
  const std::string font = FindSoundFont();
  if (font.empty()) return GGS4_NO_SYNTHESISER;
  for (int level : {FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, QuietLog, nullptr);
  const int rate = outputRate > 0 ? outputRate : kDefaultRate;
  // The synthesiser is made whole before the mixer can see it.
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return GGS4_NO_SYNTHESISER;
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  // FluidSynth's reverb keeps its tail through a reset, so a song would not sound the same at
  // each start; it stays off (the chorus resets cleanly and stays on).
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setnum(settings, "synth.gain", kSynthGain);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr || fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED) {
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return GGS4_NO_SYNTHESISER;
  }
  {
    std::lock_guard lock(p.mutex);
    p.settings = settings;
    p.synth = synth;
    p.blockPhase = 0;
    p.rate = rate;
    SetLimiterRate(p);
    Rebase(p);
    p.limiterGain = 1.0f;
    p.state = GGS4_STATE_STOPPED;
  }
  return GGS4_OK;
}

void CloseDevice() {
  // The mixer's pass renders under the same lock, so none runs while the synthesiser goes.
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  CloseLocked(p);
}

bool DeviceOpen() {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  return p.synth != nullptr;
}

int Play(int option, int list, int positionMs, int fadeInMs, int keyShift) {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  if (p.synth == nullptr) return GGS4_NOT_OPEN;
  auto it = p.list.find(list);
  if (it == p.list.end()) return GGS4_NO_LIST_ITEM;
  p.song = it->second;
  p.listNumber = list;
  p.loop = (option & GGS4_PLAY_LOOP) != 0;
  p.keyShift = std::clamp(keyShift, -127, 127);
  double start = std::max(0, positionMs);
  if (start >= p.song->LengthMs)
    start = p.loop && p.song->LengthMs > 0 ? std::fmod(start, p.song->LengthMs) : 0;
  Locate(p, start);
  p.state = GGS4_STATE_PLAYING;
  return GGS4_OK;
}

void Stop() {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  if (p.synth != nullptr) fluid_synth_all_sounds_off(p.synth, -1);
  p.state = GGS4_STATE_STOPPED;
  p.song.reset();
  p.listNumber = 0;
  p.positionMs = 0;
}

void Pause() {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  if (p.state == GGS4_STATE_PLAYING) p.state = GGS4_STATE_PAUSED;
}

void Restart() {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  if (p.state == GGS4_STATE_PAUSED) p.state = GGS4_STATE_PLAYING;
}

void SetMasterTempo(float factor) {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  // A tempo of nothing (or nonsense) would hold the song still for ever.
  p.tempo = std::isfinite(factor) ? std::clamp(static_cast<double>(factor), 0.01, 100.0) : 1.0;
  Rebase(p);
}

void SetMasterVolume(int value, int volumeCurve) {
  const float gain = MidiVolumeGain(value, volumeCurve);
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  p.gain = gain;
}

void SetMasterPitch(int semitones) {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  p.pitch = std::clamp(semitones, -127, 127);
}

void GetPlayerStatus(void* record, int size) {
  if (record == nullptr || size <= 0) return;
  Player& p = GetPlayer();
  GGS4PlayerStatus status{};
  {
    std::lock_guard lock(p.mutex);
    status.State = p.state;
    status.ListNumber = p.listNumber;
    if (p.song) {
      status.PositionMs = static_cast<std::int32_t>(p.positionMs);
      status.PositionTick = static_cast<std::int32_t>(p.song->MsToTick(p.positionMs));
    }
    status.KeyShift = p.keyShift;
  }
  std::memcpy(record, &status,
              std::min<std::size_t>(static_cast<std::size_t>(size), sizeof status));
}

int AddListFromMemory(const void* image, int size, int option, int list) {
  if (image == nullptr || size <= 0 || list < 1) return GGS4_BAD_ARGUMENT;
  auto song = std::make_shared<SmfSong>();
  if (!ParseSmf(static_cast<const std::uint8_t*>(image), static_cast<std::size_t>(size),
                song.get())) {
    return GGS4_BAD_DATA;
  }
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  // A song that plays keeps its own copy until it stops, so replacing its item is safe.
  p.list[list] = std::move(song);
  return GGS4_OK;
}

void DeleteListItem(int list) {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  p.list.erase(list);
}

void ClearList() {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  p.list.clear();
}

int GetSmfInformation(void* record, int size, int list) {
  if (record == nullptr || size <= 0) return GGS4_BAD_ARGUMENT;
  Player& p = GetPlayer();
  GGS4SmfInformation info{};
  {
    std::lock_guard lock(p.mutex);
    auto it = p.list.find(list);
    if (it == p.list.end()) return GGS4_NO_LIST_ITEM;
    const SmfSong& s = *it->second;
    info.TimeBase = s.TimeBase;
    info.LengthMs = static_cast<std::int32_t>(std::min(s.LengthMs, 2147483647.0));
    info.LengthTicks =
        static_cast<std::int32_t>(std::min<std::uint32_t>(s.LengthTicks, 0x7FFFFFFF));
    info.Format = s.Format;
    info.TrackCount = s.TrackCount;
    info.NoteCount = s.NoteCount;
    info.FirstTempo = static_cast<std::int32_t>(s.Tempos.front().MicrosPerQuarter);
    info.ChannelMask = static_cast<std::int32_t>(s.ChannelMask);
    info.FirstNoteTick = static_cast<std::int32_t>(s.FirstNoteTick);
  }
  std::memcpy(record, &info, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof info));
  return GGS4_OK;
}

void RenderInto(void* accumulator, int frames, int isFloat, int rate) {
  Player& p = GetPlayer();
  std::lock_guard lock(p.mutex);
  if (p.synth == nullptr || p.state != GGS4_STATE_PLAYING || !p.song || frames <= 0) return;
  if (rate > 0 && rate != p.rate) {
    // The output was opened again at another rate.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    fluid_synth_set_sample_rate(p.synth, static_cast<float>(rate));
#pragma GCC diagnostic pop
    p.rate = rate;
    SetLimiterRate(p);
    Rebase(p);
  }
  const SmfSong& song = *p.song;
  const int shift = p.keyShift + p.pitch;
  int done = 0;
  while (done < frames) {
    while (p.nextEvent < song.Events.size() && song.Events[p.nextEvent].Ms <= p.positionMs) {
      Send(p.synth, song, song.Events[p.nextEvent++], shift, true);
    }
    if (p.positionMs >= song.LengthMs) {
      if (!p.loop || song.LengthMs <= 0) {
        fluid_synth_all_notes_off(p.synth, -1);
        p.state = GGS4_STATE_STOPPED;
        break;
      }
      Locate(p, 0);
      continue;
    }
    // Up to the next event or the end of the song, whichever comes first.
    double untilMs = song.LengthMs;
    if (p.nextEvent < song.Events.size()) untilMs = std::min(untilMs, song.Events[p.nextEvent].Ms);
    const int run = FramesBefore(p, untilMs, std::min(frames - done, kChunkFrames));
    float* buffer = p.scratch.data();
    fluid_synth_write_float(p.synth, run, buffer, 0, 2, buffer, 1, 2);
    p.blockPhase = (p.blockPhase + run) % kSynthBlock;
    Limit(p, buffer, run);
    AddInto(accumulator, done, buffer, run, isFloat, p.gain);
    done += run;
    p.framesSinceBase += run;
    p.positionMs = PositionAfter(p, 0);
  }
}

}  // namespace zd_midi
