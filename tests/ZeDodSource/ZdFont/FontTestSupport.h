// A started font module over the real font stand-in, with the graphics front end's slots
// answering as a front end without graphs unless a test fills them; and font data images
// made in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"

namespace ZeDod {

// SetUp leaves the module unstarted so that a test can set defaults or fill graphics hooks first.
// The state is reset both before and after each test because the module, the hooks and the API
// table are shared by all of them.
class FontModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    EnsureWinApiTable();
    // The copy is taken after EnsureWinApiTable, so TearDown restores a filled table and not an
    // empty one.
    savedTable_ = WinApiTable;
    ResetFontGraphics();
    FontModule = FontModuleState{};
  }
  void TearDown() override {
    // A running module has to be ended while its state is still there, before the assignment below
    // overwrites it. Tests that end it themselves are skipped, since a second end returns -1.
    if (IsFontModuleStarted()) EndFontModule();
    WinApiTable = savedTable_;
    ResetFontGraphics();
    FontModule = FontModuleState{};
  }
  WinApiTableRecord savedTable_;
};

// The pitch is the number of bytes from one row to the next, so pixels should hold pitch x height
// bytes.
struct TestGlyph {
  std::uint32_t code;
  int width, height, pitch, drawX, drawY, advance;
  std::vector<std::uint8_t> pixels;
};

// Values are written low byte first into bytes that must already exist; the vector does not grow.
inline void Put16(std::vector<std::uint8_t>& v, std::size_t at, unsigned value) {
  v[at] = static_cast<std::uint8_t>(value);
  v[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::vector<std::uint8_t>& v, std::size_t at, unsigned value) {
  for (int b = 0; b < 4; ++b) v[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// A "FNTF" image of the given version: 24-byte file header, the header body LZ-packed as
// literals only (with an escape byte that does not occur), then the glyph pixels.
inline std::vector<std::uint8_t> MakeFontImage(int version, const std::vector<TestGlyph>& glyphs, int pixelKind = 0,
                                               int size = 16, int height = 18, int maxWidth = 16) {
  const std::size_t metricsEnd = version == 0 ? 300 : 344;
  // The glyph list starts at 368 in version 0 and at 412 in version 1, with 32 bytes for each
  // glyph. One glyph in version 1 therefore ends the header at 444.
  const std::size_t bodyEnd = (version == 0 ? 412 - 44 : 412) + glyphs.size() * 32;
  // The first 24 bytes stand for the file header and are dropped before packing, so the offsets
  // below count from the start of the image. The zero fill also ends the face name.
  std::vector<std::uint8_t> header(bodyEnd, 0);
  const char16_t face[] = u"Test Face";
  for (int i = 0; face[i] != 0; ++i) Put16(header, 24 + i * 2, face[i]);
  Put16(header, 280, 6);
  Put16(header, 282, static_cast<unsigned>(size));
  Put16(header, 284, static_cast<unsigned>(height));
  Put16(header, 290, static_cast<unsigned>(maxWidth));
  Put16(header, 292, 1);
  Put16(header, 294, 0xFFFF);
  Put16(header, 296, 14);
  if (version == 1) header[344] = static_cast<std::uint8_t>(pixelKind);
  (void)metricsEnd;
  std::vector<std::uint8_t> pixels;
  std::size_t entry = version == 0 ? 412 - 44 : 412;
  unsigned high = 0;
  for (const TestGlyph& g : glyphs) {
    Put32(header, entry, g.code);
    Put16(header, entry + 6, static_cast<unsigned>(g.drawX));
    Put16(header, entry + 8, static_cast<unsigned>(g.drawY));
    Put16(header, entry + 10, static_cast<unsigned>(g.advance));
    Put16(header, entry + 12, static_cast<unsigned>(g.width));
    Put16(header, entry + 14, static_cast<unsigned>(g.height));
    // The pixel offset is relative to the start of the pixel block, so it must be stored before
    // this glyph's pixels are appended.
    Put32(header, entry + 16, static_cast<unsigned>(pixels.size()));
    Put32(header, entry + 20, static_cast<unsigned>(g.pitch));
    pixels.insert(pixels.end(), g.pixels.begin(), g.pixels.end());
    if (g.code >= 0x10000) ++high;
    entry += 32;
  }
  std::vector<std::uint8_t> body(header.begin() + 24, header.end());
  // The search finds a byte value that the body lacks, so every body byte can stand as a literal.
  // It relies on at least one of the 256 values being absent.
  int escape = 0;
  while (std::find(body.begin(), body.end(), static_cast<std::uint8_t>(escape)) != body.end()) ++escape;
  std::vector<std::uint8_t> image(24 + 9, 0);
  std::memcpy(image.data(), "FNTF", 4);
  Put16(image, 4, static_cast<unsigned>(version));
  Put32(image, 12, 0);
  Put32(image, 16, static_cast<unsigned>(glyphs.size()));
  Put32(image, 20, high);
  Put32(image, 24, static_cast<unsigned>(body.size()));
  // The packed size counts its own 9-byte prefix: two 32-bit sizes and the escape byte.
  Put32(image, 28, static_cast<unsigned>(body.size() + 9));
  image[32] = static_cast<std::uint8_t>(escape);
  image.insert(image.end(), body.begin(), body.end());
  // This offset marks where the pixels begin, so it is taken after the body is added and before
  // the pixels are.
  Put32(image, 8, static_cast<unsigned>(image.size()));
  image.insert(image.end(), pixels.begin(), pixels.end());
  return image;
}

}  // namespace ZeDod
