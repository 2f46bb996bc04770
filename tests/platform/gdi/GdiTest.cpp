// The GDI bitmap stand-in: DIB decoding of every layout into 24-bit rows, and memory
// contexts with DIB sections.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/DibDecode.h"
#include "platform/gdi/Gdi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A BITMAPINFO block: the 40-byte header, then the table or masks.
Bytes Info(int width, int height, int bits, DWORD compression, const Bytes& extra, DWORD sizeImage = 0) {
  // Builds the block in one buffer: header, then extra, then 1024 zero bytes. With a colour count
  // of 0 in the header, an 8-bit DIB has 256 table entries of 4 bytes, so the padding lets a
  // decoder read a full table although Table holds only four entries.
  Bytes b(40, 0);
  BITMAPINFOHEADER h{40, width, height, 1, static_cast<WORD>(bits), compression, sizeImage, 0, 0, 0, 0};
  std::memcpy(b.data(), &h, 40);
  b.insert(b.end(), extra.begin(), extra.end());
  b.resize(b.size() + 1024, 0);
  return b;
}

// Lays out each value with its lowest byte first, the way the masks stand in memory after the
// header: 0xF00 becomes 00 0F 00 00.
Bytes Le32s(std::initializer_list<std::uint32_t> values) {
  Bytes b;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return b;
}

// Entries 0 black, 1 blue, 2 green, 3 red (blue, green, red, reserved).
const Bytes Table = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};

struct Case {
  const char* name;
  Bytes info;
  Bytes bits;
  int width, height;
  Bytes expected;  // top row first, blue green red per pixel, rows packed
};

