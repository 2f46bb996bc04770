// The movie renderer's type check, the frame sizes it derives from a type, and what RGB and
// odd-sized YUV samples leave in its frame buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRenderSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_strm_test;

using MovieRenderTypes = MovieRenderFixture;

// Accepted types leave a code from 0 to 10 in FormatCode. Refusals differ by cause: a wrong format
// type gives E_INVALIDARG, a wrong major type or subtype E_FAIL, and a null type E_POINTER.
TEST_F(MovieRenderTypes, TheTypeCheckNamesEveryCodeAndRefusesWithItsOwnResult) {
  struct Case {
    const char* name;
    GUID major, subtype, format;
    HRESULT result;
    // -1 marks a refused type, for which FormatCode is not checked.
    int code;
  };
  const Case cases[] = {
      {"RGB24", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, S_OK, 0},
      {"RGB32", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, S_OK, 1},
      {"YV12", MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, S_OK, 2},
      {"NV12", MEDIATYPE_Video, MEDIASUBTYPE_NV12, FORMAT_VideoInfo, S_OK, 3},
      {"YUY2", MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, S_OK, 4},
      {"UYVY", MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_VideoInfo, S_OK, 5},
      {"YVYU", MEDIATYPE_Video, MEDIASUBTYPE_YVYU, FORMAT_VideoInfo, S_OK, 6},
      {"NV11", MEDIATYPE_Video, MEDIASUBTYPE_NV11, FORMAT_VideoInfo, S_OK, 7},
      {"RGB565", MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, S_OK, 8},
      {"RGB555", MEDIATYPE_Video, MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, S_OK, 9},
      {"RGB8", MEDIATYPE_Video, MEDIASUBTYPE_RGB8, FORMAT_VideoInfo, S_OK, 10},
      {"wave format", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx, E_INVALIDARG, -1},
      {"audio", MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, E_FAIL, -1},
      {"4-bit palette", MEDIATYPE_Video, MEDIASUBTYPE_RGB4, FORMAT_VideoInfo, E_FAIL, -1},
      {"PCM", MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, E_FAIL, -1},
  };
  RenderChain chain;
  EXPECT_EQ(chain.render->CheckMediaType(nullptr), E_POINTER);
  for (const Case& c : cases) {
    // Each case starts from a valid 8 x 8 video type and then has its major and format types
    // overwritten, so a refused case differs from an accepted one in a single field.
    D_CMediaType type = VideoType(c.subtype, 8, 8);
    type.majortype = c.major;
    type.formattype = c.format;
    // Resetting the code keeps a value left by the previous case from passing as this one's.
    chain.render->FormatCode = -1;
    EXPECT_EQ(chain.render->CheckMediaType(&type), c.result) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(chain.render->FormatCode, c.code) << c.name;
    }
  }
  // A VIDEOINFO type whose format block is too short for the header is refused, not read.
  D_CMediaType shortFormat = VideoType(MEDIASUBTYPE_RGB24, 8, 8);
  // One byte less than the header is the largest block that still has to be refused.
  shortFormat.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  EXPECT_EQ(chain.render->CheckMediaType(&shortFormat), E_INVALIDARG);
  shortFormat.cbFormat = sizeof(VIDEOINFO);  // the block's own size, for its release
}

