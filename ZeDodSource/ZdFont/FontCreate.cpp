// Font creation from a face name (through the GDI back end) and from a font data image
// ("FNTF": pre-rasterised glyphs with an LZ-packed header).
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

namespace {

// The record of a handle being set up: looked up without waiting, since a queued creation
// is itself the load the handle counts.
FontHandleRecord* NewFontRecord(int handle) {
  // The type is checked before the cast, so a handle of another kind gives null instead of a
  // wrongly read record.
  return handle >= 0 && HandleValueType(handle) == HANDLETYPE_FONT
             ? reinterpret_cast<FontHandleRecord*>(LookupHandleRecord(handle))
             : nullptr;
}

constexpr int FileHeaderSize = 24;
// Counted from the start of the whole header, the 24-byte file header included.
constexpr int GlyphEntriesOffset = 412;
constexpr int GlyphEntrySize = 32;
// Version 0 headers lack these 44 bytes at offset 300; they are put in as zeros, after which both
// versions read alike.
constexpr int Version0Missing = 44;

// The top byte is widened to unsigned before its shift, which keeps a value of 128 or more out of
// the sign bit of an int.
std::uint32_t ReadU32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The edge brush of edge sizes above 4: a filled circle of radius E in a (2E+1)-square image.
int BuildEdgeImage(FontHandleRecord* font) {
  const int e = static_cast<int>(font->EdgeSize);
  // An odd side gives the circle a middle pixel: E = 6 makes 13 x 13 with the centre at 6,6 and
  // six pixels on either side.
  if (CreatePalette8BaseImage(2 * e + 1, 2 * e + 1, &font->EdgeImage) < 0) return -1;
  std::memset(font->EdgeImage.Format.Palette, 0, sizeof font->EdgeImage.Format.Palette);
  font->EdgeImage.Format.Palette[1] = {255, 255, 255, 0};
  std::memset(font->EdgeImage.Data, 0, static_cast<std::size_t>(font->EdgeImage.Pitch) * font->EdgeImage.Height);
  DrawBaseImageCircle(&font->EdgeImage, e, e, e);
  return 0;
}

// Fills the record from the arguments, then makes the edge brush, the GDI font and the font's
// drawing side, in that order since each uses what the earlier ones stored. On failure it returns
// -1 and leaves the handle itself to the caller, which releases it.
int SetupFontHandle(const FontCreateSettings* settings, int handle, const WCHAR* nameWide, int size, int thickness,
                    int fontType, int charSet, int edgeSize, int italic) {
  FontHandleRecord* font = NewFontRecord(handle);
  if (font == nullptr) return -1;
  if (fontType < 0) fontType = 0;
  int automatic = 0;
  int codePage;
  // A char set outside 0-7 means "choose": the library's current one is taken, 0xFFFF is stored in
  // place of a code page, and CreateGdiFont is told that the choice was automatic.
  if (charSet < 0 || charSet > 7) {
    charSet = GetCharCodeIndex();
    automatic = 1;
    codePage = 0xFFFF;
  } else {
    codePage = CharSetIndexToCodePage(charSet);
  }
  // On a 256-colour screen the bit of value 2 is taken out of the type and the edge bit stays:
  // type 3 becomes 1.
  if (GetFontGraphics().ScreenColourBits() == 8) fontType &= ~2;
  FontMetricsBlock& m = font->Metrics;
  m.Size = static_cast<std::uint16_t>(size < 0 ? 16 : size);
  m.Thickness = static_cast<std::uint16_t>(thickness < 0 ? 6 : thickness);
  m.Italic = static_cast<std::uint8_t>(italic);
  font->FontType = static_cast<std::uint32_t>(fontType);
  m.CharSet = static_cast<std::uint16_t>(charSet);
  m.CodePage = static_cast<std::uint16_t>(codePage);
  // Without the edge bit in the type the edge size is dropped, and no brush is built below.
  font->EdgeSize = (fontType & 1) != 0 ? static_cast<std::uint32_t>(edgeSize < 0 ? 1 : edgeSize) : 0;
  font->CharSpacing = font->LineSpacingSet = font->LineSpacing = 0;
  font->CharCodeOverride = -1;
  font->LostFlag = nullptr;
  font->IsFontFile = 0;
  CopyFontFaceName(font->FaceName, nameWide);
  if (font->EdgeSize > 4 && BuildEdgeImage(font) < 0) return -1;
  if (CreateGdiFont(settings, font, automatic) < 0) return -1;
  ConvertStringCharCode(font->FaceName, -1, GetWideCharCode(), font->FaceNameText, sizeof font->FaceNameText,
                        GetTextCharCode());
  if (CreateFontToHandle(settings, font, 0) == 0) return 0;
  // The GDI font exists by now and has to be undone here; the earlier exits come before it is
  // made.
  DeleteGdiFont(font);
  return -1;
}

// Checks the image, then builds one block that holds a copy of it, its unpacked header, the code
// tables and the unpack buffer. The record's pointers for these lead into that block, so freeing
// it frees them together, and the caller's image is not needed after the return.
int SetupFontHandleFromImage(const FontCreateSettings* settings, int handle, const void* image, int imageSize,
                             int edgeSize) {
  FontHandleRecord* font = NewFontRecord(handle);
  if (font == nullptr || image == nullptr || imageSize < FileHeaderSize) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  const std::uint16_t version = ReadU16(bytes + 4);
  if (std::memcmp(bytes, "FNTF", 4) != 0 || version > 1) return -1;
  const std::uint32_t pixelOffset = ReadU32(bytes + 8);
  const std::uint32_t unpackSize = ReadU32(bytes + 12);
  const std::uint32_t glyphCount = ReadU32(bytes + 16);
  const std::uint32_t highCount = ReadU32(bytes + 20);
  const std::size_t packedSize = static_cast<std::size_t>(imageSize) - FileHeaderSize;
  // The unpacked size is learned before anything is allocated, because the limits and the block
  // size below depend on it.
  const std::int64_t bodySize = LzDecodedSize(bytes + FileHeaderSize, packedSize);
  const std::size_t widen = version == 0 ? Version0Missing : 0;
  // Every count and offset is bounded by what the image and its body really hold.
  if (bodySize < 0 || pixelOffset > static_cast<std::uint32_t>(imageSize) || glyphCount > 0x100000 ||
      highCount > glyphCount || unpackSize > 0x4000000) {
    return -1;
  }
  // The size the header has once a version 0 one is widened. The built-in empty image gives 24 +
  // 388 = 412.
  const std::size_t headerSize = FileHeaderSize + static_cast<std::size_t>(bodySize) + widen;
  // The glyph entries must fit in the header: 10 glyphs need 412 + 320 = 732 bytes.
  if (headerSize < GlyphEntriesOffset + static_cast<std::size_t>(glyphCount) * GlyphEntrySize) return -1;
  // The parts are laid out in order, each on an 8-byte boundary, so the header's kerning
  // pairs and the pointer tables are aligned.
  auto aligned = [](std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); };
  // Rounds up to a multiple of 8: an image of 1001 bytes puts the header at 1008.
  const std::size_t headerAt = aligned(static_cast<std::size_t>(imageSize));
  const std::size_t tableAt = aligned(headerAt + headerSize);
  // The code table has one pointer for each code below 0x10000, followed by one for each higher
  // code and then the unpack buffer. The pointer set-up below must follow the same order and
  // sizes.
  const std::size_t blockSize = tableAt + 65536 * sizeof(void*) + highCount * sizeof(void*) + unpackSize;
  font->IsFontFile = 1;
  font->FontFileBlock = static_cast<std::uint8_t*>(ZD_CALLOC(blockSize));
  // The exit for failures once the block exists. The pointers are cleared along with the block, as
  // KerningPairs leads into it and the handle is still to be released by the caller.
  auto fail = [&] {
    DeleteGdiFont(font);
    TaggedFree(font->FontFileBlock);
    font->FontFileBlock = nullptr;
    font->KerningPairs = nullptr;
    return -1;
  };
  if (font->FontFileBlock == nullptr) return -1;
  std::uint8_t* block = font->FontFileBlock;
  std::memcpy(block, bytes, static_cast<std::size_t>(imageSize));
  font->FontFileSize = imageSize;
  font->FontFileHeader = block + headerAt;
  font->FontFileCodeTable = reinterpret_cast<std::uint8_t**>(block + tableAt);
  font->FontFileHighCodes = font->FontFileCodeTable + 65536;
  font->FontFileUnpackBuffer = reinterpret_cast<std::uint8_t*>(font->FontFileHighCodes + highCount);
  std::uint8_t* header = font->FontFileHeader;
  // Unpacks behind a gap of 24 bytes, which the plain file header fills next, so that offsets in
  // the header count from the start of the file. A body of another length than measured is
  // refused.
  if (DecodeLz(bytes + FileHeaderSize, packedSize, header + FileHeaderSize, static_cast<std::size_t>(bodySize)) !=
      bodySize) {
    return fail();
  }
  std::memcpy(header, bytes, FileHeaderSize);
  if (version == 0) {
    const std::size_t tail = FileHeaderSize + static_cast<std::size_t>(bodySize);
    // Moves all from offset 300 on up to 344, into the room that headerSize counted in; the two
    // ranges can overlap, hence memmove. The zeroed gap includes the kerning count, so a version 0
    // image has no kerning pairs.
    if (tail > 300) std::memmove(header + 300 + Version0Missing, header + 300, tail - 300);
    std::memset(header + 300, 0, Version0Missing);
  }
  const std::uint32_t kerningCount = ReadU32(header + 300);
  const std::size_t glyphEnd = GlyphEntriesOffset + static_cast<std::size_t>(glyphCount) * GlyphEntrySize;
  // Dividing the space left after the glyph entries, rather than multiplying the count, keeps a
  // huge count from overflowing the check.
  if (kerningCount > (headerSize - glyphEnd) / sizeof(KerningPair)) return fail();
  font->KerningPairs = kerningCount > 0 ? reinterpret_cast<KerningPair*>(header + glyphEnd) : nullptr;
  font->FontFileGlyphs = header + GlyphEntriesOffset;
  font->FontFilePixels = block + pixelOffset;
  const int kind = header[344];
  const bool edge = edgeSize > 0;
  // The image's own pixel kind decides how glyphs are stored and which font type results; the
  // caller only chooses whether there is an edge.
  font->FontFilePixelKind = kind == 1 ? 4 : (kind == 2 ? 8 : 0);
  font->FontType = kind == 0   ? (edge ? ZD_FONTTYPE_EDGE : ZD_FONTTYPE_NORMAL)
                   : kind == 1 ? (edge ? ZD_FONTTYPE_ANTIALIASING_EDGE_4X4 : ZD_FONTTYPE_ANTIALIASING_4X4)
                   : kind == 2 ? (edge ? ZD_FONTTYPE_ANTIALIASING_EDGE_8X8 : ZD_FONTTYPE_ANTIALIASING_8X8)
                               : ZD_FONTTYPE_NORMAL;
  std::uint32_t highIndex = 0;
  for (std::uint32_t i = 0; i < glyphCount; ++i) {
    std::uint8_t* entry = font->FontFileGlyphs + static_cast<std::size_t>(i) * GlyphEntrySize;
    const std::uint32_t code = ReadU32(entry);
    // Lower codes index the table directly, so a repeated code keeps its last entry. Higher codes
    // are listed in file order, and those beyond the announced highCount are left out, since the
    // list has room for no more.
    if (code < 0x10000) {
      font->FontFileCodeTable[code] = entry;
    } else if (highIndex < highCount) {
      font->FontFileHighCodes[highIndex++] = entry;
    }
  }
  // Size, thickness, char set and the other metrics come from the image as one block, the one
  // MakeEmptyFontImage fills from offset 282 on.
  std::memcpy(&font->Metrics, header + 280, sizeof(FontMetricsBlock));
  font->EdgeSize = edgeSize > 0 ? static_cast<std::uint32_t>(edgeSize) : 0;
  font->CharSpacing = font->LineSpacingSet = font->LineSpacing = 0;
  font->CharCodeOverride = -1;
  // The name field is 256 bytes, 128 units, and may be full; the 129th unit stays zero and ends
  // it.
  WCHAR name[129] = {};
  std::memcpy(name, header + FileHeaderSize, 256);
  // The image holds the name as UTF-16 (code page 1200). The last unit of FaceName is left out of
  // the size given and zeroed below.
  ConvertStringCharCode(name, -1, 1200, font->FaceName, sizeof font->FaceName - sizeof(WCHAR), GetWideCharCode());
  font->FaceName[255] = 0;
  ConvertStringCharCode(font->FaceName, -1, GetWideCharCode(), font->FaceNameText, sizeof font->FaceNameText,
                        GetTextCharCode());
  font->LostFlag = nullptr;
  // From here on a GDI font may exist as well, and fail() removes it together with the block.
  if (font->EdgeSize > 4 && BuildEdgeImage(font) < 0) return fail();
  if (CreateGdiFont(settings, font, 0) < 0 || CreateFontToHandle(settings, font, 0) < 0) return fail();
  return 0;
}