TEST(DibDecode, EveryLayoutToRgbRows) {
  // Source rows are padded to four bytes. In the 1-bit case the first stored row, 0x40, is the
  // bottom one (black, blue) and 0x80 is the top one (blue, black). In the RLE8 case a run puts
  // blue at the bottom left, the delta 1, 1 moves from column 1 to column 2 and one row up, and
  // the last run puts red there; the stream ends without an end marker.
  const Case cases[] = {
      {"1 bit bottom-up", Info(2, 2, 1, BI_RGB, Table), {0x40, 0, 0, 0, 0x80, 0, 0, 0}, 2, 2,
       {255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0}},
      {"4 bit top-down", Info(3, -1, 4, BI_RGB, Table), {0x12, 0x30, 0, 0}, 3, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"8 bit", Info(1, 1, 8, BI_RGB, Table), {3, 0, 0, 0}, 1, 1, {0, 0, 255}},
      // Narrow channels repeat their high bits below them: 5-bit 31 is 255, 4-bit 0x3 is 0x33.
      {"16 bit 5:5:5", Info(1, 1, 16, BI_RGB, {}), {0x1F, 0x7C, 0, 0}, 1, 1, {255, 0, 255}},
      {"16 bit masks 4:4:4", Info(2, 1, 16, BI_BITFIELDS, Le32s({0xF00, 0xF0, 0xF})), {0x21, 0x03, 0xFF, 0x0F}, 2, 1,
       {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF}},
      // 5:6:5 by hand: red 16 -> 128 | 4 = 132, green 32 -> 128 | 2 = 130, blue 1 -> 8; red 1 -> 8,
      // green 1 -> 4, blue 30 -> 240 | 7 = 247; white -> 255.
      {"16 bit masks 5:6:5", Info(3, 1, 16, BI_BITFIELDS, Le32s({0xF800, 0x7E0, 0x1F})),
       {0x01, 0x84, 0x3E, 0x08, 0xFF, 0xFF, 0, 0}, 3, 1, {8, 130, 132, 247, 4, 8, 255, 255, 255}},
      {"24 bit", Info(1, 1, 24, BI_RGB, {}), {1, 2, 3, 0}, 1, 1, {1, 2, 3}},
      {"32 bit ignores the fourth byte", Info(1, 1, 32, BI_RGB, {}), {1, 2, 3, 99}, 1, 1, {1, 2, 3}},
      {"32 bit masks in the high bytes", Info(1, 1, 32, BI_BITFIELDS, Le32s({0xFF000000, 0xFF0000, 0xFF00})),
       {0, 3, 2, 1}, 1, 1, {3, 2, 1}},
      {"RLE8 with a delta", Info(3, 2, 8, BI_RLE8, Table, 8), {1, 1, 0, 2, 1, 1, 1, 3}, 3, 2,
       {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"RLE4 alternating nibbles", Info(3, 1, 4, BI_RLE4, Table, 4), {3, 0x12, 0, 1}, 3, 1,
       {255, 0, 0, 0, 255, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0xEE fill exposes bytes the decoder leaves unwritten: pixels skipped by an RLE delta
    // must come out as 0, not keep the old contents.
    Bytes out(c.expected.size(), 0xEE);
    ASSERT_TRUE(zd_gdi::DecodeDibToRgb24(reinterpret_cast<const BITMAPINFO*>(c.info.data()), c.bits.data(), c.bits.size(),
                                         out.data(), c.width * 3));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(DibDecode, RefusesWhatItCannotRead) {
  Bytes out(64, 0);
  const Bytes bits(16, 0);
  const Bytes jpeg = Info(1, 1, 24, BI_JPEG, {});
  // A row of two 24-bit pixels takes 6 bytes, padded to 8, so two rows need 16. The call below
  // offers 15 and must be refused even though only padding is short.
  const Bytes shortRows = Info(2, 2, 24, BI_RGB, {});
  const Bytes oddBits = Info(1, 1, 7, BI_RGB, {});
  EXPECT_FALSE(zd_gdi::DecodeDibToRgb24(reinterpret_cast<const BITMAPINFO*>(jpeg.data()), bits.data(), 16, out.data(), 3));
  EXPECT_FALSE(zd_gdi::DecodeDibToRgb24(reinterpret_cast<const BITMAPINFO*>(shortRows.data()), bits.data(), 15, out.data(), 6));
  EXPECT_FALSE(zd_gdi::DecodeDibToRgb24(reinterpret_cast<const BITMAPINFO*>(oddBits.data()), bits.data(), 16, out.data(), 3));
}

TEST(Gdi, MemoryContextsAndSections) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  BITMAPINFO target{};
  // The negative height makes the section top-down, so row 1 starts one stride after bits.
  // GetObjectW still reports the height as 2, and the stride is 3 * 3 = 9 bytes rounded up to 12.
  target.bmiHeader = {40, 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(bits, nullptr);
  BITMAP bitmap{};
  EXPECT_EQ(GetObjectW(section, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
  EXPECT_EQ(bitmap.bmWidthBytes, 12);
  EXPECT_EQ(bitmap.bmHeight, 2);
  EXPECT_EQ(bitmap.bmBits, bits);

  // The previous object has to be kept: the section can be deleted only after old is selected
  // back.
  HGDIOBJ old = SelectObject(dc, section);
  ASSERT_NE(old, nullptr);
  const Bytes source = Info(2, 1, 8, BI_RGB, Table);
  const std::uint8_t pixels[4] = {1, 3, 0, 0};
  // Drawn at (1, 1): the second row gets blue then red from its second pixel on.
  EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 2, 1, 0, 0, 0, 1, pixels, reinterpret_cast<const BITMAPINFO*>(source.data()),
                              DIB_RGB_COLORS),
            1);
  // Skips the first 12-byte row. Pixel 0 of the second row lies left of the drawn area and keeps
  // the section's initial zeros.
  const auto* row = static_cast<const std::uint8_t*>(bits) + 12;
  EXPECT_EQ(Bytes(row, row + 9), (Bytes{0, 0, 0, 255, 0, 0, 0, 0, 255}));
  const Bytes jpeg = Info(2, 1, 0, BI_JPEG, {});
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels, reinterpret_cast<const BITMAPINFO*>(jpeg.data()),
                              DIB_RGB_COLORS),
            0);
  EXPECT_EQ(DeleteObject(section), FALSE);  // still selected
  SelectObject(dc, old);
  EXPECT_EQ(DeleteObject(section), TRUE);
  // From here on, deleted handles are passed again, and each call must report failure through its
  // return value.
  EXPECT_EQ(DeleteObject(section), FALSE);
  EXPECT_EQ(SelectObject(dc, section), nullptr);
  EXPECT_EQ(DeleteDC(dc), TRUE);
  EXPECT_EQ(DeleteDC(dc), FALSE);
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels, reinterpret_cast<const BITMAPINFO*>(source.data()),
                              DIB_RGB_COLORS),
            0);
}

}  // namespace
