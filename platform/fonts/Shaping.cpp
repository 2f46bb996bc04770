// The two Uniscribe calls the font code makes: itemising a text (one item for all of it: the
// callers shape a single character with its variation selector) and shaping it with
// HarfBuzz over the FreeType face of the context's font, which honours the face's
// variation-sequence table.
#include <hb-ft.h>
#include <hb.h>

#include "platform/fonts/FontsInternal.h"

using namespace zd_fonts;

HRESULT ScriptItemize(const WCHAR* text, int length, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
  if (text == nullptr || length <= 0 || maxItems < 2 || items == nullptr || itemCount == nullptr) return E_INVALIDARG;
  items[0] = SCRIPT_ITEM{0, {}};
  items[1] = SCRIPT_ITEM{length, {}};
  *itemCount = 1;
  return 0;
}

HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int length, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
  if (text == nullptr || length <= 0 || maxGlyphs <= 0 || glyphs == nullptr || glyphCount == nullptr) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return E_PENDING;
  hb_font_t* hbFont = hb_ft_font_create_referenced(font->face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), length, 0, length);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hbFont, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  HRESULT result = 0;
  if (static_cast<int>(count) > maxGlyphs) {
    result = E_OUTOFMEMORY;
  } else {
    for (unsigned i = 0; i < count; ++i) {
      glyphs[i] = static_cast<WORD>(info[i].codepoint);
      if (attributes != nullptr) attributes[i] = SCRIPT_VISATTR{};
    }
    if (clusters != nullptr) {
      for (int c = 0; c < length; ++c) {
        WORD glyph = 0;
        for (unsigned i = 0; i < count; ++i) {
          if (static_cast<int>(info[i].cluster) <= c) glyph = static_cast<WORD>(i);
        }
        clusters[c] = glyph;
      }
    }
    *glyphCount = static_cast<int>(count);
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(hbFont);
  if (cache != nullptr) *cache = font;
  return result;
}

HRESULT ScriptFreeCache(SCRIPT_CACHE* cache) {
  if (cache != nullptr) *cache = nullptr;
  return 0;
}
