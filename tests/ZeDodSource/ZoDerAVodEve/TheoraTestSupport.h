// Helpers of the Theora decoder tests: the fixture files, memory streams over them, libtheora's
// own decode loop as the reference, and plane graphs recorded instead of made.
#pragma once

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZoDerAVodEve/TheoraDecoderRecord.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace zd_theora_test {

using Bytes = std::vector<std::uint8_t>;

// The folder holding fixtures/ (the window tests live one folder below it).
#ifndef ZD_THEORA_FIXTURES
#define ZD_THEORA_FIXTURES ZD_TEST_DATA_DIR
#endif

inline Bytes FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(ZD_THEORA_FIXTURES) + "/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A decoder over a memory stream of the bytes, which it keeps alive.
struct OpenedMovie {
  Bytes bytes;
  ZeDod::MemoryStream* stream = nullptr;
  ZeDod::TheoraDecoder* decoder = nullptr;

  explicit OpenedMovie(Bytes data, int cpuConversion = 1) : bytes(std::move(data)) {
    stream = ZeDod::CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    decoder = ZeDod::OpenTheoraDecoder(&ZeDod::GetMemoryStreamFunctions(), stream, cpuConversion, 0);
  }
  ~OpenedMovie() {
    ZeDod::CloseTheoraDecoder(decoder);
    ZeDod::CloseMemoryStream(stream);
  }
  OpenedMovie(const OpenedMovie&) = delete;
  OpenedMovie& operator=(const OpenedMovie&) = delete;
};

// One decoded picture: Y rows and interleaved U, V rows, cropped at the info's picture.
struct PlanePicture {
  int yWidth = 0, yHeight = 0, uvWidth = 0, uvHeight = 0;
  Bytes y, uv;
};

struct ReferenceMovie {
  int fpsNumerator = 0, fpsDenominator = 0;
  int codedWidth = 0, codedHeight = 0, pictureWidth = 0, pictureHeight = 0, offsetX = 0, offsetY = 0;
  std::vector<PlanePicture> frames;
};

// libtheora's own decode loop over the whole file: every video packet in order through
// theora_decode_packetin, each frame read with theora_decode_YUVout.
inline ReferenceMovie DecodeWithLibtheora(const Bytes& file) {
  ReferenceMovie movie;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  theora_info info;
  theora_comment comment;
  theora_info_init(&info);
  theora_comment_init(&comment);
  theora_state state{};
  ogg_stream_state stream{};
  bool found = false, started = false;
  int headers = 0;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!found) {
      if (!ogg_page_bos(&page)) break;
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      ogg_stream_pagein(&stream, &page);
      ogg_packet first;
      if (ogg_stream_packetout(&stream, &first) == 1 && theora_decode_header(&info, &comment, &first) >= 0) {
        found = true;
        headers = 1;
      } else {
        ogg_stream_clear(&stream);
      }
      continue;
    }
    if (ogg_stream_pagein(&stream, &page) != 0) continue;
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      if (headers < 3) {
        theora_decode_header(&info, &comment, &packet);
        if (++headers == 3) {
          theora_decode_init(&state, &info);
          started = true;
        }
        continue;
      }
      theora_decode_packetin(&state, &packet);
      yuv_buffer yuv;
      theora_decode_YUVout(&state, &yuv);
      const int ox = static_cast<int>(info.offset_x), oy = static_cast<int>(info.offset_y);
      const int w = static_cast<int>(info.frame_width), h = static_cast<int>(info.frame_height);
      const int sx = yuv.uv_width < yuv.y_width ? 1 : 0, sy = yuv.uv_height < yuv.y_height ? 1 : 0;
      PlanePicture picture;
      picture.yWidth = w;
      picture.yHeight = h;
      picture.uvWidth = ((ox + w + sx) >> sx) - (ox >> sx);
      picture.uvHeight = ((oy + h + sy) >> sy) - (oy >> sy);
      for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = yuv.y + static_cast<std::ptrdiff_t>(oy + row) * yuv.y_stride + ox;
        picture.y.insert(picture.y.end(), src, src + w);
      }
      for (int row = 0; row < picture.uvHeight; ++row) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>((oy >> sy) + row) * yuv.uv_stride + (ox >> sx);
        for (int x = 0; x < picture.uvWidth; ++x) {
          picture.uv.push_back(yuv.u[at + x]);
          picture.uv.push_back(yuv.v[at + x]);
        }
      }
      movie.frames.push_back(std::move(picture));
    }
  }
  movie.fpsNumerator = static_cast<int>(info.fps_numerator);
  movie.fpsDenominator = static_cast<int>(info.fps_denominator);
  movie.codedWidth = static_cast<int>(info.width);
  movie.codedHeight = static_cast<int>(info.height);
  movie.pictureWidth = static_cast<int>(info.frame_width);
  movie.pictureHeight = static_cast<int>(info.frame_height);
  movie.offsetX = static_cast<int>(info.offset_x);
  movie.offsetY = static_cast<int>(info.offset_y);
  if (started) theora_clear(&state);
  if (found) ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_info_clear(&info);
  ogg_sync_clear(&sync);
  return movie;
}

// Plane graphs recorded instead of made: the planes the decoder hands over, by graph handle.
struct RecordedPlanes {
  static inline int shaderModel = 500;
  static inline int nextHandle = 100;
  static inline std::map<int, PlanePicture> made;  // handle -> size and last transfer
  static inline std::map<int, int> channels;

  static void Install() {
    made.clear();
    channels.clear();
    ZeDod::TheoraGraphServices& s = ZeDod::GetTheoraGraphServices();
    s.GetShaderModelVersion = [] { return shaderModel; };
    s.CreatePlaneGraph = [](int w, int h, int c) {
      const int handle = nextHandle++;
      made[handle].yWidth = w;
      made[handle].yHeight = h;
      channels[handle] = c;
      return handle;
    };
    s.TransferPlane = [](int graph, const ZeDod::BaseImage* plane) {
      Bytes& out = made[graph].y;
      out.clear();
      const int rowBytes = plane->Width * plane->Format.PixelBytes;
      for (int row = 0; row < plane->Height; ++row) {
        out.insert(out.end(), plane->Data + row * plane->Pitch, plane->Data + row * plane->Pitch + rowBytes);
      }
      return 0;
    };
    s.SetHandleDeletedFlagPointer = [](int, int*) { return 0; };
    s.DeleteGraph = [](int handle) {
      made.erase(handle);
      return 0;
    };
  }
};

// The tables filled and the plane graphs recorded, with a shader model of 500.
class TheoraFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::FillYuvTables();
    ZeDod::ResetTheoraGraphServices();
    RecordedPlanes::Install();
    RecordedPlanes::shaderModel = 500;
  }
  void TearDown() override { ZeDod::ResetTheoraGraphServices(); }
};

// Waits (yielding) until the decode thread reports the state; false when it never does.
inline bool WaitForThreadState(ZeDod::TheoraDecoder* d, int state) {
  for (int i = 0; i < 2000000; ++i) {
    ZeDod::AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
    const bool reached = d->ThreadState == state;
    ZeDod::ReleaseSectionLock(&d->Lock);
    if (reached) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace zd_theora_test
