// The DirectShow half of the platform player, on a scripted filter graph registered for the
// test (the platform serves none): the calls each movie operation makes, the end and the loop
// at the stop position, the frame time without a duration, and a new frame of the renderer
// reaching the frame callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ComClasses.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "ZeDodSource/Windows/ZdMovieWin/DShowGraph.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

// What the graph is to answer, and what it was asked.
struct Script {
  LONGLONG stop = 30000000;  // 3 s
  LONGLONG frames = 30;
  LONGLONG duration = 30000000;
  LONGLONG position = 0;
  OAFilterState state = State_Stopped;
  std::vector<std::string> calls;
  ZeDod::D_CMovieRender* renderer = nullptr;
};
Script* script = nullptr;

class ScriptedGraph final : public D_IGraphBuilder, public D_IMediaControl, public D_IMediaSeeking, public D_IBasicAudio {
 public:
  // One object answers every interface; its count is shared.
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (ZdGuidEqual(id, IID_IGraphBuilder)) *object = static_cast<D_IGraphBuilder*>(this);
    else if (ZdGuidEqual(id, IID_IMediaControl)) *object = static_cast<D_IMediaControl*>(this);
    else if (ZdGuidEqual(id, IID_IMediaSeeking)) *object = static_cast<D_IMediaSeeking*>(this);
    else if (ZdGuidEqual(id, IID_IBasicAudio)) *object = static_cast<D_IBasicAudio*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      if (filter_ != nullptr) filter_->Release();
      delete this;
    }
    return left;
  }
  // D_IFilterGraph
  HRESULT AddFilter(D_IBaseFilter* filter, LPCWSTR name) override {
    if (std::u16string(name) != u"MovieRenderer") return E_INVALIDARG;
    filter->AddRef();
    filter_ = filter;
    script->renderer = static_cast<ZeDod::D_CMovieRender*>(filter);
    return S_OK;
  }
  HRESULT RemoveFilter(D_IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(D_IUnknown**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, D_IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(D_IPin*, D_IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(D_IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(D_IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  // The "decoder" connects to the renderer with 64 x 48 RGB32 frames.
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override {
    script->calls.push_back("RenderFile");
    D_CMediaType type(MEDIATYPE_Video);
    type.subtype = MEDIASUBTYPE_RGB32;
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = 64;
    header.bmiHeader.biHeight = -48;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biPlanes = 1;
    type.SetFormat(&header, sizeof header);
    return script->renderer->SetMediaType(&type);
  }
  // D_IMediaControl
  HRESULT Run() override {
    script->calls.push_back("Run");
    script->state = State_Running;
    return S_OK;
  }
  HRESULT Pause() override {
    script->calls.push_back("Pause");
    script->state = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    script->state = State_Stopped;
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    *state = script->state;
    return S_OK;
  }
  // D_IMediaSeeking
  HRESULT SetTimeFormat(const GUID* format) override {
    frameFormat_ = ZdGuidEqual(*format, TIME_FORMAT_FRAME);
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    *duration = frameFormat_ ? script->frames : script->duration;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    *stop = frameFormat_ ? script->frames : script->stop;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    *current = script->position;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
    script->calls.push_back("SetPositions " + std::to_string(*current) + " " + std::to_string(currentFlags) + " " +
                            (stop == nullptr ? "-" : std::to_string(*stop)) + " " + std::to_string(stopFlags));
    script->position = *current;
    return S_OK;
  }
  HRESULT SetRate(double rate) override {
    script->calls.push_back("SetRate " + std::to_string(rate));
    return S_OK;
  }
  // D_IBasicAudio
  HRESULT put_Volume(LONG volume) override {
    script->calls.push_back("put_Volume " + std::to_string(volume));
    return S_OK;
  }
  HRESULT get_Volume(LONG*) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 1;
  bool frameFormat_ = false;
  D_IBaseFilter* filter_ = nullptr;
};

HRESULT CreateScriptedGraph(REFIID id, void** object) {
  auto* graph = new ScriptedGraph();
  const HRESULT result = graph->QueryInterface(id, object);
  graph->Release();
  return result;
}

int callbacks = 0;

class DirectShowPlayer : public zd_movie_test::MovieLayer {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZeDod::GetStrmFilterServices().GetShaderModelVersion = [] { return 0; };
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
    ZdComRegisterClass(CLSID_FilterGraph, CreateScriptedGraph);
    script = &script_;
    callbacks = 0;
  }
  void TearDown() override {
    MovieLayer::TearDown();
    ZdComRegisterClass(CLSID_FilterGraph, nullptr);
    ZeDod::ResetStrmFilterServices();
    script = nullptr;
  }
  // The cut file: Media Foundation refuses it, so the graph plays it.
  ZeDod::HandleValue OpenOnGraph() {
    const std::string path = zd_mf_test::MovieFixturePath("cut.mp4");
    const std::u16string wide(path.begin(), path.end());
    return ZeDod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  }
  Script script_;
};

TEST_F(DirectShowPlayer, DrivesTheGraphForEachMovieOperation) {
  const ZeDod::HandleValue h = OpenOnGraph();
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  EXPECT_EQ(movie->Width, 64);
  EXPECT_EQ(movie->Height, 48);
  EXPECT_EQ(ZeDod::GetMovieTotalFrames(h), 30);
  EXPECT_EQ(ZeDod::GetMovieFrameTimeUs(h), 100000);  // 3 s over 30 frames
  script_.calls.clear();

  EXPECT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  EXPECT_EQ(ZeDod::SeekMovieMs(h, 1500), 0);
  EXPECT_EQ(ZeDod::SetMoviePlaySpeed(h, 2.0), 0);
  EXPECT_EQ(ZeDod::SetMovieVolume(h, 6000), 0);
  EXPECT_EQ(movie->Volume, 6000);
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), 1500);
  EXPECT_EQ(ZeDod::PauseMovieHandle(h, 0), 0);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"Run", "SetPositions 15000000 1 - 0", "SetRate 2.000000",
                                                     "put_Volume -4000", "Pause"}));

  // At the stop position without the loop bit the movie pauses and ends.
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  script_.calls.clear();
  script_.position = script_.stop;
  ZeDod::UpdateMovieFrame(h);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"Pause"}));
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 0);
  EXPECT_EQ(movie->Stopped, 1);

  // With it the graph goes back to 0 and runs on.
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 2, 0), 0);
  script_.calls.clear();
  ZeDod::UpdateMovieFrame(h);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"SetPositions 0 1 - 0", "Run"}));
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

