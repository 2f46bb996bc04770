// 60 s of a four-part MIDI song played by the MIDI player into the own mixer (the module's
// sequencer, FluidSynth, the synthesiser's limiter, the accumulator, the mixer's limiter and
// 16-bit output, in blocks of 1024 frames), against FluidSynth alone: FluidSynth's own MIDI
// file player on the same file, a synthesiser of the same settings and SoundFont, and
// fluid_synth_write_float into a float buffer in the same blocks. The counter
// "ratio_to_fluid_write" is the player's time over FluidSynth's (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <time.h>

#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "platform/audio/AudioSink.h"
#include "platform/midi/GGS4.h"
#include "platform/midi/MidiSynthPlayer.h"
#include "tools/midi/SmfWriter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 1024;
constexpr int kSeconds = 60;
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// 120 beats a minute: piano eighths, a sustained string chord per bar, a bass per beat and
// drums, for 60 s.
std::vector<std::uint8_t> Song() {
  zdtools::SmfWriter w(1, 480);
  const int t = w.AddTrack();
  w.Tempo(t, 0, 500000);
  w.Program(t, 0, 0, 0);
  w.Program(t, 0, 1, 48);
  w.Program(t, 0, 2, 33);
  const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int beat = 0; beat < 2 * kSeconds; ++beat) {
    const std::uint32_t at = static_cast<std::uint32_t>(beat) * 480;
    w.Note(t, at, 0, scale[(2 * beat) % 8], 90, 220);
    w.Note(t, at + 240, 0, scale[(2 * beat + 1) % 8], 80, 220);
    w.Note(t, at, 2, 36 + (beat % 4) * 2, 100, 440);
    w.Note(t, at, 9, beat % 2 ? 38 : 36, 110, 100);
    w.Note(t, at + 240, 9, 42, 70, 100);
    if (beat % 4 == 0) {
      for (int key : {48, 52, 55}) w.Note(t, at, 1, key + (beat / 4) % 3, 60, 1900);
    }
  }
  w.EndAt(t, 2 * kSeconds * 480);
  return w.Bytes();
}

// Both sides run on this thread alone, so each is timed in the thread's processor time: on a
// busy machine the time the thread waits for a processor is neither side's work.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// FluidSynth alone, as a program that only plays the file would: FluidSynth's own MIDI file
// player reads the same file and sequences it on the synthesiser's sample clock, and
// fluid_synth_write_float renders it in the same blocks. The synthesiser has the player's
// settings (rate, gain, polyphony, chorus on, reverb off, one core) and is made once, with its
// SoundFont loaded, before any timing, as the player's is: neither side pays for a load (or for
// the threads the load leaves spinning) inside its measured run.
struct FluidAlone {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;

  FluidAlone() {
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 1);
    fluid_settings_setnum(settings, "synth.gain", zd_midi::kSynthGain);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "player.reset-synth", 1);
    synth = new_fluid_synth(settings);
    if (synth != nullptr && fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
      delete_fluid_synth(synth);
      synth = nullptr;
    }
  }
  ~FluidAlone() {
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }

  // Seconds for the song's kSeconds, or a negative number when the player did not start.
  double Render(const std::vector<std::uint8_t>& smf) {
    if (synth == nullptr) return -1;
    fluid_synth_system_reset(synth);
    std::vector<float> out(2 * kFrames);
    // A block of silence first: the reset ends the last run's voices there, as the player's
    // start does with its own.
    fluid_synth_write_float(synth, kFrames, out.data(), 0, 2, out.data(), 1, 2);
    fluid_player_t* player = new_fluid_player(synth);
    if (player == nullptr || fluid_player_add_mem(player, smf.data(), smf.size()) != FLUID_OK) {
      if (player != nullptr) delete_fluid_player(player);
      return -1;
    }
    const double start = ThreadSeconds();
    fluid_player_play(player);
    for (int done = 0; done < kSeconds * kRate; done += kFrames) {
      fluid_synth_write_float(synth, kFrames, out.data(), 0, 2, out.data(), 1, 2);
      benchmark::DoNotOptimize(out.data());
    }
    const double seconds = ThreadSeconds() - start;
    fluid_player_stop(player);
    delete_fluid_player(player);
    return seconds;
  }
};

bool StartSound() {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetManualAudioSinkFormat(MakeStereoFormat(kRate, 16, false));
  SetAudioSinkSetting("manual", nullptr);
  if (InitializeSoundSystem() != 0) return false;
  ConnectMidiPlayer();  // the synthesiser's render becomes the mixer's outside source
  zd_midi::SetSoundFontForTest(kSoundFont);
  return zd_midi::OpenDevice(GGS4_DEVICE_DEFAULT, GetOwnMixOutputRate()) == GGS4_OK;
}

void BM_MidiIntoMixer(benchmark::State& state) {
  static const std::vector<std::uint8_t> smf = Song();
  static const bool started = StartSound();
  static FluidAlone fluid;
  if (!started || fluid.synth == nullptr ||
      zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), GGS4_LOAD_COPY, 1) !=
          GGS4_OK) {
    state.SkipWithError("the sound layer or the MIDI player did not start");
    return;
  }
  zd_midi::SetMasterVolume(-10, 0);
  std::vector<std::int16_t> out(2 * kFrames);
  double player = 0;
  double reference = 0;
  for (auto _ : state) {
    zd_midi::Play(0, 1, 0, 0, 0);
    const double start = ThreadSeconds();
    for (int done = 0; done < kSeconds * kRate; done += kFrames) {
      ZeDod::MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(out.data()),
                                reinterpret_cast<std::uint8_t*>(out.data() + 1), 4, kFrames);
      benchmark::DoNotOptimize(out.data());
    }
    player += ThreadSeconds() - start;
    state.PauseTiming();
    const double alone = fluid.Render(smf);
    state.ResumeTiming();
    if (alone < 0) {
      state.SkipWithError("FluidSynth's own player did not start");
      return;
    }
    reference += alone;
  }
  if (reference > 0) state.counters["ratio_to_fluid_write"] = player / reference;
}
BENCHMARK(BM_MidiIntoMixer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