// RGB rows are padded to 4 bytes: 5 pixels of RGB24 are 15 bytes, so the pitch is 16. For YUV
// input the frame buffer is 32-bit, so a width of 5 gives 20. Chroma sizes round down: YV12 at 5 x
// 3 has 2 x 1 chroma samples, and the UV pitch is twice the UV width because U and V are stored as
// pairs.
TEST_F(MovieRenderTypes, SetTypesGiveThePitchesAndPlaneSizesOfTheirCodes) {
  struct Case {
    const char* name;
    GUID subtype;
    int width, height;
    // The plane fields are 0 for RGB rows, and yWidth is what tells the two kinds apart below.
    // NV11 has a quarter of the width in chroma, so 10 gives 2, at full height.
    int pitch, yWidth, yHeight, yPitch, uvWidth, uvHeight, uvPitch;
  };
  const Case cases[] = {
      {"RGB24", MEDIASUBTYPE_RGB24, 5, 2, 16, 0, 0, 0, 0, 0, 0},
      {"RGB32", MEDIASUBTYPE_RGB32, 5, 2, 20, 0, 0, 0, 0, 0, 0},
      {"RGB565", MEDIASUBTYPE_RGB565, 3, 2, 8, 0, 0, 0, 0, 0, 0},
      {"RGB555", MEDIASUBTYPE_RGB555, 3, 2, 8, 0, 0, 0, 0, 0, 0},
      {"RGB8", MEDIASUBTYPE_RGB8, 5, 2, 8, 0, 0, 0, 0, 0, 0},
      {"YV12", MEDIASUBTYPE_YV12, 5, 3, 20, 5, 3, 5, 2, 1, 4},
      {"NV12", MEDIASUBTYPE_NV12, 6, 4, 24, 6, 4, 6, 3, 2, 6},
      {"YUY2", MEDIASUBTYPE_YUY2, 5, 3, 20, 5, 3, 5, 2, 3, 4},
      {"UYVY", MEDIASUBTYPE_UYVY, 6, 2, 24, 6, 2, 6, 3, 2, 6},
      {"YVYU", MEDIASUBTYPE_YVYU, 4, 2, 16, 4, 2, 4, 2, 2, 4},
      {"NV11", MEDIASUBTYPE_NV11, 10, 2, 40, 10, 2, 10, 2, 2, 4},
  };
  // One model lies below the limit of 200 and one above it, so each type is connected both without
  // and with shader support. The pitches and plane sizes must be the same in both runs.
  for (const int model : {0, 500}) {
    FakeShaderModel::Install(model);
    for (const Case& c : cases) {
      RenderChain chain;
      D_CMovieRender* r = chain.render;
      ASSERT_EQ(chain.Connect(VideoType(c.subtype, c.width, c.height), 4096), S_OK) << c.name;
      EXPECT_EQ(r->MediaTypeSet, 1) << c.name;
      EXPECT_EQ(r->Width, c.width) << c.name;
      EXPECT_EQ(r->Height, c.height) << c.name;
      EXPECT_EQ(r->Pitch, c.pitch) << c.name;
      const bool yuv = c.yWidth != 0;
      EXPECT_EQ(r->YuvInput, yuv ? 1 : 0) << c.name;
      // All heights in the table are positive. That means bottom-up rows for RGB, while YUV is
      // taken as top-down regardless.
      EXPECT_EQ(r->BottomUp, yuv ? 0 : 1) << c.name;
      EXPECT_NE(r->FrameBuffer, nullptr) << c.name;
      // RGB types get no plane buffer under either model, and the fields checked after this point
      // are only given for YUV.
      if (!yuv) {
        EXPECT_EQ(r->PlaneBuffer, nullptr) << c.name;
        continue;
      }
      EXPECT_EQ(r->NoShader, model < 200 ? 1 : 0) << c.name;
      EXPECT_EQ(r->YWidth, c.yWidth) << c.name;
      EXPECT_EQ(r->YHeight, c.yHeight) << c.name;
      EXPECT_EQ(r->YPitch, c.yPitch) << c.name;
      EXPECT_EQ(r->UvWidth, c.uvWidth) << c.name;
      EXPECT_EQ(r->UvHeight, c.uvHeight) << c.name;
      EXPECT_EQ(r->UvPitch, c.uvPitch) << c.name;
      if (model < 200) {
        EXPECT_EQ(r->PlaneBuffer, nullptr) << c.name;
      } else {
        ASSERT_NE(r->PlaneBuffer, nullptr) << c.name;
        // Both planes share one allocation, with UV right after the Y rows. For YV12 at 5 x 3 that
        // is an offset of 5 * 3 = 15 bytes.
        EXPECT_EQ(r->UvPlane, r->PlaneBuffer + c.yPitch * c.yHeight) << c.name;
      }
    }
  }
}

