// A 1000-character Japanese text drawn with a 16-pixel memory-image font into a software
// image. The honest reference of the cached run (the per-frame cost of a text shown every
// frame) is FreeType with a cache of its own: each character rendered once (FT_Load_Char with
// FT_LOAD_RENDER, one-bit rows kept in a hash map), then its set bits drawn into the same
// 32-bit image in 40-character lines (goal: at most 1.5 times it). The uncached run empties the glyph cache first, the cost of its first frame,
// against FreeType rendering every character each time (FT_Load_Char, FT_Render_Glyph and a
// copy into a buffer; goal: within 1.5 times it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fonts/Fonts.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

std::u16string JapaneseText() {
  const std::u16string sample =
      u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
      u"ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。";
  std::u16string text;
  while (text.size() < 1000) text += sample;
  text.resize(1000);
  return text;
}

std::vector<std::uint32_t> screen(800 * 600);

struct Fixture {
  int font = -1;
  Fixture() {
    ZeDod::UseUtf8CharCode();
    ZeDod::GetFontGraphics().GetDrawTargetPixels = [](ZeDod::FontPixelTarget* t) {
      *t = {reinterpret_cast<std::uint8_t*>(screen.data()), 800 * 4, 800, 600, 4};
      return 0;
    };
    ZeDod::GetFontGraphics().GetDrawArea = [](int* r) {
      r[0] = r[1] = 0;
      r[2] = 800;
      r[3] = 600;
    };
    ZeDod::StartFontModule();
    font = ZeDod::CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 0, 1, 0, 0, -1, 0);
  }
};

Fixture& Fonts() {
  static Fixture fixture;
  return fixture;
}

void DrawLines(const std::u16string& text, int font) {
  // 40 characters a line, as a message window would.
  for (std::size_t at = 0, line = 0; at < text.size(); at += 40, ++line) {
    ZeDod::DrawWideStringWithFont(0, static_cast<int>(line % 36) * 16, text.c_str() + at, 40, 0xFFFFFF, font, 0);
  }
}

void BM_CachedText(benchmark::State& state) {
  const std::u16string text = JapaneseText();
  const int font = Fonts().font;
  DrawLines(text, font);
  for (auto _ : state) {
    DrawLines(text, font);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_UncachedText(benchmark::State& state) {
  const std::u16string text = JapaneseText();
  const int font = Fonts().font;
  ZeDod::FontHandleRecord* record = ZeDod::GetFontRecord(font);
  for (auto _ : state) {
    ZeDod::ResetGlyphCache(record);
    DrawLines(text, font);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_FreeTypeEachTime(benchmark::State& state) {
  const std::u16string text = JapaneseText();
  const std::string file = zd_fonts::FontFilePath(ZeDod::GetFontRecord(Fonts().font)->Platform.Font);
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  FT_New_Face(library, file.c_str(), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, 16);
  std::vector<std::uint8_t> buffer(800 * 600);
  for (auto _ : state) {
    int x = 0;
    for (char16_t c : text) {
      FT_Load_Char(face, c, FT_LOAD_TARGET_MONO);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      const FT_Bitmap& b = face->glyph->bitmap;
      for (unsigned y = 0; y < b.rows; ++y) {
        std::memcpy(&buffer[(y % 600) * 800 + (x % 700)], b.buffer + y * b.pitch, static_cast<std::size_t>(b.pitch));
      }
      x += 16;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// One rendered glyph as a glyph cache keeps it.
struct CachedGlyph {
  int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
  std::vector<std::uint8_t> bits;
};

void BM_FreeTypeOwnCache(benchmark::State& state) {
  const std::u16string text = JapaneseText();
  const std::string file = zd_fonts::FontFilePath(ZeDod::GetFontRecord(Fonts().font)->Platform.Font);
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  FT_New_Face(library, file.c_str(), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, 16);
  std::unordered_map<char16_t, CachedGlyph> cache;
  const auto glyphOf = [&](char16_t c) -> const CachedGlyph& {
    auto found = cache.find(c);
    if (found != cache.end()) return found->second;
    CachedGlyph& g = cache[c];
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(slot->bitmap.width);
      g.rows = static_cast<int>(slot->bitmap.rows);
      g.pitch = slot->bitmap.pitch;
      g.advance = static_cast<int>(slot->advance.x >> 6);
      g.bits.assign(slot->bitmap.buffer, slot->bitmap.buffer + g.rows * g.pitch);
    }
    return g;
  };
  // 40 characters a line into the same 32-bit image, each set bit one pixel.
  const auto draw = [&] {
    for (std::size_t at = 0, line = 0; at < text.size(); at += 40, ++line) {
      int x = 0;
      const int top = static_cast<int>(line % 36) * 16;
      for (std::size_t i = at; i < std::min(text.size(), at + 40); ++i) {
        const CachedGlyph& g = glyphOf(text[i]);
        for (int row = 0; row < g.rows; ++row) {
          const int y = top + 14 - g.top + row;
          if (y < 0 || y >= 600) continue;
          const std::uint8_t* bits = g.bits.data() + row * g.pitch;
          std::uint32_t* out = screen.data() + y * 800 + std::max(0, x + g.left);
          for (int column = 0; column < g.width; ++column) {
            if (bits[column >> 3] & (0x80 >> (column & 7))) out[column] = 0xFFFFFF;
          }
        }
        x += g.advance;
      }
    }
  };
  draw();
  for (auto _ : state) {
    draw();
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

BENCHMARK(BM_FreeTypeOwnCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeEachTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UncachedText)->Unit(benchmark::kMicrosecond);

}  // namespace
