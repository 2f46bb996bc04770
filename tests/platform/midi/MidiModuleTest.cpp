#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/sound/MidiPlayerBinding.h"
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/midi/MidiModule.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tests/platform/midi/MidiTestSupport.h"
#include "tools/midi/SmfWriter.h"

namespace {

using zd_midi_test::kTestSoundFont;

const char* const kEntryPoints[] = {
    "GGS4OpenDevice",
    "GGS4CloseDevice",
    "GGS4Play",
    "GGS4Stop",
    "GGS4Pause",
    "GGS4Restart",
    "GGS4SetMasterTempo",
    "GGS4SetMasterVolume",
    "GGS4SetMasterPitch",
    "GGS4GetPlayerStatus",
    "GGS4AddListFromMemory",
    "GGS4DeleteListItem",
    "GGS4ClearList",
    "GGS4GetSmfInformation",
};

class MidiModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ZdRegisterMidiModule();
    zd_midi::SetSoundFontForTest(kTestSoundFont);
  }
  void TearDown() override {
    zd_midi::SetSoundFontForTest(nullptr);
    ZdSetModuleMissingForTest(nullptr);
  }
};

TEST_F(MidiModule, LoadsByNameOnlyWithASoundFontAndClosesAtTheLastFree) {
  HMODULE module = LoadLibraryW(u"GuruGuruSMF4.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name : kEntryPoints) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(module, "GGS4AddDlsW"), nullptr);
  auto open = reinterpret_cast<GGS4OpenDeviceProc>(GetProcAddress(module, "GGS4OpenDevice"));
  ASSERT_EQ(open(-1, nullptr), GGS4_OK);
  EXPECT_TRUE(zd_midi::DeviceOpen());
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(zd_midi::DeviceOpen());
  // Nothing is loaded from a folder.
  EXPECT_EQ(LoadLibraryW(u"./GuruGuruSMF4.dll"), nullptr);
  // Without a SoundFont the module cannot be had, as a missing library.
  zd_midi::SetSoundFontForTest("/nonexistent/none.sf2");
  EXPECT_EQ(LoadLibraryW(u"GuruGuruSMF4.dll"), nullptr);
}

// The binding over the real module: a 3 s song written by python3-mido reports about 3000 ms,
// and a play at 2000 ms reports that position.
TEST_F(MidiModule, BindingReadsLengthAndPositionWhereTheInterpreterReadsThem) {
  const std::string out = zd_midi_test::RunPython(R"(
import mido
m = mido.MidiFile(type=0, ticks_per_beat=384)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=750000))
t.append(mido.Message('note_on', note=64, velocity=80))
t.append(mido.Message('note_off', note=64, time=1536))
m.save('mido_three_seconds.mid')
print(m.length)
)");
  ASSERT_NEAR(std::atof(out.c_str()), 3.0, 1e-9) << out;
  std::vector<std::uint8_t> smf = zd_midi_test::ReadBytes("mido_three_seconds.mid");
  std::remove("mido_three_seconds.mid");

  engine::ResetMidiPlayerBindingForTest();
  engine::MidiPlayerBinding& midi = engine::GetMidiPlayerBinding();
  ASSERT_EQ(midi.LoadMidiPlayerDll(), 0);
  EXPECT_EQ(midi.LoadMidiPlayerDll(), 0);
  EXPECT_EQ(midi.GGS4OpenDevice(-1), GGS4_OK);
  EXPECT_EQ(midi.GGS4AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 4), GGS4_OK);
  smf.assign(smf.size(), 0);  // the caller frees the image right after the call
  EXPECT_EQ(engine::GetMidiLengthMs(4), 3000);
  midi.GGS4SetMasterVolume(-127);
  midi.GGS4SetMasterTempo(1.0f);
  EXPECT_EQ(midi.GGS4Play(4, 2000, 0), GGS4_OK);
  EXPECT_EQ(engine::GetMidiPlayPositionMs(), 2000);
  midi.GGS4Stop();
  EXPECT_EQ(engine::GetMidiPlayPositionMs(), 0);
  midi.GGS4ClearList();
  EXPECT_EQ(engine::GetMidiLengthMs(4), 0);
  zd_midi::CloseDevice();
  engine::ResetMidiPlayerBindingForTest();
}

// The synthesiser sounds through the own mixer, before its limiter, once the library's connect
// step has made its render the mixer's outside source.
class MidiInTheMixer : public ZeDod::SoundLayer {
 protected:
  void SetUp() override {
    ZeDod::SoundLayer::SetUp();
    ZeDod::ConnectMidiPlayer();
  }
  void TearDown() override {
    zd_midi::Stop();
    zd_midi::ClearList();
    zd_midi::CloseDevice();
    zd_midi::SetSoundFontForTest(nullptr);
    ZeDod::SetOwnMixRenderSource(nullptr);
    ZdSetMidiMixerQueries({});
    ZeDod::SoundLayer::TearDown();
  }
};