TEST_F(DirectShowPlayer, HandsTheRenderersNewFrameToTheCallbackOnlyWhenOneCame) {
  const ZeDod::HandleValue h = OpenOnGraph();
  ASSERT_GE(h, 0) << log_;
  ZeDod::SetMovieFrameCallbackTo(h, [](ZeDod::MovieRecord*, int) { ++callbacks; }, 0);
  ZeDod::UpdateMovieFrame(h);
  EXPECT_EQ(callbacks, 0);
  ASSERT_NE(script_.renderer, nullptr);
  ASSERT_NE(script_.renderer->FrameBuffer, nullptr);
  script_.renderer->FrameBuffer[0] = 0x7F;
  script_.renderer->NewFrame = 1;
  ZeDod::UpdateMovieFrame(h);
  EXPECT_EQ(callbacks, 1);
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  EXPECT_EQ(movie->FrameImage, &movie->PlatformFrame);
  EXPECT_EQ(movie->PlatformFrame.Data, script_.renderer->FrameBuffer);
  EXPECT_EQ(movie->PlatformFrame.Format.PixelBytes, 4);
  EXPECT_EQ(script_.renderer->NewFrame, 0);
  ZeDod::UpdateMovieFrame(h);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

TEST_F(DirectShowPlayer, TakesSixtyFramesASecondWithoutADurationAndRefusesADurationWithoutFrames) {
  script_.duration = 0;
  script_.frames = 0;
  ZeDod::HandleValue h = OpenOnGraph();
  ASSERT_GE(h, 0) << log_;
  EXPECT_EQ(ZeDod::GetMovieFrameTimeUs(h), 16666);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
  script_.duration = 30000000;
  h = OpenOnGraph();
  EXPECT_EQ(h, -1);
  EXPECT_NE(log_.find("Movie File Open Error : "), std::string::npos) << log_;
}

}  // namespace
