// The default font (handle -2) kept in step with its settings, the built-in bitmap fallback
// used when no font can be made, and the re-creation of every font after a device reset.
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FallbackSheet.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/LzRunPack.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// The empty font data image: version 1, no glyphs, the face "ＭＳ ゴシック" at size 16,
// height 18, cell 40, char set 1, ascent 15, 1-bit pixels; its 388-byte header body packed.
std::vector<std::uint8_t> MakeEmptyFontImage() {
  // 388 is the 412 bytes before the glyph entries less the 24-byte file header, so with no glyphs
  // the unpacked header just meets the minimum that SetupFontHandleFromImage accepts.
  std::uint8_t body[388] = {};
  const char16_t face[] = u"ＭＳ ゴシック";
  for (int i = 0; face[i] != 0; ++i) {
    body[i * 2] = static_cast<std::uint8_t>(face[i] & 0xFF);
    body[i * 2 + 1] = static_cast<std::uint8_t>(face[i] >> 8);
  }
  // Takes offsets counted from the start of the whole header, as the reader does, and subtracts
  // the 24 bytes that the body leaves out: offset 282 lands in body[258] and body[259], low byte
  // first.
  auto put16 = [&](int headerOffset, int value) {
    body[headerOffset - 24] = static_cast<std::uint8_t>(value & 0xFF);
    body[headerOffset - 23] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  };
  put16(282, 16);
  put16(284, 18);
  put16(290, 40);
  put16(292, 1);
  put16(294, 0xFFFF);
  put16(296, 15);
  const std::vector<std::uint8_t> packed = PackRunsLz(body, sizeof body);
  std::vector<std::uint8_t> image(24, 0);
  std::memcpy(image.data(), "FNTF", 4);
  image[4] = 1;
  // The reader takes this field as the offset of the pixels. It equals the image size, the largest
  // value accepted, as no pixels follow. The unpack size and both glyph counts stay zero.
  const std::uint32_t total = static_cast<std::uint32_t>(24 + packed.size());
  for (int b = 0; b < 4; ++b) image[8 + b] = static_cast<std::uint8_t>(total >> (8 * b));
  image.insert(image.end(), packed.begin(), packed.end());
  return image;
}

const std::vector<std::uint8_t>& EmptyFontImage() {
  // Built on the first call and kept until the program ends, so the pointer BuiltInFontImage hands
  // out stays valid.
  static const std::vector<std::uint8_t> image = MakeEmptyFontImage();
  return image;
}

// Works in three steps: unpack the sheet, load its graphs, add the 128 glyphs to the default font.
// The first two are remembered in FontModule, so a call for a font made again repeats only the
// last. FontModule.DefaultFont must already hold the new font.
int LoadFallbackGlyphs() {
  FontGraphics& graphics = GetFontGraphics();
  if (FontModule.FallbackImage == nullptr) {
    std::vector<std::uint8_t> lz;
    if (DecodeFallbackSheet(lz) < 0) return -1;
    // The call without a target only measures; the second one below fills the allocated buffer.
    const std::int64_t size = DecodeLz(lz.data(), lz.size(), nullptr, 0);
    if (size <= 0) return -1;
    FontModule.FallbackImage = static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(size)));
    if (FontModule.FallbackImage == nullptr) return -1;
    DecodeLz(lz.data(), lz.size(), FontModule.FallbackImage, static_cast<std::size_t>(size));
    FontModule.FallbackImageSize = static_cast<int>(size);
  }
  if (!FontModule.FallbackGraphsLoaded) {
    if (graphics.LoadFallbackSheet(FontModule.FallbackImage, FontModule.FallbackImageSize, FontModule.FallbackGraphs) <
        0) {
      return -1;
    }
    FontModule.FallbackGraphsLoaded = 1;
  }
  for (int code = 0; code < 128; ++code) {
    // Each graph is the image glyph of its own code, advancing 8.
    const WCHAR text[2] = {static_cast<WCHAR>(code), 0};
    AddGlyphImageToFont(FontModule.DefaultFont, text, FontModule.FallbackGraphs[code], 0, 0, 8);
  }
  return 0;
}

}  // namespace

const std::uint8_t* BuiltInFontImage(int* size) {
  *size = static_cast<int>(EmptyFontImage().size());
  return EmptyFontImage().data();
}

// Gives a font without glyphs; LoadFallbackGlyphs adds them afterwards. The last argument asks for
// creation at once, not queued, so the font is ready for that.
int CreateFallbackFontHandle() {
  FontCreateSettings settings;
  FillFontCreateSettings(&settings);
  int size = 0;
  const std::uint8_t* image = BuiltInFontImage(&size);
  return CreateFontHandleFromImage(&settings, image, size, 0, -1, 0);
}

// Resets the pointer and the flags together with what they stand for, so a later
// LoadFallbackGlyphs starts from the packed sheet again. The font handle itself is not deleted
// here.
void ReleaseFallbackFont() {
  TaggedFree(FontModule.FallbackImage);
  FontModule.FallbackImage = nullptr;
  FontModule.FallbackImageSize = 0;
  if (FontModule.FallbackGraphsLoaded) {
    for (int& graph : FontModule.FallbackGraphs) {
      if (graph > 0) GetFontGraphics().ReleaseGraph(graph);
      graph = 0;
    }
    FontModule.FallbackGraphsLoaded = 0;
  }
  FontModule.FallbackInUse = 0;
}

