#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/midi/MidiTestSupport.h"
#include "tools/midi/SmfWriter.h"

namespace {

using zd_midi_test::kRate;
using zd_midi_test::Rms;
using zd_midi_test::ToneEnergy;

class MidiSynthPlayer : public zd_midi_test::OpenPlayer {};

// A flute (GM 74, nearly a sine) on A3 (220 Hz) for the first two seconds and on A4 (440 Hz)
// for the next two.
std::vector<std::uint8_t> TwoFluteNotes() {
  zdtools::SmfWriter w(0, 480);
  const int t = w.AddTrack();
  w.Tempo(t, 0, 500000);
  w.Program(t, 0, 0, 73);
  w.Note(t, 0, 0, 57, 110, 1920);
  w.Note(t, 1920, 0, 69, 110, 1920);
  return w.Bytes();
}

TEST_F(MidiSynthPlayer, PlaysFromThePositionWithTheKeyShiftedSparingChannelTen) {
  Add(1, TwoFluteNotes());
  ASSERT_EQ(zd_midi::Play(GGS4_PLAY_LOOP, 1, 2000, 0, 12), GGS4_OK);
  EXPECT_EQ(Status().PositionMs, 2000);
  const std::vector<float> shifted = Render(kRate / 2);
  EXPECT_NEAR(Status().PositionMs, 2500, 1);
  // The note at 2 s (A4) an octave up: 880 Hz, with nothing of the first note (220/440 Hz).
  EXPECT_GT(Rms(shifted), 0.005);
  EXPECT_GT(ToneEnergy(shifted, 880), 20 * ToneEnergy(shifted, 440));
  EXPECT_GT(ToneEnergy(shifted, 880), 20 * ToneEnergy(shifted, 220));

  ASSERT_EQ(zd_midi::Play(GGS4_PLAY_LOOP, 1, 2000, 0, 0), GGS4_OK);
  const std::vector<float> plain = Render(kRate / 2);
  EXPECT_GT(ToneEnergy(plain, 440), 20 * ToneEnergy(plain, 880));

  // The percussion channel keeps its keys: a drum song sounds the same with any shift.
  zdtools::SmfWriter w(0, 480);
  const int t = w.AddTrack();
  for (int i = 0; i < 4; ++i) w.Note(t, i * 240, 9, 36 + 2 * i, 120, 120);
  const std::vector<float> drums = RenderFresh(w.Bytes(), -10, 0, kRate);
  const std::vector<float> drumsShifted = RenderFresh(w.Bytes(), -10, -24, kRate);
  EXPECT_GT(Rms(drums), 0.001);
  EXPECT_EQ(std::memcmp(drums.data(), drumsShifted.data(), drums.size() * sizeof(float)), 0);
}

TEST_F(MidiSynthPlayer, RendersRepeatByteEqual) {
  const std::vector<float> first = RenderFresh(TwoFluteNotes(), -10, 0, kRate * 3 / 2);
  const std::vector<float> second = RenderFresh(TwoFluteNotes(), -10, 0, kRate * 3 / 2);
  EXPECT_GT(Rms(first), 0.005);
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// A note on each 640 ms (28224 frames at 44.1 kHz, a whole number of FluidSynth's 64-frame
// blocks) starts exactly on a block, where a position summed pass by pass lands a frame early
// or late: whatever passes the mixer asks for, the song comes out the same to the bit.
TEST_F(MidiSynthPlayer, SoundsTheSameWhateverPassesTheMixerAsksFor) {
  zdtools::SmfWriter w(0, 500);
  const int t = w.AddTrack();
  w.Tempo(t, 0, 500000);  // a tick is a millisecond
  w.Program(t, 0, 0, 0);
  for (int k = 1; k <= 9; ++k) w.Note(t, 640 * k, 0, 48 + 3 * k, 100, 300);
  w.Note(t, 3 * 640, 9, 38, 120, 100);
  const int frames = kRate * 13 / 2;
  const std::vector<float> reference = RenderFresh(w.Bytes(), -10, 0, frames, 441);
  EXPECT_GT(Rms(reference), 0.005);
  for (int block : {64, 1000, 1024, 4097, 9000}) {
    SCOPED_TRACE(block);
    const std::vector<float> other = RenderFresh(w.Bytes(), -10, 0, frames, block);
    ASSERT_EQ(other.size(), reference.size());
    EXPECT_EQ(std::memcmp(other.data(), reference.data(), other.size() * sizeof(float)), 0);
  }
}

// The law's gains against the sound library's SetSoundVolume255 values of the percentage the
// engine meant (hundredths of a decibel, from log10(v / 255) x F x 100 by hand).
TEST_F(MidiSynthPlayer, MasterVolumeFollowsTheAudioLaw) {
  auto levelAt = [&](int value) { return Rms(RenderFresh(TwoFluteNotes(), value, 0, kRate / 2)); };
  const double full = levelAt(-10);  // 102 % x 2.5 = 255: 0 dB
  ASSERT_GT(full, 0.005);
  struct Case {
    int olderCurve;
    int value;
    double hundredths;
  } const cases[] = {
      {0, -12, -43},     // 100 %: 250 -> -43
      {0, -38, -527},    // 80 %: 200 -> -527
      {0, -112, -3537},  // 20 %, bent below -110: 50 -> -3537
      {1, -29, -600},    // older curve, 64 % (-58 halved): 64 -> -600
      {1, -69, -2406},   // older curve, 1 % (-138 halved): 1 -> -2406
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ZeDod::SetSoundVolumeCurve(c.olderCurve);
    const double db = 20 * std::log10(levelAt(c.value) / full);
    EXPECT_NEAR(db, c.hundredths / 100.0, 0.1);
  }
  ZeDod::SetSoundVolumeCurve(0);
  EXPECT_EQ(levelAt(-127), 0.0);
  EXPECT_EQ(levelAt(-200), 0.0);
}

TEST_F(MidiSynthPlayer, LoopsPausesAndStops) {
  Add(1, zdtools::MakeSingleNoteSmf(60, 1000));
  ASSERT_EQ(zd_midi::Play(GGS4_PLAY_LOOP, 1, 0, 0, 0), GGS4_OK);
  Render(kRate * 5 / 2);
  EXPECT_EQ(Status().State, GGS4_STATE_PLAYING);
  EXPECT_NEAR(Status().PositionMs, 500, 1);

  zd_midi::Pause();
  EXPECT_EQ(Rms(Render(kRate / 10)), 0.0);
  EXPECT_EQ(Status().State, GGS4_STATE_PAUSED);
  EXPECT_NEAR(Status().PositionMs, 500, 1);
  zd_midi::Restart();
  EXPECT_GT(Rms(Render(kRate / 10)), 0.0);
  EXPECT_NEAR(Status().PositionMs, 600, 1);

  zd_midi::SetMasterTempo(2.0f);  // twice as fast
  Render(kRate / 10);
  EXPECT_NEAR(Status().PositionMs, 800, 1);
  zd_midi::SetMasterTempo(1.0f);

  ASSERT_EQ(zd_midi::Play(0, 1, 0, 0, 0), GGS4_OK);  // no loop: ends after its second
  Render(kRate * 3 / 2);
  EXPECT_EQ(Status().State, GGS4_STATE_STOPPED);
  zd_midi::Stop();
  EXPECT_EQ(Status().PositionMs, 0);
  EXPECT_EQ(Rms(Render(kRate / 10)), 0.0);
}

TEST_F(MidiSynthPlayer, ListAndRecordsAnswerTheirCodes) {
  const std::vector<std::uint8_t> smf = zdtools::MakeSingleNoteSmf(60, 3000);
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_EQ(zd_midi::AddListFromMemory(junk, 4, 1, 1), GGS4_BAD_DATA);
  EXPECT_EQ(zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 0),
            GGS4_BAD_ARGUMENT);
  EXPECT_EQ(zd_midi::AddListFromMemory(nullptr, 10, 1, 1), GGS4_BAD_ARGUMENT);
  EXPECT_EQ(zd_midi::Play(1, 3, 0, 0, 0), GGS4_NO_LIST_ITEM);
  {
    // The image is copied: the caller frees it right after the call.
    std::vector<std::uint8_t> copy = smf;
    Add(3, copy);
    std::fill(copy.begin(), copy.end(), 0);
  }
  GGS4SmfInformation info{};
  ASSERT_EQ(zd_midi::GetSmfInformation(&info, sizeof info, 3), GGS4_OK);
  EXPECT_EQ(info.LengthMs, 3000);
  EXPECT_EQ(info.TimeBase, 480);
  EXPECT_EQ(info.LengthTicks, 2880);
  EXPECT_EQ(info.NoteCount, 1);
  EXPECT_EQ(info.FirstTempo, 500000);
  // A short record gets only what fits.
  std::int32_t two[3] = {-1, -1, -1};
  ASSERT_EQ(zd_midi::GetSmfInformation(two, 8, 3), GGS4_OK);
  EXPECT_EQ(two[1], 3000);
  EXPECT_EQ(two[2], -1);
  zd_midi::DeleteListItem(3);
  EXPECT_EQ(zd_midi::GetSmfInformation(&info, sizeof info, 3), GGS4_NO_LIST_ITEM);
  EXPECT_EQ(zd_midi::GetSmfInformation(nullptr, 36, 3), GGS4_BAD_ARGUMENT);
  zd_midi::GetPlayerStatus(nullptr, 20);  // nothing to write into: nothing happens
}

TEST(MidiSynthDevice, OpensOnlyWithASoundFont) {
  zd_midi::SetSoundFontForTest("/nonexistent/none.sf2");
  EXPECT_EQ(zd_midi::FindSoundFont(), "");
  EXPECT_EQ(zd_midi::OpenDevice(GGS4_DEVICE_DEFAULT, kRate), GGS4_NO_SYNTHESISER);
  EXPECT_FALSE(zd_midi::DeviceOpen());
  zd_midi::SetSoundFontForTest(zd_midi_test::kTestSoundFont);
  EXPECT_EQ(zd_midi::OpenDevice(7, kRate), GGS4_BAD_ARGUMENT);
  EXPECT_EQ(zd_midi::OpenDevice(GGS4_DEVICE_SYNTH, kRate), GGS4_OK);
  EXPECT_TRUE(zd_midi::DeviceOpen());
  zd_midi::CloseDevice();
  EXPECT_FALSE(zd_midi::DeviceOpen());
  const std::vector<std::uint8_t> smf = zdtools::MakeSingleNoteSmf(60, 100);
  ASSERT_EQ(zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 1), GGS4_OK);
  EXPECT_EQ(zd_midi::Play(1, 1, 0, 0, 0), GGS4_NOT_OPEN);
  zd_midi::ClearList();
  zd_midi::SetSoundFontForTest(nullptr);
}

}  // namespace
