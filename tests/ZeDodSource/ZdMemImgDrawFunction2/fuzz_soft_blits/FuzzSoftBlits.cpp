// Any bytes become one stretched and one rotated blit (format, blend kind and parameter,
// brightness, blend image, colour key, sizes, rectangle, centre, angle, scales, draw area),
// sizes and values outside the callers' limits included; each blit must leave the
// destination exactly as the naive model does, and touch nothing outside its images.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>

#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitReference.h"

using namespace ZeDod;

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint32_t Next() { return at < size ? data[at++] : 0; }
  std::uint32_t Word() { return Next() | Next() << 8 | Next() << 16 | Next() << 24; }
};

// Mostly values a caller passes; now and then one far outside the callers' limits.
float PickFloat(Bytes& in) {
  switch (in.Next() % 32) {
    case 0: return 0.0f;
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return std::numeric_limits<float>::quiet_NaN();
    case 3: return static_cast<float>(static_cast<std::int32_t>(in.Word())) / 1024.0f;  // wide range
    default: return static_cast<float>(static_cast<int>(in.Next()) - 128) / 37.0f;
  }
}

int PickCoordinate(Bytes& in) {
  switch (in.Next() % 16) {
    case 0: return static_cast<std::int32_t>(in.Word());  // anything at all
    case 1: return static_cast<int>(in.Next()) * 256;     // up to 65280
    default: return static_cast<int>(in.Next() % 48) - 8;
  }
}

void Fill(MEMIMG& image, Bytes& in) {
  const int bytes = GetMemImgPixelBytes(&image);
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width * bytes; ++x) {
      image.Pixels[static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x] = static_cast<std::uint8_t>(in.Next());
    }
  }
  if (image.Base->PaletteFlag == 1) {
    auto* palette = static_cast<std::uint8_t*>(image.Base->Palette);
    for (int i = 0; i < 1024; ++i) palette[i] = static_cast<std::uint8_t>(in.Next() ^ i);
  }
}

bool SameImage(const MEMIMG& a, const MEMIMG& b) {
  const int bytes = GetMemImgPixelBytes(&a);
  for (int y = 0; y < a.Height; ++y) {
    if (std::memcmp(a.Pixels + static_cast<std::ptrdiff_t>(y) * a.Base->Pitch,
                    b.Pixels + static_cast<std::ptrdiff_t>(y) * b.Base->Pitch,
                    static_cast<std::size_t>(a.Width) * bytes) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool tables = (InitializeMemImgTables(), true);
  (void)tables;
  Bytes in{data, size};
  const int colorType = static_cast<int>(in.Next() % 2);
  const int layout = static_cast<int>(in.Next() % 3);
  const int kinds[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
  const int kind = kinds[in.Next() % 10];
  const int param = static_cast<int>(in.Next()) - (in.Next() % 4 == 0 ? 300 : 0) + (in.Next() % 4 == 0 ? 300 : 0);
  const bool whiteBright = in.Next() % 2 != 0;
  const std::uint32_t brightWord = in.Word();
  const std::uint32_t bright = whiteBright ? 0xFFFFFFu : brightWord;
  const bool withBlend = in.Next() % 2 != 0;
  const int transparent = static_cast<int>(in.Next() % 2);
  // Mostly small sources; now and then one wider than the 16.16 walk allows.
  const std::uint32_t sizeByte = in.Next();
  const int width = sizeByte == 255 ? 65536 : 1 + static_cast<int>(sizeByte % 9);
  const int height = sizeByte == 255 ? 1 : 1 + static_cast<int>(in.Next() % 9);

  // The geometry first, so that short inputs still draw; the pixels take what is left.
  // The draw area may reach beyond the destination: the blits hold to the destination's size.
  const int area[4] = {static_cast<int>(in.Next() % 12) - 4, static_cast<int>(in.Next() % 10) - 4,
                       8 + static_cast<int>(in.Next() % 20), 6 + static_cast<int>(in.Next() % 16)};
  int rect[4];
  for (int& v : rect) v = PickCoordinate(in);
  const int cx = PickCoordinate(in), cy = PickCoordinate(in);
  const float angle = PickFloat(in), sx = PickFloat(in), sy = in.Next() % 3 == 0 ? sx : PickFloat(in);
  MEMIMG source{}, blend{}, destination{}, model{};
  SetupMemImg(&source, width, height, 0, colorType, layout == 2, layout == 1);
  source.Base->ColorKeyInUse = static_cast<int>(in.Next() % 2);
  Fill(source, in);
  source.Base->ColorKey = layout == 2 ? in.Next() % 300 : in.Word() & (colorType == 1 ? 0xFFFFFFFFu : 0xFFFFu);
  SetupMemImg(&blend, width + static_cast<int>(in.Next() % 3), height + static_cast<int>(in.Next() % 3), 0,
              MemImgColorSingle8, 0, 0);
  Fill(blend, in);
  for (int i = 0; i < 256; ++i) MemImgBorderTable[i] = static_cast<std::uint8_t>(in.Next());
  SetupMemImg(&destination, 20, 16, 0, colorType, 0, 0);
  SetupMemImg(&model, 20, 16, 0, colorType, 0, 0);
  Fill(destination, in);
  for (int y = 0; y < 16; ++y) {
    std::memcpy(model.Pixels + y * model.Base->Pitch, destination.Pixels + y * destination.Base->Pitch,
                static_cast<std::size_t>(model.Base->Pitch));
  }
  SetMemImgDrawArea(area);
  SetMemImgBlendMode(kind, param);
  SetMemImgDrawBright(bright);
  const MEMIMG* blendImage = withBlend ? &blend : nullptr;
  const softblit_ref::Images images{&model, &source, blendImage};

  // The same-size request in normal order belongs to the point blit; the model has no copy of it.
  const bool pointBlit = std::int64_t{rect[2]} - rect[0] == width && std::int64_t{rect[3]} - rect[1] == height;
  if (!pointBlit) {
    const RECT r{rect[0], rect[1], rect[2], rect[3]};
    MemImg_BlitStretched(&destination, &source, &r, transparent, blendImage);
    softblit_ref::Stretched(images, rect, transparent != 0);
    if (!SameImage(destination, model)) std::abort();
  }
  if (width <= 16383) {
    MemImg_BlitRotated(&destination, &source, cx, cy, angle, sx, sy, 1, 0, 0, blendImage);
    // Past the fixed point's reach the blit walks in double precision, which the model does
    // not follow: there it must stay inside its images (the sanitizers watch), and the model
    // takes its result for the next comparison.
    if (softblit_ref::Rotated(images, cx, cy, angle, sx, sy)) {
      if (!SameImage(destination, model)) std::abort();
    } else {
      for (int y = 0; y < 16; ++y) {
        std::memcpy(model.Pixels + y * model.Base->Pitch, destination.Pixels + y * destination.Base->Pitch,
                    static_cast<std::size_t>(model.Base->Pitch));
      }
    }
  }
  ReleaseMemImg(&source);
  ReleaseMemImg(&blend);
  ReleaseMemImg(&destination);
  ReleaseMemImg(&model);
  return 0;
}