// Creation at once: `setup` gets the new handle and returns 0 on success. On failure the handle is
// released, so the caller receives a finished font or -1.
template <typename Setup>
int CreateWithSetup(int requestedHandle, Setup setup) {
  const int handle = NewHandle(HANDLETYPE_FONT, 0, requestedHandle);
  if (handle < 0) return -1;
  if (setup(handle) == 0) return handle;
  ReleaseHandle(handle, 0, 0);
  return -1;
}

// Queued creation: the handle is returned at once and counts as loading until a loader
// thread has run the set-up; every operation on it waits for that. `pack` writes the
// arguments (measuring with a null target).
template <typename Pack>
int CreateQueued(int requestedHandle, AsyncLoadProcedure procedure, Pack pack) {
  // Made without a load counted: queueing the record counts it.
  const int handle = NewHandle(HANDLETYPE_FONT, 0, requestedHandle);
  if (handle < 0) return -1;
  int bytes = 0;
  // `pack` runs twice and must write the same arguments both times, as this first run fixes the
  // size of the record that the second one fills.
  pack(nullptr, &bytes, handle);
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  if (record != nullptr) {
    int offset = 0;
    pack(record->Arguments, &offset, handle);
    record->Procedure = procedure;
    if (QueueHandleLoad(handle, record) == 0) return handle;
    // Only a record the queue did not take is freed here; the handle then goes too, as nothing
    // would ever set it up.
    FreeASyncLoadRecord(record);
  }
  ReleaseHandle(handle, 0, 0);
  return -1;
}

