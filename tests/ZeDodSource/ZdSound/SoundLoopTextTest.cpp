#include <iconv.h>

#include <cstdio>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/OggWriter.h"
#include "tools/sound/WaveWriter.h"

namespace ZeDod {
namespace {

using Bytes = std::vector<std::uint8_t>;

// UTF-8 text in another encoding, through glibc's iconv as the reference converter.
Bytes Encode(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  Bytes out(utf8.size() * 4 + 8);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = reinterpret_cast<char*>(out.data());
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LoopText : public SoundLayer {
 protected:
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    SoundLayer::TearDown();
  }
  void Write(const std::string& name, const Bytes& bytes) {
    files_.push_back(name);
    ASSERT_TRUE(zdtools::WriteFileBytes(name, bytes));
  }
  // The loop range of a text file with these bytes; {-1, -1} when it gives none.
  std::pair<std::int32_t, std::int32_t> Read(const Bytes& bytes) {
    Write("zd_loop_text.txt", bytes);
    std::int32_t start = -1, end = -1;
    if (ReadLoopTextFile(u"zd_loop_text.txt", &start, &end) != 0) return {-1, -1};
    return {start, end};
  }
  std::vector<std::string> files_;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(LoopText, KeysAndTheirRules) {
  UseUtf8CharCode();
  struct Case {
    std::string text;
    std::int32_t start, end;
  } cases[] = {
      {"LOOPSTART=100\r\nLOOPLENGTH=50", 100, 150},
      {"LOOPSTART=100\r\nLOOPEND=50", -1, -1},  // the end must lie after the start
      {"LOOPSTART=100\r\nLOOPEND=400\r\n", 100, 400},
      {"LOOPSTART=100", -1, -1},  // the number may not end the text
      {"LOOPSTART=100LOOPEND=200", -1, -1},  // the L after the digits is consumed
      {"LOOP points\r\nLOOPSTART=1\r\nLOOPEND=2", -1, -1},  // only the first L is looked at
      {"LOOPSTART = -7\nLOOPEND = 20", 7, 20},  // a minus sign is skipped like any other
      {"LOOPSTART=1\nLOOPEND=99999999999", 1, 2147483647},
      {"LOOPSTART=2000000000\nLOOPLENGTH=2000000000", -1, -1},  // the 32-bit sum wraps
      {"LOOPSTART=5\nLENGTH=9\nLOOPEND=9", -1, -1},
      {"loopstart=5\nloopend=9", -1, -1},
      {"LOOPSTART=5\nLOOPEND=", -1, -1},
      {"ab", -1, -1},  // below 3 bytes
      {std::string(300, ' ') + "LOOPSTART=5\nLOOPEND=9", -1, -1},  // past the 239 characters
      {std::string(200, ' ') + "LOOPSTART=5\nLOOPEND=9", 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(Text(c.text)), std::make_pair(c.start, c.end));
  }
  // The text ends at the file's end or its first NUL.
  Bytes cut = Text("LOOPSTART=5\nLOOPEND=9");
  cut[12] = 0;
  EXPECT_EQ(Read(cut), std::make_pair(-1, -1));
  std::int32_t a = 0, b = 0;
  EXPECT_EQ(ReadLoopTextFile(u"zd_no_such_loop.txt", &a, &b), -1);
}

TEST_F(LoopText, EncodingsAgree) {
  UseUtf8CharCode();
  const std::string text = "ループ位置 LOOPSTART=100\r\nLOOPLENGTH=50";
  const Bytes forms[] = {
      Encode(text, "CP932"),
      Cat({0xFF, 0xFE}, Encode(text, "UTF-16LE")),
      Cat({0xFE, 0xFF}, Encode(text, "UTF-16BE")),
      Cat({0xEF, 0xBB, 0xBF}, Encode(text, "UTF-8")),
  };
  for (const Bytes& form : forms) {
    EXPECT_EQ(Read(form), std::make_pair(100, 150));
  }
}

TEST_F(LoopText, FileNameBesideTheSound) {
  UseUtf8CharCode();
  struct Case {
    const char16_t* sound;
    const char16_t* loop;
  } cases[] = {
      {u"/games/a/bgm.ogg", u"/games/a/bgm_loop.txt"},
      {u"/games/music.old/bgm", u"/games/music_loop.txt"},
      {u"bgm", u"bgm_loop.txt"},
      {u"曲.v1.wav", u"曲.v1_loop.txt"},
  };
  for (const Case& c : cases) {
    WCHAR out[1536];
    ASSERT_EQ(BuildLoopTextFileName(c.sound, out), 0);
    EXPECT_EQ(std::u16string(out), std::u16string(c.loop));
  }
  // A path longer than the buffer is cut and still terminated.
  std::u16string longPath(2000, u'a');
  WCHAR out[1536 + 8];
  out[1535] = u'x';
  ASSERT_EQ(BuildLoopTextFileName(longPath.c_str(), out), 0);
  EXPECT_EQ(out[1535], 0);
}

TEST_F(LoopText, OggFileTakesItsLoopFile) {
  Start();
  std::vector<std::int16_t> tone = zdtools::ToneSamples(44100, 2, 440, 44100, 0.3);
  zdtools::OggVorbisSpec spec;
  spec.Quality = 0.0f;
  Write("zd_bgm.ogg", zdtools::MakeOggVorbis(spec, tone));
  Write("zd_bgm_loop.txt", Text("LOOPSTART=1000\r\nLOOPLENGTH=30000\r\n"));
  HandleValue h = LoadSoundFileByExtension("zd_bgm.ogg");
  ASSERT_GE(h, 0);
  SoundRecord* r = GetSoundRecord(h, 0);
  EXPECT_EQ(r->Kind, 1);
  EXPECT_EQ(r->StreamSources[0].LoopCount, -1);
  EXPECT_EQ(r->StreamSources[0].LoopBackSample, 1000);
  EXPECT_EQ(r->StreamSources[0].LoopEndSample, 31000);
  EXPECT_EQ(GetSoundTotalSamples(h), 44100);
  // Ignored loop points leave the text file unread.
  ASSERT_EQ(SetSoundLoopPointsIgnored(1), 0);
  HandleValue plain = LoadSoundFileByExtension("zd_bgm.ogg");
  ASSERT_EQ(SetSoundLoopPointsIgnored(0), 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(GetSoundRecord(plain, 0)->StreamSources[0].LoopCount, 0);
  EXPECT_EQ(GetSoundRecord(plain, 0)->StreamSources[0].LoopEndSample, -1);
  // A memory load of a file with a loop file streams with its range.
  HandleValue memory = LoadSoundFileWide(u"zd_bgm.ogg");
  ASSERT_GE(memory, 0);
  EXPECT_EQ(GetSoundRecord(memory, 0)->Kind, 1);
  EXPECT_EQ(GetSoundRecord(memory, 0)->StreamSources[0].LoopEndSample, 31000);
}

TEST_F(LoopText, MillisecondsAndSamples) {
  struct Case {
    int rate;
    std::int64_t ms, samples;
  } cases[] = {{44100, 1000, 44100}, {44100, 1, 44}, {48000, 20, 960}, {192000, 1000000000000000, 192000000000000000}};
  for (const Case& c : cases) EXPECT_EQ(MsToSamples(c.rate, c.ms), c.samples) << c.rate << " " << c.ms;
  EXPECT_EQ(SamplesToMs(44100, 44099), 999);
  EXPECT_EQ(SamplesToMs(192000, 192000000000000000), 1000000000000000);
}

TEST_F(LoopText, SettersRefuseEmptyLoopsAndClampNegativeTimes) {
  Start();
  std::vector<std::int16_t> samples(2 * 44100, 0);
  Bytes image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(SetSoundLoopBackSample(h, 1000), 0);
  auto source = [&] { return &GetSoundRecord(h, 0)->StreamSources[0]; };
  EXPECT_EQ(SetSoundLoopEndSample(h, 1000), -1);  // at the loop-back
  EXPECT_EQ(SetSoundLoopEndSample(h, 999), -1);   // before it
  EXPECT_EQ(source()->LoopEndSample, -1);
  EXPECT_EQ(SetSoundLoopEndSample(h, 1001), 0);
  EXPECT_EQ(source()->LoopEndSample, 1001);
  EXPECT_EQ(SetSoundLoopBackSample(h, -5), -1);  // only -1 means "clear"
  EXPECT_EQ(source()->LoopBackSample, 1000);
  // A negative time counts as the start; -1 clears.
  EXPECT_EQ(SetSoundLoopBackMs(h, -500), 0);
  EXPECT_EQ(source()->LoopBackSample, 0);
  EXPECT_EQ(source()->LoopCount, -1);
  EXPECT_EQ(SetSoundLoopEndMsBase(h, 0, -20), -1);  // an end at 0 is at the loop-back
  EXPECT_EQ(SetSoundLoopBackMs(h, -1), 0);
  EXPECT_EQ(source()->LoopCount, 0);
  EXPECT_EQ(SetSoundLoopEndMsBase(h, 0, -1), 0);
  EXPECT_EQ(source()->LoopEndSample, -1);
}

}  // namespace
}  // namespace ZeDod