TEST_F(MidiInTheMixer, RendersIntoTheMixBeforeTheLimiter) {
  Start();
  zd_midi::SetSoundFontForTest(kTestSoundFont);
  ASSERT_EQ(zd_midi::OpenDevice(-1, ZeDod::GetOwnMixOutputRate()), GGS4_OK);
  const std::vector<std::uint8_t> smf = zdtools::MakeSingleNoteSmf(72, 2000);
  ASSERT_EQ(zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 1), GGS4_OK);
  zd_midi::SetMasterVolume(-10, 0);

  // Alone, the mix is the synthesiser's float output at 16-bit scale, truncated.
  ASSERT_EQ(zd_midi::Play(1, 1, 0, 0, 0), GGS4_OK);
  const std::vector<std::int16_t> mixed = Pump(4410);
  // The same start on a synthesiser made afresh, rendered straight into a float accumulator.
  zd_midi::CloseDevice();
  ASSERT_EQ(zd_midi::OpenDevice(-1, ZeDod::GetOwnMixOutputRate()), GGS4_OK);
  ASSERT_EQ(zd_midi::Play(1, 1, 0, 0, 0), GGS4_OK);
  std::vector<float> direct(2 * 4410);
  zd_midi::RenderInto(direct.data(), 4410, 1, 44100);
  int sounding = 0;
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    ASSERT_EQ(mixed[i], static_cast<std::int32_t>(direct[i] * 32768.0f)) << i;
    sounding += mixed[i] != 0;
  }
  EXPECT_GT(sounding, 1000);

  // Beside a full-scale sound the sum goes over the top: the limiter brings it back in range
  // (a sum written unlimited would wrap around to negative values).
  ASSERT_EQ(zd_midi::Play(1, 1, 0, 0, 0), GGS4_OK);
  ZeDod::HandleValue loud = MakeSound(std::vector<std::int16_t>(2 * 30000, 32000), 2, 44100);
  ASSERT_EQ(ZeDod::PlaySoundHandle(loud, 1, 1), 0);
  const std::vector<std::int16_t> both = Pump(4410);
  for (std::int16_t v : both) ASSERT_GT(v, 0);
  EXPECT_EQ(ZeDod::OwnMixLimiter.Active, 1);

  // Once the device closes, the mixer no longer asks for it.
  ZeDod::StopSoundHandle(loud);
  zd_midi::CloseDevice();
  for (std::int16_t v : Pump(441)) ASSERT_EQ(v, 0);
}

// The module's entries ask the mixer for the output rate and the volume curve through the
// queries the connect step gives them: with the older curve, value -29 is -6.00 dB (64 of 255,
// 20 log10(64 / 255) by hand) below the law's 0 dB at -10; without the queries it is the newer
// curve's -29 (a different level).
TEST_F(MidiInTheMixer, EntriesTakeTheMixersRateAndVolumeCurveFromTheConnectStep) {
  Start();
  ZdRegisterMidiModule();
  zd_midi::SetSoundFontForTest(kTestSoundFont);
  HMODULE module = LoadLibraryW(u"GuruGuruSMF4.dll");
  ASSERT_NE(module, nullptr);
  auto open = reinterpret_cast<GGS4OpenDeviceProc>(GetProcAddress(module, "GGS4OpenDevice"));
  auto close = reinterpret_cast<GGS4CloseDeviceProc>(GetProcAddress(module, "GGS4CloseDevice"));
  auto volume =
      reinterpret_cast<GGS4SetMasterVolumeProc>(GetProcAddress(module, "GGS4SetMasterVolume"));
  ASSERT_TRUE(open != nullptr && close != nullptr && volume != nullptr);
  const std::vector<std::uint8_t> smf = zdtools::MakeSingleNoteSmf(72, 2000);
  ASSERT_EQ(zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 1), GGS4_OK);
  // A song from its top on a device opened afresh through the entries, as the mixer pumps it.
  auto level = [&](int value) {
    close();
    EXPECT_EQ(open(-1, nullptr), GGS4_OK);
    volume(value);
    EXPECT_EQ(zd_midi::Play(0, 1, 0, 0, 0), GGS4_OK);
    std::vector<float> mixed;
    for (std::int16_t v : Pump(22050)) mixed.push_back(v / 32768.0f);
    return zd_midi_test::Rms(mixed);
  };
  const double full = level(-10);
  ASSERT_GT(full, 0.005);
  ZeDod::SetSoundVolumeCurve(1);
  EXPECT_NEAR(20 * std::log10(level(-29) / full), -6.00, 0.1);
  ZeDod::SetSoundVolumeCurve(0);
  EXPECT_GT(std::abs(20 * std::log10(level(-29) / full) + 6.00), 0.5);
  FreeLibrary(module);
}