using MovieRenderRgb = MovieRenderFixture;

TEST_F(MovieRenderRgb, ABottomUpFrameLandsUprightAndATopDownOneAsOneBlock) {
  // 3 x 2 RGB24: rows of 9 bytes padded to 12.
  Bytes sample(24);
  // The bytes run from 1 to 24, all different, so a swapped row or a lost padding byte shows up.
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i + 1);
  {
    RenderChain chain;
    ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_RGB24, 3, 2, 24), 24), S_OK);
    EXPECT_EQ(chain.render->BottomUp, 1);
    ASSERT_EQ(chain.Push(sample), S_OK);
    const Bytes frame = FrameBytesOf(chain.render);
    ASSERT_EQ(frame.size(), 24u);
    // The sample's last row (the picture's top) comes first.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 12), Bytes(sample.begin() + 12, sample.end()));
    // Rows are moved whole, padding included: the 12 bytes of the sample's first row end up last.
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.end()), Bytes(sample.begin(), sample.begin() + 12));
    EXPECT_EQ(chain.render->NewFrame, 1);
    // Taking and dropping references to any interface leaves the frame where it is.
    const std::uint8_t* buffer = chain.render->FrameBuffer;
    // Each query adds a reference and the release takes it back. If a release through one of these
    // interfaces were miscounted, the filter could be torn down early and its buffer lost or
    // replaced.
    for (const IID& iid : {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist, IID_D_IUnknown}) {
      D_IUnknown* unknown = nullptr;
      ASSERT_EQ(chain.render->QueryInterface(iid, reinterpret_cast<void**>(&unknown)), S_OK);
      unknown->Release();
    }
    D_IMemInputPin* input = nullptr;
    ASSERT_EQ(chain.render->GetPin(0)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    input->Release();
    EXPECT_EQ(chain.render->FrameBuffer, buffer);
    EXPECT_EQ(FrameBytesOf(chain.render), frame);
  }
  {
    RenderChain chain;
    // A negative height marks a top-down picture, so the rows are already in order and the frame
    // equals the sample byte for byte.
    ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_RGB24, 3, -2, 24), 24), S_OK);
    EXPECT_EQ(chain.render->BottomUp, 0);
    ASSERT_EQ(chain.Push(sample), S_OK);
    EXPECT_EQ(FrameBytesOf(chain.render), sample);
  }
}

// The renderer's registration, statistics and quality interfaces: each is found from the
// filter and leads back to the same object; five frames stamped 40 ms apart but one (a frame
// 20 ms late, the next 20 ms early) give the counts, the rate and the jitter worked out by
// hand; a quality message goes to the sink set, and to nothing once the sink is cleared.
struct RecordingSink : D_IQualityControl {
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The sink lives on the test's stack, so the counts are fixed and a release never frees it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Notify(D_IBaseFilter* self, Quality quality) override {
    from = self;
    got.push_back(quality);
    // S_FALSE differs from the S_OK the renderer gives without a sink, which shows that the sink's
    // own answer was passed on.
    return S_FALSE;
  }
  HRESULT SetSink(D_IQualityControl*) override { return E_NOTIMPL; }
  D_IBaseFilter* from = nullptr;
  std::vector<Quality> got;
};

