// Command 140 through the interpreter: what it asks of the sound services; command 141's
// report.
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

// Writes down each request as a name and its numbers, in call order, and plays nothing. An empty
// list therefore proves that a command asked for nothing.
class RecordingSound : public engine::SoundServices {
 public:
  std::vector<std::string> calls;
  // The number a registered file gets. It turns up as the second value of the Play line that
  // follows, which shows that the command plays what it has just registered.
  int registerAnswer = 15;
  using engine::SoundServices::PlayGameSound;
  void PlayGameSound(int kind, int id, int fade, int positionMs, int tag) override {
    calls.push_back("Play " + Join({kind, id, fade, positionMs, tag}));
  }
  bool LoadSystemSound(int kind, int id) override {
    calls.push_back("Load " + Join({kind, id}));
    return true;
  }
  bool FreeLoadedSound(int kind, int id) override {
    calls.push_back("Free " + Join({kind, id}));
    return true;
  }
  void FreeUnusedSounds(int flag) override { calls.push_back("FreeUnused " + Join({flag})); }
  // Hands the volume back through recorded and answers with the sound's number. The name
  // INITIALIZE gets -10 instead, to try the path on which nothing may be played.
  int RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                              int positionMs, const std::string& text,
                              std::int32_t& recorded) override {
    calls.push_back("Register " + Join({kind, fade, loopMs, volume, tempo, positionMs}) + " " +
                    text);
    recorded = volume;
    return text == "INITIALIZE" ? -10 : registerAnswer;
  }

 private:
  // The comma goes in only once something is there: {0, -1, 30} gives "0,-1,30".
  static std::string Join(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  }
};

// Command 140: flag word, time, number, position, volume, tempo, extra; a file name.
EventCommand Sound(std::int32_t flags, std::vector<std::int32_t> more = {},
                   const std::string& name = "") {
  // In the flag word the lowest digit is the operation (0 play, 1 load, 2 release, 3 release all
  // unused) and the next the kind (0 BGM, 1 BGS, 2 SE). The number takes the 16 bits from bit 8,
  // and the source starts at bit 24: 0 the number itself, 1 a variable, 2 a file name.
  std::vector<std::int32_t> args{flags};
  args.insert(args.end(), more.begin(), more.end());
  return MakeCommand(cmd::kSound, 0, args, name.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{name});
}

class SoundCommandTest : public DataCommandTest {
 protected:
  RecordingSound sound;
  void SetUp() override {
    DataCommandTest::SetUp();
    engine::Services().SetSound(&sound);
  }
  void TearDown() override {
    // The service pointer is global and has to go before the recorder, a member of this fixture,
    // is destroyed.
    engine::Services().SetSound(nullptr);
    DataCommandTest::TearDown();
  }
  std::vector<std::string> RunOne(const EventCommand& command) {
    // Emptied first, so the result holds the calls of this one command.
    sound.calls.clear();
    Run({command});
    return sound.calls;
  }
};

TEST_F(SoundCommandTest, OperationsSourcesAndKinds) {
  struct Case {
    const char* name;
    EventCommand command;
    std::vector<std::string> want;
  };
  // In the first row the number bits are 0xFFFF = 65535, which is played as -1 with a fade of 30.
  // In the second, 0x410 splits into number 4, kind 1 and operation 0.
  const Case cases[] = {
      {"source 0 with 65535 stops the BGM", Sound(0x00FFFF00, {30}), {"Play 0,-1,30,0,0"}},
      {"BGS number 4 with a position", Sound(0x00000410, {10, 0, 2500}), {"Play 1,4,10,2500,0"}},
      {"SE extra value only with eight arguments", Sound(0x00000320, {2, 0, 0, 0, 0, 7}),
       {"Play 2,3,2,0,7"}},
      {"load", Sound(0x00000521), {"Load 2,5"}},
      {"release", Sound(0x00000612), {"Free 1,6"}},
      {"release all unused ignores kind and number", Sound(0x00000723), {"FreeUnused 0"}},
      {"other operations do nothing", Sound(0x00000104), {}},
      {"unknown source plays -1", Sound(0x03000000), {"Play 0,-1,0,0,0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOne(c.command), c.want) << c.name;
}

TEST_F(SoundCommandTest, NumberFromAVariable) {
  SetV(3, 12);
  // The flag word's own number is 0; the 12 comes from variable 3, named in the third argument.
  EXPECT_EQ(RunOne(Sound(0x01000020, {0, kVar + 3})), std::vector<std::string>{"Play 2,12,0,0,0"});
  SetV(3, -1);
  EXPECT_TRUE(RunOne(Sound(0x01000002, {0, kVar + 3})).empty()) << "release of -1 ends";
}

TEST_F(SoundCommandTest, FileNamesAreRegisteredThenPlayed) {
  SetV(4, 80);
  // The last argument, 3000, goes to the registration as the loop setting for a BGM. For the SE
  // below, the same argument, 9, is left out there and becomes the last value of Play.
  const std::vector<std::string> bgm = {"Register 0,20,3000,100,100,0 town.ogg",
                                        "Play 0,15,20,0,0"};
  EXPECT_EQ(RunOne(Sound(0x02000000, {20, 0, 0, 0, 0, 3000}, "town.ogg")), bgm)
      << "volume and tempo 0 register 100 and 100";
  const std::vector<std::string> se = {"Register 2,0,0,80,50,0 hit.wav", "Play 2,15,0,0,9"};
  EXPECT_EQ(RunOne(Sound(0x02000020, {0, 0, 0, kVar + 4, 50, 9}, "hit.wav")), se)
      << "an SE passes 0 for the third setting";
  // The negative answer ends the command, so no Play line follows the registration.
  EXPECT_EQ(RunOne(Sound(0x02000000, {0}, "INITIALIZE")),
            std::vector<std::string>{"Register 0,0,0,100,100,0 INITIALIZE"});
}

TEST_F(SoundCommandTest, TheRemovedVoiceCommandReportsAndGoesOn) {
  // Both commands share one run, so the sound at the end proves that the report did not stop the
  // event.
  Run({MakeCommand(cmd::kSpeech, 0, {}), Sound(0x00000120)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "この処理は実行されません。");
  EXPECT_NE(reports[0].detail.find("Ver2.00"), std::string::npos);
  EXPECT_EQ(reports[0].point, "[point]");
  EXPECT_EQ(sound.calls, std::vector<std::string>{"Play 2,1,0,0,0"});
}

}  // namespace
}  // namespace datacmdtest