// The binding's wrappers over a recording module, and with no module at all.
struct FakeModule {
  static inline std::vector<std::string> calls;
  static std::int32_t Play(std::int32_t option, std::int32_t list, std::int32_t position,
                           std::int32_t fade, std::int32_t shift) {
    std::ostringstream s;
    s << "Play " << option << ' ' << list << ' ' << position << ' ' << fade << ' ' << shift;
    calls.push_back(s.str());
    return 0;
  }
  static void Stop(std::int32_t fade) { calls.push_back("Stop " + std::to_string(fade)); }
  static void Volume(std::int32_t v) { calls.push_back("Volume " + std::to_string(v)); }
  static std::int32_t Add(const void*, std::int32_t size, std::int32_t option, std::int32_t list) {
    calls.push_back("Add " + std::to_string(size) + ' ' + std::to_string(option) + ' ' +
                    std::to_string(list));
    return 0;
  }
  static void Status(void* record, std::int32_t size) {
    calls.push_back("Status " + std::to_string(size));
    const std::int32_t ms = 1234;
    std::memcpy(static_cast<char*>(record) + 8, &ms, 4);
  }
  static std::int32_t Information(void* record, std::int32_t size, std::int32_t list) {
    calls.push_back("Information " + std::to_string(size) + ' ' + std::to_string(list));
    const std::int32_t ms = 5678;
    std::memcpy(static_cast<char*>(record) + 4, &ms, 4);
    return 0;
  }
  static HMODULE Load(LPCWSTR name) {
    calls.push_back("Load " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    return reinterpret_cast<HMODULE>(0x1234);
  }
  static HMODULE LoadNothing(LPCWSTR) { return nullptr; }
  static FARPROC Find(HMODULE, LPCSTR name) {
    const std::string n = name;
    if (n == "GGS4Play") return reinterpret_cast<FARPROC>(&Play);
    if (n == "GGS4Stop") return reinterpret_cast<FARPROC>(&Stop);
    if (n == "GGS4SetMasterVolume") return reinterpret_cast<FARPROC>(&Volume);
    if (n == "GGS4AddListFromMemory") return reinterpret_cast<FARPROC>(&Add);
    if (n == "GGS4GetPlayerStatus") return reinterpret_cast<FARPROC>(&Status);
    if (n == "GGS4GetSmfInformation") return reinterpret_cast<FARPROC>(&Information);
    return nullptr;
  }
};

TEST(MidiPlayerBinding, WrappersPassTheirArgumentsOrAnswerTheirDefaults) {
  engine::MidiPlayerBinding& midi = engine::GetMidiPlayerBinding();
  engine::ResetMidiPlayerBindingForTest();
  engine::SetMidiModuleCallsForTest({&FakeModule::LoadNothing, &FakeModule::Find});
  EXPECT_EQ(midi.LoadMidiPlayerDll(), 1);
  EXPECT_FALSE(midi.Loaded());
  const std::uint8_t image[3] = {};
  struct Default {
    const char* what;
    int answer;
  } const defaults[] = {
      {"open", midi.GGS4OpenDevice(-1)},
      {"play", midi.GGS4Play(1, 0, 0)},
      {"add", midi.GGS4AddListFromMemory(image, 3, 1)},
      {"information", midi.GGS4GetSmfInformation(nullptr, 1)},
  };
  for (const Default& d : defaults) EXPECT_EQ(d.answer, engine::kMidiPlayerMissing) << d.what;
  midi.GGS4Stop();
  midi.GGS4Pause();
  midi.GGS4Restart();
  midi.GGS4SetMasterTempo(1.5f);
  midi.GGS4SetMasterVolume(-127);
  midi.GGS4DeleteListItem(1);
  midi.GGS4ClearList();
  EXPECT_EQ(engine::GetMidiPlayPositionMs(), 0);
  EXPECT_EQ(engine::GetMidiLengthMs(1), 0);

  FakeModule::calls.clear();
  engine::SetMidiModuleCallsForTest({&FakeModule::Load, &FakeModule::Find});
  ASSERT_EQ(midi.LoadMidiPlayerDll(), 0);
  EXPECT_EQ(midi.GGS4Play(3, 2000, -5), 0);
  midi.GGS4Stop();
  midi.GGS4SetMasterVolume(-40);
  EXPECT_EQ(midi.GGS4AddListFromMemory(image, 3, 7), 0);
  EXPECT_EQ(engine::GetMidiPlayPositionMs(), 1234);
  EXPECT_EQ(engine::GetMidiLengthMs(7), 5678);
  // Entry points the module lacks answer their defaults.
  EXPECT_EQ(midi.GGS4OpenDevice(-1), engine::kMidiPlayerMissing);
  midi.GGS4Pause();
  const std::vector<std::string> expected = {
      "Load GuruGuruSMF4.dll",
      "Play 1 3 2000 0 -5",
      "Stop 0",
      "Volume -40",
      "Add 3 1 7",
      "Status 20",
      "Information 36 7",
  };
  EXPECT_EQ(FakeModule::calls, expected);
  engine::ResetMidiPlayerBindingForTest();
  engine::SetMidiModuleCallsForTest({});
}

}  // namespace