TEST_F(MovieRenderRgb, TheRendererAnswersForRegistrationStatisticsAndQuality) {
  RenderChain chain;
  ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_RGB32, 2, 2, 32), 16), S_OK);
  // By COM's identity rule, asking any interface of an object for its IUnknown must give this same
  // pointer.
  D_IUnknown* identity = nullptr;
  ASSERT_EQ(chain.render->QueryInterface(IID_D_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  D_IAMovieSetup* setup = nullptr;
  D_IQualProp* stats = nullptr;
  D_IQualityControl* quality = nullptr;
  ASSERT_EQ(chain.render->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
  ASSERT_EQ(chain.render->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&stats)), S_OK);
  ASSERT_EQ(chain.render->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)), S_OK);
  for (D_IUnknown* face : {static_cast<D_IUnknown*>(setup), static_cast<D_IUnknown*>(stats),
                           static_cast<D_IUnknown*>(quality)}) {
    D_IUnknown* back = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_D_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, identity);
    // Dropped at once so that only the four interfaces held by the test remain to be counted at
    // the end.
    back->Release();
  }
  EXPECT_EQ(setup->Register(), S_OK);
  EXPECT_EQ(setup->Unregister(), S_OK);

  int value = -1;
  EXPECT_EQ(stats->get_FramesDrawn(nullptr), E_POINTER);
  // With no samples drawn there is no interval to divide by, and the answer must be 0 with S_OK.
  EXPECT_EQ(stats->get_AvgFrameRate(&value), S_OK);
  EXPECT_EQ(value, 0);  // nothing drawn yet
  // Start times in 100 ns: 0, 40, 100, 120, 160 ms.
  const Bytes frame(16, 0x5A);
  // Milliseconds times 10000 give 100 ns units, and each sample lasts 400000 of them, which is 40
  // ms. The 16 bytes are exactly one 2 x 2 RGB32 frame.
  for (const REFERENCE_TIME ms : {0, 40, 100, 120, 160})
    ASSERT_EQ(chain.source->Pin()->Push(frame, ms * 10000, ms * 10000 + 400000), S_OK);
  // The average rate is given in hundredths of a frame per second, so 25 frames a second read as
  // 2500. The jitter is in whole milliseconds, so 14.1 reads as 14.
  const struct {
    HRESULT (D_IQualProp::*get)(int*);
    int want;
  } answers[] = {
      {&D_IQualProp::get_FramesDrawn, 5},
      {&D_IQualProp::get_FramesDroppedInFilter, 0},
      // Four intervals in 0.16 s: 25 frames a second.
      {&D_IQualProp::get_AvgFrameRate, 2500},
      // Intervals 40, 60, 20, 40 ms: mean 40, deviations 0, 20, -20, 0, so sqrt(800 / 4) = 14.1.
      {&D_IQualProp::get_Jitter, 14},
      {&D_IQualProp::get_AvgSyncOffset, 0},
      {&D_IQualProp::get_DevSyncOffset, 0},
  };
  for (const auto& a : answers) {
    // A getter that returned S_OK without writing a value would leave -1 and fail the comparison.
    value = -1;
    EXPECT_EQ((stats->*a.get)(&value), S_OK);
    EXPECT_EQ(value, a.want);
  }

  RecordingSink sink;
  D_IBaseFilter* self = chain.render;
  const Quality late{Famine, 800, 200000, 1200000};
  EXPECT_EQ(quality->Notify(self, late), S_OK);  // no sink: nobody to tell
  EXPECT_EQ(quality->SetSink(&sink), S_OK);
  EXPECT_EQ(quality->Notify(self, late), S_FALSE);  // the sink's answer
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.from, self);
  EXPECT_EQ(sink.got[0].Type, Famine);
  EXPECT_EQ(sink.got[0].Proportion, 800);
  EXPECT_EQ(sink.got[0].Late, 200000);
  // The sink is declared after the chain and so is destroyed before it. Clearing it here leaves
  // the renderer no pointer to a dead object, and the count of 1 below shows that the second
  // message was not delivered to it.
  EXPECT_EQ(quality->SetSink(nullptr), S_OK);
  EXPECT_EQ(quality->Notify(self, late), S_OK);
  EXPECT_EQ(sink.got.size(), 1u);

  // Every interface's release is the filter's own: the count comes back to where it was.
  const LONG before = chain.render->ReferenceCount();
  setup->Release();
  stats->Release();
  quality->Release();
  identity->Release();
  EXPECT_EQ(chain.render->ReferenceCount(), before - 4);
}