FontCreateSettings UnpackSettings(const std::uint8_t* arguments, int* offset) {
  FontCreateSettings settings{};
  int count = 0;
  const std::uint8_t* blob = UnpackASyncArgBytes(arguments, offset, &count);
  // Settings that are missing or of another size are not copied, and the zeroed ones are returned.
  if (blob != nullptr && count == static_cast<int>(sizeof settings)) std::memcpy(&settings, blob, sizeof settings);
  return settings;
}

// The end of a queued creation: a failed font goes with its load.
void EndQueuedCreation(int handle, int result) {
  if (result < 0) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

// Reads the arguments in the order in which CreateFontHandle packs them: settings, handle, name,
// then six numbers. A change to one side needs the same change on the other.
void CreateFontHandleAsyncCallback(AsyncLoadRecord* record) {
  const std::uint8_t* a = record->Arguments;
  int offset = 0;
  FontCreateSettings settings = UnpackSettings(a, &offset);
  const int handle = UnpackASyncArgInt(a, &offset);
  std::u16string name;
  const WCHAR* nameWide = UnpackASyncArgString(a, &offset, name);
  int values[6];
  // The six are size, thickness, type, char set, edge size and italic, as SetupFontHandle takes
  // them.
  for (int& v : values) v = UnpackASyncArgInt(a, &offset);
  EndQueuedCreation(handle, SetupFontHandle(&settings, handle, nameWide, values[0], values[1], values[2], values[3],
                                            values[4], values[5]));
}

void CreateFontFromImageAsyncCallback(AsyncLoadRecord* record) {
  const std::uint8_t* a = record->Arguments;
  int offset = 0;
  FontCreateSettings settings = UnpackSettings(a, &offset);
  const int handle = UnpackASyncArgInt(a, &offset);
  // The record carries only the address, widened to 64 bits, and not the image's bytes.
  const auto image = static_cast<std::uintptr_t>(UnpackASyncArgInt64(a, &offset));
  const int imageSize = UnpackASyncArgInt(a, &offset);
  const int edgeSize = UnpackASyncArgInt(a, &offset);
  EndQueuedCreation(handle, SetupFontHandleFromImage(&settings, handle, reinterpret_cast<const void*>(image), imageSize,
                                                     edgeSize));
}

// Queued only when asked for from the main thread (a loader thread makes its fonts itself).
bool Queues(int async) { return async != 0 && IsASyncLoaderPrepared() && IsLoaderMainThread(); }

}  // namespace

