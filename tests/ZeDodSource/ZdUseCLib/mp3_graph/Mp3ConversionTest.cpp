// The filter graph's MP3 conversion on the scripted graph: a two-rate MP3 comes back through
// the grabber as libmpg123 decodes it and is read back a second at a time; every failing step
// logs its own message and leaves no graph object behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/ZdUseCLib/mp3_graph/Mp3GraphSupport.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "ZeDodSource/ZdUseCLib/Mp3Graph.h"

namespace zd_mp3_test {
namespace {

Bytes ReadMixed() {
  std::ifstream in(std::string(ZD_SOURCE_ROOT) + "/tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/data/mixed.mp3",
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A grabber that counts itself and can refuse its type or its callback.
bool refuseType = false, refuseCallback = false;
class CountedGrabber final : public ZeDod::D_CSampleGrabber {
 public:
  explicit CountedGrabber(HRESULT* result) : D_CSampleGrabber(nullptr, result) { ++liveObjects; }
  ~CountedGrabber() override { --liveObjects; }
  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override {
    return refuseType ? E_FAIL : D_CSampleGrabber::SetAcceptedMediaType(type);
  }
  HRESULT SetCallback(ZeDod::SampleCallback callback, void* user) override {
    return refuseCallback ? E_FAIL : D_CSampleGrabber::SetCallback(callback, user);
  }
};

class CountedReader final : public D_CMemReader {
 public:
  CountedReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result) : D_CMemReader(stream, type, result) {
    ++liveObjects;
  }
  ~CountedReader() override { --liveObjects; }
};

int allocationsLeft = -1;  // the PCM allocations that succeed before one fails; -1 all
bool programEnding = false;

class Mp3Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::UseUtf8CharCode();
    ZeDod::SetLogOutputEnabled(1);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    log_.clear();
    script_ = GraphScript{};
    script = &script_;
    liveObjects = 0;
    refuseType = refuseCallback = programEnding = false;
    allocationsLeft = -1;
    ZeDod::LoadWinApiTable();
    ZdComRegisterClass(CLSID_FilterGraph, &CreateScriptedGraph);
    ZdComRegisterClass(CLSID_NullRenderer, &CreateNullRenderer);
    ZeDod::Mp3ConvertServices& s = ZeDod::GetMp3ConvertServices();
    s.CreateMemReader = [](D_CMemStream* stream, const AM_MEDIA_TYPE* type) -> D_CMemReader* {
      HRESULT hr = S_OK;
      return new CountedReader(stream, type, &hr);
    };
    s.CreateSampleGrabber = [](D_IUnknown*, HRESULT* result) -> ZeDod::D_CSampleGrabber* {
      return new CountedGrabber(result);
    };
    s.Allocate = [](std::size_t bytes) -> void* {
      if (allocationsLeft == 0) return nullptr;
      if (allocationsLeft > 0) --allocationsLeft;
      return ZD_MALLOC(bytes);
    };
    s.ProcessWindowMessages = [] { return programEnding ? 1 : 0; };
    mp3_ = ReadMixed();
    ASSERT_FALSE(mp3_.empty());
  }
  void TearDown() override {
    ZeDod::ResetMp3ConvertServices();
    ZdComRegisterClass(CLSID_FilterGraph, nullptr);
    ZdComRegisterClass(CLSID_NullRenderer, nullptr);
    ZdSetDebugOutputCapture(nullptr);
    script = nullptr;
  }
  // The conversion alone over the image.
  int Convert(ZeDod::SoundConverter* c) {
    stream_ = ZeDod::CreateMemoryStream(mp3_.data(), static_cast<std::uint32_t>(mp3_.size()));
    c->Stream = ZeDod::StreamSource{ZeDod::GetMemoryStreamFunctions(), stream_};
    const int result = ZeDod::ConvertMp3ToPcm(c);
    ZeDod::CloseMemoryStream(stream_);
    return result;
  }
  GraphScript script_;
  std::string log_;
  Bytes mp3_;
  ZeDod::MemoryStream* stream_ = nullptr;
};

TEST_F(Mp3Conversion, TheWholeFileComesBackThroughTheGrabberAsLibmpg123DecodesIt) {
  const Bytes reference = DecodeMp3(mp3_);
  ASSERT_GT(reference.size(), 48000u * 4);
  ZeDod::MemoryStream* stream = ZeDod::CreateMemoryStream(mp3_.data(), static_cast<std::uint32_t>(mp3_.size()));
  ZeDod::StreamSource source{ZeDod::GetMemoryStreamFunctions(), stream};
  ZeDod::SoundConverter c{};
  // Every decoder skipped but the filter graph's.
  ASSERT_EQ(ZeDod::OpenSoundDecoder(&c, &source, 0x5F, 2, 0), 0) << log_;
  EXPECT_EQ(c.Kind, ZeDod::SOUNDCONV_MEMORY_PCM);
  EXPECT_EQ(c.Format.wFormatTag, 1);
  EXPECT_EQ(c.Format.nChannels, 2);
  EXPECT_EQ(c.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(c.Format.wBitsPerSample, 16);
  EXPECT_EQ(c.Format.nAvgBytesPerSec, 192000u);
  EXPECT_TRUE(script_.clockCleared) << "the graph runs without a clock";
  EXPECT_EQ((std::vector<std::string>{"SampleGrabber", "MemFile", "MPEG Audio Decoder", "Default DirectSound Device",
                                      "File Renderer"}),
            script_.added);
  EXPECT_EQ(ZeDod::GetSoundDecoderTotalBytes(&c), static_cast<std::int64_t>(reference.size()));
  Bytes whole(reference.size() + 100);
  EXPECT_EQ(ZeDod::ReadSoundDecoder(&c, whole.data(), static_cast<std::uint32_t>(whole.size())), reference.size());
  whole.resize(reference.size());
  EXPECT_EQ(whole, reference);
  // A seek sets the read position straight.
  ASSERT_EQ(ZeDod::SeekSoundDecoder(&c, 60000), 0);
  EXPECT_EQ(c.MemoryPcm.ReadPosition, 240000u);
  std::uint8_t four[4];
  ASSERT_EQ(ZeDod::ReadSoundDecoder(&c, four, 4), 4u);
  EXPECT_EQ(Bytes(four, four + 4), Bytes(reference.begin() + 240000, reference.begin() + 240004));
  // The blocks are one second each.
  ASSERT_EQ(ZeDod::SeekSoundDecoder(&c, 0), 0);
  EXPECT_EQ(c.BufferSize, 192000);
  ASSERT_EQ(ZeDod::DecodeMemoryPcmBlock(&c), 0);
  EXPECT_EQ(c.BytesLeft, 192000);
  EXPECT_EQ(Bytes(c.Buffer, c.Buffer + 192000), Bytes(reference.begin(), reference.begin() + 192000));
  ZeDod::CloseSoundDecoder(&c);
  EXPECT_EQ(c.MemoryPcm.Block, nullptr);
  ZeDod::CloseMemoryStream(stream);
  EXPECT_EQ(liveObjects, 0);
}

TEST_F(Mp3Conversion, AFileWithoutAudioFailsWithItsMessageAndLeavesNoGraphObject) {
  mp3_.assign(20000, 0x11);
  ZeDod::SoundConverter c{};
  EXPECT_EQ(Convert(&c), -1);
  EXPECT_NE(log_.find("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。"), std::string::npos) << log_;
  EXPECT_EQ(c.MemoryPcm.Block, nullptr);
  EXPECT_EQ(liveObjects, 0);
}

struct FailureCase {
  const char* step;
  void (*arrange)(GraphScript&);
  const char* message;
};

void Unregister(const CLSID& id) { ZdComRegisterClass(id, nullptr); }

const FailureCase kFailures[] = {
    {"memory stream", [](GraphScript&) { ZeDod::GetMp3ConvertServices().CreateMemStream = [](const void*, LONGLONG) -> D_CMemStream* { return nullptr; }; },
     "MP3変換用 D_CMemStream の作成に失敗しました"},
    {"memory source", [](GraphScript&) { ZeDod::GetMp3ConvertServices().CreateMemReader = [](D_CMemStream*, const AM_MEDIA_TYPE*) -> D_CMemReader* { return nullptr; }; },
     "MP3変換用 D_CMemReader の作成に失敗しました"},
    {"null renderer", [](GraphScript&) { Unregister(CLSID_NullRenderer); }, "MP3変換用 NullRender の作成に失敗しました"},
    {"graph", [](GraphScript&) { Unregister(CLSID_FilterGraph); }, "MP3変換用 IGraphBuilder の作成に失敗しました"},
    {"grabber", [](GraphScript&) { ZeDod::GetMp3ConvertServices().CreateSampleGrabber = [](D_IUnknown*, HRESULT* r) -> ZeDod::D_CSampleGrabber* { *r = E_OUTOFMEMORY; return nullptr; }; },
     "MP3変換用 D_CSampleGrabber の作成に失敗しました"},
    {"accepted type", [](GraphScript&) { refuseType = true; }, "サンプルグラバフィルタのメディアタイプの設定に失敗しました"},
    {"grabber into the graph", [](GraphScript& s) { s.failAddGrabber = true; }, "サンプルグラバフィルタのグラフへの追加に失敗しました"},
    {"source into the graph", [](GraphScript& s) { s.failAddSource = true; }, "メモリファイルフィルタのグラフへの追加に失敗しました"},
    {"render", [](GraphScript& s) { s.failRender = true; }, "グラフの構築に失敗しました"},
    {"null renderer into the graph", [](GraphScript& s) { s.failAddNullRenderer = true; }, "ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
    {"renderer swap", [](GraphScript& s) { s.failConnect = true; }, "既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
    {"stream format", [](GraphScript& s) { s.formatType = FORMAT_VideoInfo; }, "サポート外のストリームフォーマットです。"},
    {"audio format", [](GraphScript& s) { s.formatTag = 3; }, "サポート外のオーディオフォーマットです。"},
    {"callback", [](GraphScript&) { refuseCallback = true; }, "コールバック関数を設定できません"},
    {"PCM block", [](GraphScript&) { allocationsLeft = 0; }, "PCMデータを格納するメモリ領域の確保に失敗しました"},
    {"media filter", [](GraphScript& s) { s.failMediaFilter = true; }, "IMediaFilter の取得に失敗しました"},
    {"media control", [](GraphScript& s) { s.failControl = true; }, "IMediaControl の取得に失敗しました"},
    {"media event", [](GraphScript& s) { s.failEvent = true; }, "IMediaEvent の取得に失敗しました"},
    {"error abort", [](GraphScript& s) { s.abort = true; }, "MP3変換の途中でエラーが発生しました"},
    {"program end", [](GraphScript&) { programEnding = true; }, "MP3変換の途中でソフトが終了しました"},
    {"growth", [](GraphScript&) { allocationsLeft = 1; }, "PCMデータを格納するメモリ領域の再確保に失敗しました"},
};

TEST_F(Mp3Conversion, EachFailingStepLogsItsOwnMessageAndLeavesNothingBehind) {
  for (const FailureCase& f : kFailures) {
    TearDown();
    SetUp();
    f.arrange(script_);
    ZeDod::SoundConverter c{};
    EXPECT_EQ(Convert(&c), -1) << f.step;
    EXPECT_NE(log_.find(f.message), std::string::npos) << f.step << "\n" << log_;
    // One message, the step's own.
    int messages = 0;
    for (const FailureCase& other : kFailures)
      if (std::string(other.message) != f.message && log_.find(other.message) != std::string::npos) ++messages;
    EXPECT_EQ(messages, 0) << f.step << "\n" << log_;
    EXPECT_EQ(c.MemoryPcm.Block, nullptr) << f.step;
    EXPECT_NE(c.Kind, ZeDod::SOUNDCONV_MEMORY_PCM) << f.step;
    EXPECT_EQ(liveObjects, 0) << f.step;
  }
}

}  // namespace
}  // namespace zd_mp3_test