TEST_F(MovieRenderRgb, An8BitTypeCopiesItsPaletteAndItsIndexes) {
  std::vector<RGBQUAD> palette(256);
  for (int i = 0; i < 256; ++i) {
    // Blue, green and red follow different formulas, so a swapped channel or a shifted entry would
    // not compare equal.
    palette[static_cast<std::size_t>(i)] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i ^ 0x5A), 0};
  }
  RenderChain chain;
  // Five one-byte indexes are padded to a pitch of 8, so two rows take 16 bytes. The negative
  // height makes it top-down, so the frame must equal the sample, padding included.
  ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_RGB8, 5, -2, 8, palette), 16), S_OK);
  EXPECT_EQ(std::memcmp(chain.render->Palette, palette.data(), sizeof chain.render->Palette), 0);
  const Bytes sample = {1, 2, 3, 4, 5, 0, 0, 0, 250, 251, 252, 253, 254, 0, 0, 0};
  ASSERT_EQ(chain.Push(sample), S_OK);
  EXPECT_EQ(FrameBytesOf(chain.render), sample);
}

TEST_F(MovieRenderRgb, ASampleShorterThanItsFrameIsSkipped) {
  RenderChain chain;
  // 4 x 4 pixels of 4 bytes need 64 bytes, so the 63 pushed below are one short. The push still
  // answers S_OK: a short sample is dropped without stopping the stream, and neither the frame nor
  // NewFrame changes.
  ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_RGB32, 4, -4, 32), 64), S_OK);
  const Bytes before = FrameBytesOf(chain.render);
  EXPECT_EQ(chain.Push(Bytes(63, 0xAB)), S_OK);
  EXPECT_EQ(chain.render->NewFrame, 0);
  EXPECT_EQ(FrameBytesOf(chain.render), before);
  // The same for a YUV frame: 4 x 4 YV12 is 24 bytes.
  RenderChain yuv;
  // The 24 bytes are 16 of luma and 4 for each chroma plane. Pushing 23 and then 24 pins the
  // limit: one byte short is skipped, and the exact size is drawn.
  ASSERT_EQ(yuv.Connect(VideoType(MEDIASUBTYPE_YV12, 4, 4, 12), 64), S_OK);
  EXPECT_EQ(yuv.Push(Bytes(23, 0x80)), S_OK);
  EXPECT_EQ(yuv.render->NewFrame, 0);
  EXPECT_EQ(yuv.Push(Bytes(24, 0x80)), S_OK);
  EXPECT_EQ(yuv.render->NewFrame, 1);
}

TEST_F(MovieRenderRgb, TheColumnAndRowAnOddYuvFrameLeavesAreBlack) {
  // 5 x 3 YV12 of mid grey: the converters fill 4 x 2 pixels; column 4 and row 2 stay as the
  // conversion image was made.
  RenderChain chain;
  ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_YV12, 5, 3, 12), 64), S_OK);
  // The sample is 15 luma bytes plus two chroma planes of 2 x 1, 19 in all. Chroma sizes round
  // down, so the last column and row have no chroma sample of their own.
  ASSERT_EQ(chain.Push(Bytes(5 * 3 + 2 * 2 * 1, 200)), S_OK);
  const Bytes frame = FrameBytesOf(chain.render);
  ASSERT_EQ(frame.size(), 5u * 4 * 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Rows are 20 bytes apart, 5 pixels of 4 bytes, so pixel (4, 2) starts at byte 56 of 60.
      const std::uint8_t* p = &frame[static_cast<std::size_t>(y * 20 + x * 4)];
      if (x == 4 || y == 2) {
        // The OR is 0 only if all four bytes are, so alpha must be 0 here as well, unlike the 255
        // the converters write to the pixels they fill.
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
      } else {
        EXPECT_EQ(p[3], 255) << x << "," << y;
        EXPECT_GT(p[0], 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
