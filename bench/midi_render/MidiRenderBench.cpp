// 60 s of a four-part MIDI song played by the MIDI player into the own mixer (the module's
// sequencer, FluidSynth, the accumulator, the limiter and 16-bit output, in blocks of 1024
// frames), against FluidSynth alone: the same events sent to a synthesiser of the same
// settings and SoundFont and fluid_synth_write_float into a float buffer. The counter
// "ratio_to_fluid_write" is the player's time over FluidSynth's (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "platform/audio/AudioSink.h"
#include "platform/midi/GGS4.h"
#include "platform/midi/MidiSynthPlayer.h"
#include "platform/midi/SmfSong.h"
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

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// FluidSynth alone: the song's events at their block and fluid_synth_write_float.
double FluidAloneSeconds(const zd_midi::SmfSong& song) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_synth_t* synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kSoundFont, 1);
  std::vector<float> out(2 * kFrames);
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int done = 0; done < kSeconds * kRate; done += kFrames) {
    const double ms = (done + kFrames) * 1000.0 / kRate;
    for (; next < song.Events.size() && song.Events[next].Ms < ms; ++next) {
      const zd_midi::SmfEvent& e = song.Events[next];
      const int channel = e.Status & 0x0F;
      switch (e.Status & 0xF0) {
        case 0x90: fluid_synth_noteon(synth, channel, e.Data1, e.Data2); break;
        case 0x80: fluid_synth_noteoff(synth, channel, e.Data1); break;
        case 0xC0: fluid_synth_program_change(synth, channel, e.Data1); break;
        default: break;
      }
    }
    fluid_synth_write_float(synth, kFrames, out.data(), 0, 2, out.data(), 1, 2);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = Seconds(start);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return seconds;
}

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
  zd_midi::SmfSong song;
  if (!started || !zd_midi::ParseSmf(smf.data(), smf.size(), &song) ||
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
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < kSeconds * kRate; done += kFrames) {
      ZeDod::MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(out.data()),
                                reinterpret_cast<std::uint8_t*>(out.data() + 1), 4, kFrames);
      benchmark::DoNotOptimize(out.data());
    }
    player += Seconds(start);
    state.PauseTiming();
    reference += FluidAloneSeconds(song);
    state.ResumeTiming();
  }
  if (reference > 0) state.counters["ratio_to_fluid_write"] = player / reference;
}
BENCHMARK(BM_MidiIntoMixer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