// Keeps the present default font when it already matches the settings, otherwise deletes it and
// makes another. When no font can be made from the settings, the built-in bitmap font takes its
// place.
int SetupDefaultFont() {
  DefaultFontSettings& d = FontModule.Defaults;
  if (FontModule.DefaultFont > 0) {
    FontHandleRecord* font = reinterpret_cast<FontHandleRecord*>(LookupHandleRecord(FontModule.DefaultFont));
    if (font != nullptr) {
      // -1 stands for "not set". The values put in here must equal those SetupFontHandle stores
      // for negative arguments (16, 6, edge 1), or an unchanged font would seem different and be
      // made again on every call.
      const int type = d.Type == -1 ? 0 : d.Type;
      const int size = d.Size == -1 ? 16 : d.Size;
      const int thickness = d.Thickness == -1 ? 6 : d.Thickness;
      const int edge = (type & 1) != 0 ? (d.EdgeSize == -1 ? 1 : d.EdgeSize) : 0;
      // While the built-in font stands in and its handle lives, changed settings do not lead to a
      // new attempt.
      if (FontModule.FallbackInUse) return 0;
      // An empty face setting accepts whatever face the font has.
      bool sameFace = d.Face[0] == 0;
      if (!sameFace) {
        sameFace = true;
        for (int i = 0; i < 256; ++i) {
          if (d.Face[i] != font->FaceName[i]) sameFace = false;
          if (d.Face[i] == 0 || !sameFace) break;
        }
      }
      if (sameFace && font->FontType == static_cast<std::uint32_t>(type) && font->Metrics.Size == size &&
          font->Metrics.Thickness == thickness && !d.CharSetChanged &&
          ((type & 1) == 0 || font->EdgeSize == static_cast<std::uint32_t>(edge)) && font->Metrics.Italic == d.Italic) {
        return 0;
      }
      DeleteFontHandle(FontModule.DefaultFont);
    }
  }
  FontCreateSettings settings;
  FillFontCreateSettings(&settings);
  FontModule.DefaultFont = CreateFontHandle(&settings, d.Face, d.Size, d.Thickness, d.Type, d.CharSet,
                                            (d.Type & 1) != 0 ? d.EdgeSize : -1, d.Italic, -1, 0);
  // Left set, this flag would make the comparison above fail on every later call.
  d.CharSetChanged = 0;
  int result = 0;
  if (FontModule.DefaultFont >= 0) {
    FontModule.FallbackInUse = 0;
    SetFontCharSpacing(d.CharSpacing, FontModule.DefaultFont);
    if (d.LineSpacingValid) SetFontLineSpacing(d.LineSpacing, FontModule.DefaultFont);
  } else {
    FontModule.DefaultFont = CreateFallbackFontHandle();
    if (FontModule.DefaultFont >= 0) {
      result = LoadFallbackGlyphs();
      FontModule.FallbackInUse = 1;
    }
  }
  if (FontModule.DefaultFont >= 0) SetHandleDeletedFlagPointer(FontModule.DefaultFont, &FontModule.DefaultFont);
  return result;
}

// Makes each font again under its old handle value, so handles kept by callers go on working. All
// that is needed from a record is read before ReleaseHandle. A font that cannot be made again is
// passed over and the loop goes on.
int RecreateAllFonts() {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_FONT];
  if (!info.UsedFlag) return -1;
  for (int index = info.LowestIndex; index <= info.HighestIndex; ++index) {
    HandleHeader* header = info.Slots != nullptr ? info.Slots[index] : nullptr;
    if (header == nullptr) continue;
    const int handle = header->Handle;
    // Deleting the default font clears the module's note of it: the font made again in its
    // place is the default font still.
    const bool isDefault = handle == FontModule.DefaultFont;
    auto* font = reinterpret_cast<FontHandleRecord*>(header);
    const int edge = static_cast<int>(font->EdgeSize), spacing = font->CharSpacing,
              lineSet = font->LineSpacingSet, line = font->LineSpacing, charCode = font->CharCodeOverride;
    FontCreateSettings settings;
    FillFontCreateSettings(&settings);
    int made;
    if (font->IsFontFile) {
      // The image lies in the font's own block, which belongs to the handle released below, so the
      // new font is built from a copy. Without memory for the copy the old font is left as it is.
      auto* copy = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(font->FontFileSize)));
      if (copy == nullptr) {
        WriteLogText(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        continue;
      }
      const int size = font->FontFileSize;
      std::memcpy(copy, font->FontFileBlock, static_cast<std::size_t>(size));
      ReleaseHandle(handle, 0, 0);
      made = CreateFontHandleFromImage(&settings, copy, size, edge, handle, 0);
      // Creation is not queued here and the set-up copies the image into its own block, so the
      // copy is no longer needed.
      TaggedFree(copy);
    } else {
      WCHAR face[256];
      CopyFontFaceName(face, font->FaceName);
      const int charSet = font->Metrics.CharSet, italic = font->Metrics.Italic, size = font->Metrics.Size,
                thickness = font->Metrics.Thickness, type = static_cast<int>(font->FontType);
      ReleaseHandle(handle, 0, 0);
      made = CreateFontHandle(&settings, face, size, thickness, type, charSet, edge, italic, handle, 0);
    }
    if (made < 0) continue;
    // The set-up resets both spacings to 0 and the char code to -1, so the saved values are put
    // back.
    SetFontCharSpacing(spacing, made);
    if (lineSet) SetFontLineSpacing(line, made);
    SetFontCharCode(charCode, made);
    if (isDefault) {
      FontModule.DefaultFont = made;
      SetHandleDeletedFlagPointer(made, &FontModule.DefaultFont);
      // The built-in bitmap font's glyphs are images of their own, added again.
      if (FontModule.FallbackInUse) LoadFallbackGlyphs();
    }
  }
  return 0;
}

}  // namespace ZeDod