int FontAsyncFlag() { return IsASyncLoadEnabled(); }

int CreateFontHandle(const FontCreateSettings* settings, const WCHAR* nameWide, int size, int thickness,
                     int fontType, int charSet, int edgeSize, int italic, int requestedHandle, int async) {
  // Null settings become zeroed ones. The queued path packs this copy by its bytes, so the
  // caller's structure may go once the call returns.
  FontCreateSettings copy = settings != nullptr ? *settings : FontCreateSettings{};
  GetFontGraphics().WaitWhileInactive();
  if (Queues(async)) {
    return CreateQueued(requestedHandle, CreateFontHandleAsyncCallback,
                        [&](std::uint8_t* target, int* offset, int handle) {
                          PackASyncArgBytes(target, offset, &copy, static_cast<int>(sizeof copy));
                          PackASyncArgInt(target, offset, handle);
                          PackASyncArgString(target, offset, nameWide);
                          for (int v : {size, thickness, fontType, charSet, edgeSize, italic}) {
                            PackASyncArgInt(target, offset, v);
                          }
                        });
  }
  return CreateWithSetup(requestedHandle, [&](int handle) {
    return SetupFontHandle(&copy, handle, nameWide, size, thickness, fontType, charSet, edgeSize, italic);
  });
}

int CreateFontHandleFromImage(const FontCreateSettings* settings, const void* image, int imageSize, int edgeSize,
                              int requestedHandle, int async) {
  FontCreateSettings copy = settings != nullptr ? *settings : FontCreateSettings{};
  GetFontGraphics().WaitWhileInactive();
  if (Queues(async)) {
    // The image is read through its pointer: it must outlive the creation.
    return CreateQueued(requestedHandle, CreateFontFromImageAsyncCallback,
                        [&](std::uint8_t* target, int* offset, int handle) {
                          PackASyncArgBytes(target, offset, &copy, static_cast<int>(sizeof copy));
                          PackASyncArgInt(target, offset, handle);
                          PackASyncArgInt64(target, offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(image)));
                          PackASyncArgInt(target, offset, imageSize);
                          PackASyncArgInt(target, offset, edgeSize);
                        });
  }
  // On this path the image has been copied when the call returns, and the caller may free it.
  return CreateWithSetup(requestedHandle, [&](int handle) {
    return SetupFontHandleFromImage(&copy, handle, image, imageSize, edgeSize);
  });
}

