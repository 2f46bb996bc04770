// A 1000-character text drawn with a 16-pixel memory-image font (one bit a pixel) into a
// software image, in 40-character lines. Both runs have the same reference: FreeType with a
// glyph cache of its own, each character rendered once (FT_Load_Char with FT_LOAD_RENDER, one-bit
// rows kept in a hash map), then its set bits drawn into the same 32-bit image.
// - cached: a Japanese text shown every frame, both caches full (goal: at most 1.5 times it).
// - uncached: the first frame of a text of 1000 different ideographs, both caches emptied
//   first, so each side renders all 1000 characters and draws them (goal: within 1.5 times it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/FontBenchScreen.h"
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

std::vector<std::uint32_t>& screen = zd_bench::g_fontScreen;

struct Fixture {
  int font = -1;
  Fixture() {
    zd_bench::StartFontsOnMemoryScreen();
    font = ZeDod::CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 0, 1, 0, 0, -1, 0);
  }
};

Fixture& Fonts() {
  static Fixture fixture;
  return fixture;
}

// One rendered glyph as a glyph cache keeps it.
struct CachedGlyph {
  int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
  std::vector<std::uint8_t> bits;
};

class FreeTypeReference {
 public:
  FreeTypeReference() {
    const std::string file = zd_fonts::FontFilePath(ZeDod::GetFontRecord(Fonts().font)->Platform.Font);
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, file.c_str(), 0, &face_);
    FT_Set_Pixel_Sizes(face_, 0, 16);
  }
  ~FreeTypeReference() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeReference(const FreeTypeReference&) = delete;
  FreeTypeReference& operator=(const FreeTypeReference&) = delete;

  void EmptyCache() { cache_.clear(); }
  bool HasCharacter(char16_t c) const { return FT_Get_Char_Index(face_, c) != 0; }
  void Draw(const std::u16string& text) {
    for (std::size_t at = 0, line = 0; at < text.size(); at += 40, ++line) {
      int x = 0;
      const int top = static_cast<int>(line % 36) * 16;
      for (std::size_t i = at; i < std::min(text.size(), at + 40); ++i) {
        const CachedGlyph& g = GlyphOf(text[i]);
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
  }

 private:
  const CachedGlyph& GlyphOf(char16_t c) {
    auto found = cache_.find(c);
    if (found != cache_.end()) return found->second;
    CachedGlyph& g = cache_[c];
    if (FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
      const FT_GlyphSlot slot = face_->glyph;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(slot->bitmap.width);
      g.rows = static_cast<int>(slot->bitmap.rows);
      g.pitch = slot->bitmap.pitch;
      g.advance = static_cast<int>(slot->advance.x >> 6);
      g.bits.assign(slot->bitmap.buffer, slot->bitmap.buffer + g.rows * g.pitch);
    }
    return g;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::unordered_map<char16_t, CachedGlyph> cache_;
};

// 1000 different ideographs the font has (the first ones from U+4E00 on, as FreeType's
// character map finds them).
std::u16string DistinctText() {
  static const std::u16string text = [] {
    FreeTypeReference reference;
    std::u16string found;
    for (char16_t c = 0x4E00; found.size() < 1000 && c < 0x9FFF; ++c) {
      if (reference.HasCharacter(c)) found.push_back(c);
    }
    return found;
  }();
  return text;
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
  const std::u16string text = DistinctText();
  const int font = Fonts().font;
  ZeDod::FontHandleRecord* record = ZeDod::GetFontRecord(font);
  for (auto _ : state) {
    ZeDod::ResetGlyphCache(record);
    DrawLines(text, font);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_FreeTypeOwnCache(benchmark::State& state) {
  const std::u16string text = JapaneseText();
  FreeTypeReference reference;
  reference.Draw(text);
  for (auto _ : state) {
    reference.Draw(text);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_FreeTypeUncached(benchmark::State& state) {
  const std::u16string text = DistinctText();
  FreeTypeReference reference;
  for (auto _ : state) {
    reference.EmptyCache();
    reference.Draw(text);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_FreeTypeOwnCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeUncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UncachedText)->Unit(benchmark::kMicrosecond);

}  // namespace