// Takes the module's current settings, no italic and no particular handle value (-1); the
// library's asynchronous setting decides whether the creation may be queued.
int CreateFontWithCurrentSettings(const WCHAR* nameWide, int size, int thickness, int fontType, int charSet,
                                  int edgeSize) {
  FontCreateSettings settings;
  FillFontCreateSettings(&settings);
  return CreateFontHandle(&settings, nameWide, size, thickness, fontType, charSet, edgeSize, 0, -1, FontAsyncFlag());
}

int CreateFontByName(const char* name, int size, int thickness, int fontType, int charSet, int edgeSize) {
  if (name == nullptr) return CreateFontWithCurrentSettings(nullptr, size, thickness, fontType, charSet, edgeSize);
  const int length = CharCodeStrLength(GetTextCharCode(), name);
  // Two units are reserved for each counted character and for the terminator. The longest name
  // kept here, of length 254, needs 510 of the 512 units; from 255 on the heap is used.
  WCHAR local[512];
  WCHAR* wide = local;
  const std::size_t bytes = (static_cast<std::size_t>(length) + 1) * 2 * sizeof(WCHAR);
  if (length >= 255) {
    wide = static_cast<WCHAR*>(ZD_MALLOC(bytes));
    if (wide == nullptr) return -1;
  }
  ConvertStringCharCode(name, -1, GetTextCharCode(), wide, wide == local ? sizeof local : static_cast<std::uint32_t>(bytes),
                        GetWideCharCode());
  const int handle = CreateFontWithCurrentSettings(wide, size, thickness, fontType, charSet, edgeSize);
  // Freed as soon as the call returns, even if the creation was queued, so the creation must not
  // hold on to this pointer.
  if (wide != local) TaggedFree(wide);
  return handle;
}

}  // namespace ZeDod
