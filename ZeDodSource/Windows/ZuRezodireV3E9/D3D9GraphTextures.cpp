/*
 * Gives graphs their Direct3D 9 textures and moves pixels into them. Each texture piece carries a
 * pointer to its Direct3D objects in its record, so creation, upload, fill, copy and release all
 * find the same textures and surfaces through the piece. An upload settles the texture format,
 * bundles the image with its conversion settings, splits the source rectangle over pieces or
 * tiles, and then picks a route by pool, coverage, level count and draw-target use. Operations
 * that change or copy graph pixels first flush the batched draws and the pending model draws, so
 * work queued earlier still sees the old content. Creation must come before any upload, and a
 * whole-texture lock must be closed by its matching unlock.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceTextureObjects.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/PixelFormatRows.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/TextureUploadRows.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/ZdBaseImage/D3DFormatCodes.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// One set for the whole module, handed out by reference through GetD3D9GraphTextureParts. The
// functions below call its members without testing them, so it has to be ready before the first
// upload, fill or release.
D3D9GraphTextureParts g_parts;

// Logged when a DXT texture is given an image whose blocks cannot go in unchanged, because nothing
// here compresses pixels into blocks.
const char16_t kDxtRefusal[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Logging and the -1 result are joined so that an error path can be a single return statement.
int Fail(const char16_t* text) {
  WriteLogText(text);
  return -1;
}

// Clearing the pointer matters as much as the release: CreatePiece takes a null pointer as "still
// to be made", and a second release of the same field does nothing.
template <typename T>
void ReleaseCom(T*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

bool IsDxt(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

// The DXT format an image of block type 1..5 is in (D3DFMT_UNKNOWN for any other type).
D3DFORMAT DxtOfType(int type) {
  // Type 1 reads entry 0 and type 5 reads entry 4. Type 0 (not compressed) and types from 6 up
  // give D3DFMT_UNKNOWN, which BlocksFit must rule out separately so that two unknowns do not
  // count as a match.
  static const D3DFORMAT formats[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  return type >= 1 && type <= 5 ? formats[type - 1] : D3DFMT_UNKNOWN;
}

// Bytes per block of 4 x 4 pixels. A DXT1 image 64 pixels wide has 16 blocks in a row, so 128
// bytes; the other four types take 256.
int BlockBytesOfType(int type) { return type == 1 ? 8 : 16; }

// The format of an explicit-format code (1..22).
D3DFORMAT ExplicitFormat(int code) {
  // Indexed by code - 1, and the order is not simply ascending: code 12 gives 34 while codes 13
  // and 14 give 32 and 33. Sorting the list would change what stored codes mean.
  static const int formats[22] = {20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 34, 32, 33, 35, 36, 111, 112, 113, 114, 115, 116};
  return code >= 1 && code <= 22 ? static_cast<D3DFORMAT>(formats[code - 1]) : D3DFMT_UNKNOWN;
}

D3DFORMAT TableFormat(const GraphSharedImage* shared) {
  // Indices 0 to 50 are accepted, so the device's table needs at least 51 entries. D3DFMT_UNKNOWN
  // tells callers that no texture can be made.
  if (shared == nullptr || shared->FormatIndex < 0 || shared->FormatIndex > 50) return D3DFMT_UNKNOWN;
  return D3D9Device.D3D9TextureFormatTable[shared->FormatIndex];
}

// A format counts as having alpha through its mask or through a fourth channel, since a format may
// carry alpha without describing it by a bit mask.
bool FormatHasAlpha(const PixelFormat* f) { return f != nullptr && (f->AlphaMask != 0 || f->ChannelCount == 4); }

// Gets the piece's objects, making an empty set the first time. Null comes back when the piece has
// no record to store the pointer in or when memory runs out.
D3D9TextureObjects* ObjectsFor(GraphTexturePiece* piece) {
  D3D9TextureObjects* o = D3D9TextureObjectsOf(piece);
  if (o != nullptr || piece->TextureRecord == nullptr) return o;
  // Zeroed memory makes every texture and surface pointer null and Dynamic 0, which CreatePiece
  // and LockWhole rely on. ReleasePiece gives it back with std::free, so the two must change
  // together.
  o = static_cast<D3D9TextureObjects*>(std::calloc(1, sizeof(D3D9TextureObjects)));
  // The record holds the pointer itself, not the objects; memcpy stores it whatever the record's
  // declared type or alignment.
  if (o != nullptr) std::memcpy(piece->TextureRecord, &o, sizeof o);
  return o;
}

// Plain and Cube give the stored base pointer its real type according to CubeMap, and null when
// the texture is of the other kind, so a cube map never reaches a call meant for a plain texture.
IDirect3DTexture9* Plain(const D3D9TextureObjects* o) {
  return o != nullptr && !o->CubeMap ? static_cast<IDirect3DTexture9*>(o->Texture) : nullptr;
}
IDirect3DCubeTexture9* Cube(const D3D9TextureObjects* o) {
  return o != nullptr && o->CubeMap ? static_cast<IDirect3DCubeTexture9*>(o->Texture) : nullptr;
}

// Builds what a piece lacks and keeps textures and surfaces that already exist, so it can run
// again after a partial failure. When a step fails, the objects made so far stay in the record
// until ReleasePiece.
int CreatePiece(GraphSharedImage* shared, GraphTexturePiece* piece, D3DFORMAT format, D3DFORMAT tableFormat,
                int async) {
  const TextureFormatRequest& request = shared->Request;
  D3D9TextureObjects* o = ObjectsFor(piece);
  if (o == nullptr) return -1;
  o->Width = piece->TextureWidth;
  o->Height = piece->TextureHeight;
  o->CubeMap = request.CubeMap ? 1 : 0;
  const bool target = request.DrawTarget != 0;
  // An Ex device has no managed pool.
  const bool managed = request.ManagedTexture != 0 && !D3D9_IsEx();
  // For a cube map only the width is used as the edge length.
  const UINT width = static_cast<UINT>(o->Width), height = static_cast<UINT>(o->Height);

  D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
  DWORD quality = 0;
  // A Direct3D 9 texture cannot itself be multisampled, so a plain draw target that wants samples
  // gets a separate render-target surface beside its texture.
  if (target && !o->CubeMap) {
    if (request.MultiSampleCount > 1) {
      samples = static_cast<D3DMULTISAMPLE_TYPE>(request.MultiSampleCount);
      quality = request.MultiSampleQuality;
      // Samples and quality are passed by address, so the search can adjust them to what the
      // device offers. If it finds nothing the target is made without multisampling instead of
      // failing.
      if (D3D9_FindMultiSampleType_ASync(tableFormat, &samples, &quality, 0, async) < 0) {
        samples = D3DMULTISAMPLE_NONE;
        quality = 0;
      }
    }
    if (samples != D3DMULTISAMPLE_NONE && o->MultisampleSurface == nullptr &&
        D3D9Dev_CreateRenderTarget_ASync(width, height, format, samples, quality, FALSE, &o->MultisampleSurface,
                                         nullptr, async) != S_OK)
      return Fail(u"書き込み専用サーフェスの作成に失敗しました\n");
    const bool screenSampled = D3D9ApiState.MultiSampleType != 0;
    const bool sampled = samples != D3DMULTISAMPLE_NONE;
    // The depth surface bound with a target must match its multisampling. A target without samples
    // on a multisampled screen, or the reverse, therefore gets a depth surface of its own, as does
    // a graph that asks for one. Otherwise an older one is dropped.
    if (sampled != screenSampled || shared->DepthBuffer) {
      ReleaseCom(o->MultisampleDepth);
      // Keeps the row inside the three depth formats: -1 becomes 0 and 5 becomes 2.
      const int row = std::clamp(shared->DepthKind, 0, 2);
      if (D3D9Dev_CreateDepthStencilSurface_ASync(width, height, D3D9Device.D3D9DepthFormats[row], samples, quality,
                                                  FALSE, &o->MultisampleDepth, nullptr, async) != S_OK)
        return Fail(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
    } else {
      ReleaseCom(o->MultisampleDepth);
    }
  }
  if (o->Texture == nullptr) {
    // Direct3D 9 takes a level count of 0 as a request for the full mipmap chain, so 0 is raised
    // to 1 here.
    const UINT levels = static_cast<UINT>(std::max(shared->MipLevels, 1));
    const DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
    // Render targets are allowed only in the default pool, so a managed request is ignored for
    // them. UploadIntoPiece repeats the managed test and must agree with this choice.
    const D3DPOOL pool = managed && !target ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    if (o->CubeMap) {
      IDirect3DCubeTexture9* cube = nullptr;
      if (D3D9Dev_CreateCubeTexture_ASync(width, levels, usage, format, pool, &cube, nullptr, async) != S_OK)
        return Fail(u"キューブマップテクスチャの作成に失敗しました\n");
      o->Texture = cube;
    } else {
      IDirect3DTexture9* texture = nullptr;
      if (D3D9Dev_CreateTexture_ASync(width, height, levels, usage, format, pool, &texture, nullptr, async) != S_OK)
        return Fail(u"テクスチャの作成に失敗しました\n");
      o->Texture = texture;
    }
  }
  // Level-0 surfaces are fetched once and kept as counted references: six for a cube map, one in
  // slot 0 for a plain texture.
  if (o->CubeMap) {
    for (int face = 0; face < 6; ++face) {
      if (o->Surfaces[face] != nullptr) continue;
      if (D3D9Cube_GetCubeMapSurface_ASync(Cube(o), static_cast<D3DCUBEMAP_FACES>(face), 0, &o->Surfaces[face], async) !=
          S_OK)
        return Fail(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
  } else if (o->Surfaces[0] == nullptr &&
             D3D9Tex_GetSurfaceLevel_ASync(Plain(o), 0, &o->Surfaces[0], async) != S_OK) {
    return Fail(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
  }
  // The contents of a new render target are undefined, so its level-0 surfaces are filled with
  // zero. The fill also runs when the objects already existed, so calling creation again on a draw
  // target wipes its picture.
  if (target)
    for (IDirect3DSurface9* surface : o->Surfaces)
      if (surface != nullptr) D3D9Dev_ColorFill_ASync(surface, nullptr, 0, async);
  return 0;
}

void ReleasePiece(GraphTexturePiece* piece) {
  D3D9TextureObjects* o = D3D9TextureObjectsOf(piece);
  if (o == nullptr) return;
  // Must come before the releases, while the pointer still names a live texture; otherwise a
  // remembered binding could later be compared with a new texture at the same address.
  if (o->Texture != nullptr) g_parts.ForgetTexture(o->Texture);
  // The surfaces hold references to the texture they belong to, so they are all dropped along with
  // it; one kept back would keep the texture's memory alive.
  for (IDirect3DSurface9*& surface : o->Surfaces) ReleaseCom(surface);
  ReleaseCom(o->MultisampleSurface);
  ReleaseCom(o->MultisampleDepth);
  ReleaseCom(o->Texture);
  std::free(o);
  // Clears only the stored pointer. A second release then finds nothing to do, and a later
  // creation allocates a fresh set.
  std::memset(piece->TextureRecord, 0, sizeof o);
}

// ---------------------------------------------------------------- upload

// A texture level locked as the writes lock it: a plain texture's level or a cube map face's.
HRESULT LockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, const RECT* rect, DWORD flags,
                  D3DLOCKED_RECT* locked, int async) {
  if (cube)
    return D3D9Cube_LockRect_ASync(static_cast<IDirect3DCubeTexture9*>(texture), static_cast<D3DCUBEMAP_FACES>(face),
                                   static_cast<UINT>(level), locked, rect, flags, async);
  return D3D9Tex_LockRect_ASync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), locked, rect, flags,
                                async);
}
// Face and level must be those given to LockLevel, since each level of each face is locked on its
// own.
void UnlockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int async) {
  if (cube)
    D3D9Cube_UnlockRect_ASync(static_cast<IDirect3DCubeTexture9*>(texture), static_cast<D3DCUBEMAP_FACES>(face),
                              static_cast<UINT>(level), async);
  else
    D3D9Tex_UnlockRect_ASync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), async);
}

// The surface of one level of a graph's texture (a counted reference the caller releases).
IDirect3DSurface9* LevelSurface(const D3D9TextureObjects* o, int face, int level, int async) {
  // Stays null when the call fails; the caller tests for that before copying.
  IDirect3DSurface9* surface = nullptr;
  if (o->CubeMap)
    D3D9Cube_GetCubeMapSurface_ASync(Cube(o), static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), &surface,
                                     async);
  else
    D3D9Tex_GetSurfaceLevel_ASync(Plain(o), static_cast<UINT>(level), &surface, async);
  return surface;
}

// One upload: the image, its alpha image and how they become the texture's pixels.
struct Upload {
  // The pointers are borrowed: an Upload lives for one transfer call and frees nothing.
  const GraphSharedImage* Shared;
  const BaseImage* Image;
  const BaseImage* Alpha;
  const PixelFormat* Target;  // null for a DXT texture
  D3DFORMAT Format;
  int TransparentFlag;
  int Async;

  // The rectangle src of the face's image converted into rows at out.
  void Convert(int face, std::uint8_t* out, int pitch, const RECT& src) const {
    // The colour key turns into alpha only if the texture can hold alpha and no alpha image
    // supplies it; a separate alpha image takes precedence over the key.
    const bool keyOut = TransparentFlag && FormatHasAlpha(Target) && Alpha == nullptr;
    // Cube faces lie one after another in the image, each Pitch x Height bytes. With a pitch of
    // 256 and a height of 64 a face takes 16384 bytes, so face 2 begins at byte 32768. The alpha
    // image is laid out the same way with its own pitch.
    const std::size_t faceBytes = static_cast<std::size_t>(Image->Pitch) * static_cast<std::size_t>(Image->Height);
    const std::size_t alphaBytes =
        Alpha != nullptr ? static_cast<std::size_t>(Alpha->Pitch) * static_cast<std::size_t>(Alpha->Height) : 0;
    // out is where the top-left pixel of src lands, not the corner of the texture. That fits a
    // locked rectangle, whose pBits already points at its own first pixel.
    ConvertPixelFormatRect(out, pitch, Target, Image->Data + faceBytes * static_cast<std::size_t>(face), Image->Pitch,
                           &Image->Format,
                           Alpha != nullptr ? Alpha->Data + alphaBytes * static_cast<std::size_t>(face) : nullptr,
                           Alpha != nullptr ? Alpha->Pitch : 0, Alpha != nullptr ? &Alpha->Format : nullptr, &src,
                           keyOut ? 1 : 0, Shared->ColourKey, 0, 0, AlphaFromRed(), 0, 0, 0);
  }
  // A blend graph's texture holds its value in alpha, where the border-wipe stages read it: a
  // transition image is an ordinary picture whose red (its grey) is that value.
  int AlphaFromRed() const { return Shared->Request.BlendGraph != 0 ? 1 : 0; }
  // The image is DXT of the texture's own format: its blocks go in as they are.
  bool BlocksFit() const { return DxtOfType(Image->Format.CompressedType) == Format && Format != D3DFMT_UNKNOWN; }
};

// Copies rows of blocks (or pixels) between two pitches.
void CopyRows(std::uint8_t* to, int toPitch, const std::uint8_t* from, std::size_t fromPitch, std::size_t rowBytes,
              int rows) {
  // Only rowBytes of each row are written, so padding in the destination pitch is left alone. Rows
  // are copied one by one because the device chooses the pitch of a lock and it may be wider than
  // the data.
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toPitch, from + static_cast<std::size_t>(y) * fromPitch,
                rowBytes);
}

// The bytes one lock of a texture's level takes at most while an image is converted into it.
// A lock's rows are memory the device holds beside the texture for as long as the lock lasts
// (and fills from the level first): a movie plane near the picture budget locked whole would
// take another 61 MB each frame, so a larger rectangle goes in horizontal bands of about this
// size, one lock each.
constexpr std::size_t kLockBandBytes = std::size_t{1} << 20;

// The rectangle src converted into lockTexture's level 0 at area (src's size, plus the border
// texel's column and row where extraX / extraY), one band of rows at a time.
int WriteBands(const Upload& u, IDirect3DBaseTexture9* lockTexture, bool cube, int face, const RECT& src,
               const RECT& area, bool extraX, bool extraY) {
  const int bytes = u.Target->PixelBytes;
  const int width = src.right - src.left, height = src.bottom - src.top;
  const std::size_t rowBytes =
      static_cast<std::size_t>(area.right - area.left) * static_cast<std::size_t>(std::max(bytes, 1));
  // For 1920 pixels of 4 bytes a row takes 7680 bytes, so a band is 1048576 / 7680 = 136 rows and
  // an image of 1080 rows takes eight locks, the last of 128 rows. A row longer than the band size
  // still goes one at a time. src needs at least one row, as clamp's upper bound must not fall
  // below 1.
  const int bandRows = static_cast<int>(std::clamp<std::size_t>(kLockBandBytes / rowBytes, 1, std::size_t(height)));
  for (int top = 0; top < height; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    // The border row goes with the image's last row, which it copies.
    const bool last = top + rows == height;
    // band (texture) and bandSrc (image) move down by the same amount, so row top of the rectangle
    // always meets row top of the area.
    const RECT band{area.left, area.top + top, area.right, area.top + top + rows + (last && extraY ? 1 : 0)};
    const RECT bandSrc{src.left, src.top + top, src.right, src.top + top + rows};
    D3DLOCKED_RECT locked{};
    // Flags stay 0 because a band covers only part of the level and the rest must keep its pixels.
    // If a later band fails, the earlier ones have already been written.
    if (LockLevel(lockTexture, cube, face, 0, &band, 0, &locked, u.Async) != S_OK)
      return Fail(u"テクスチャのロックに失敗しました\n");
    auto* out = static_cast<std::uint8_t*>(locked.pBits);
    u.Convert(face, out, locked.Pitch, bandSrc);
    // The extra column is repeated in each band but the extra row only in the last. Pixels of
    // other sizes than 2 or 4 bytes get no repeated border, though the area still includes it.
    if (bytes == 2 || bytes == 4) ExtendImageEdges(out, locked.Pitch, width, rows, bytes, extraX, last && extraY);
    UnlockLevel(lockTexture, cube, face, 0, u.Async);
  }
  return 0;
}

// The single-level write of one piece: lockTexture's level 0 is locked over the rectangle
// (the graph's own texture or a pooled copy of it; in bands where the image is converted), or
// with poolSurface a pooled surface that then goes into the graph's level 0.
int WriteSingleLevel(const Upload& u, const GraphTexturePiece* piece, const D3D9TextureObjects* o,
                     IDirect3DBaseTexture9* lockTexture, bool poolSurface, const RECT& src, const RECT& dest) {
  // Whole means the destination covers the full texture, not just the part the image uses; only
  // then can compressed blocks be copied as they are.
  const bool whole = dest.left == 0 && dest.top == 0 && dest.right == o->Width && dest.bottom == o->Height;
  const int width = src.right - src.left, height = src.bottom - src.top;
  // The border texel where the image part ends short of the texture's edge.
  const bool extraX = piece->UsedWidth < o->Width && dest.right == piece->UsedWidth;
  // With 100 used rows in a texture 128 high and a destination ending at 100, row 100 is written
  // too. Filtering at the picture's lower edge then blends with a copy of the last row instead of
  // whatever lies below.
  const bool extraY = piece->UsedHeight < o->Height && dest.bottom == piece->UsedHeight;
  const RECT area{dest.left, dest.top, dest.right + (extraX ? 1 : 0), dest.bottom + (extraY ? 1 : 0)};
  const int faces = o->CubeMap ? 6 : 1;
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    // Converted pixels going straight into a lockable texture take the banded path. Pooled
    // surfaces, matching blocks and the refused DXT case go on below with one lock per face.
    if (!poolSurface && !(whole && u.BlocksFit()) && !IsDxt(u.Format) && u.Target != nullptr) {
      result = WriteBands(u, lockTexture, o->CubeMap != 0, face, src, area, extraX, extraY);
      continue;
    }
    D3DLOCKED_RECT locked{};
    IDirect3DSurface9* staging = nullptr;
    int entry = -1;
    if (poolSurface) {
      // The staging surface has the size of the whole texture, so area names the same place in
      // both. From here on, each way out has to give the entry back to the pool.
      entry = Graphics_D3D9_SysMemTexturePool_WaitSurface(o->Width, o->Height, u.Format, u.Async);
      if (entry < 0) return Fail(u"テクスチャのロックに失敗しました\n");
      staging = SysMemSurfacePool.Entries[entry].Object;
      if (D3D9Surf_LockRect_ASync(staging, &locked, &area, D3DLOCK_DISCARD, u.Async) != S_OK) {
        Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry, u.Async);
        return Fail(u"テクスチャのロックに失敗しました\n");
      }
    } else if (LockLevel(lockTexture, o->CubeMap != 0, face, 0, &area, 0, &locked, u.Async) != S_OK) {
      return Fail(u"テクスチャのロックに失敗しました\n");
    }
    auto* out = static_cast<std::uint8_t*>(locked.pBits);
    // Block sizes round up, so 10 pixels need 3 blocks. The image's blocks are read as tightly
    // packed, without its Pitch, and a face's offset is its full block size times the face number.
    if (whole && u.BlocksFit()) {
      const int type = u.Image->Format.CompressedType;
      const std::size_t rowBytes = static_cast<std::size_t>((o->Width + 3) / 4) * BlockBytesOfType(type);
      const int rows = (o->Height + 3) / 4;
      CopyRows(out, locked.Pitch, u.Image->Data + rowBytes * static_cast<std::size_t>(rows) * face, rowBytes, rowBytes,
               rows);
    } else if (IsDxt(u.Format) || u.Target == nullptr) {
      // Nothing is written, and the caller hears of it.
      WriteLogText(kDxtRefusal);
      // The result is recorded rather than returned, so that the lock is still undone and a pooled
      // entry still goes back; the loop then ends.
      result = -1;
    } else {
      u.Convert(face, out, locked.Pitch, src);
      const int bytes = u.Target->PixelBytes;
      if (bytes == 2 || bytes == 4) ExtendImageEdges(out, locked.Pitch, width, height, bytes, extraX, extraY);
    }
    if (poolSurface) {
      // Unlocking has to precede UpdateSurface, which cannot read a locked surface. The entry is
      // returned only after the copy has been issued.
      D3D9Surf_UnlockRect_ASync(staging, u.Async);
      const POINT at{area.left, area.top};
      D3D9Dev_UpdateSurface_ASync(staging, &area, o->Surfaces[face], &at, u.Async);
      Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry, u.Async);
    } else {
      UnlockLevel(lockTexture, o->CubeMap != 0, face, 0, u.Async);
    }
  }
  return result;
}

// The mipmapped write of one piece into every level of lockTexture (or through pooled surfaces).
int WriteMipLevels(const Upload& u, const D3D9TextureObjects* o, IDirect3DBaseTexture9* lockTexture,
                   bool poolSurface, int levels, const RECT& src, const RECT& dest) {
  // Three routes follow: the image's stored blocks, its stored pixel levels, or levels generated
  // from its top level. The first two need the whole texture to be covered and lock lockTexture
  // directly. That holds because UploadIntoPiece asks for pooled surfaces, with a null
  // lockTexture, only for a partial rectangle.
  const bool whole = dest.left == 0 && dest.top == 0 && dest.right == o->Width && dest.bottom == o->Height;
  const bool cube = o->CubeMap != 0;
  const int faces = cube ? 6 : 1;
  const char16_t* lockFailure =
      cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n" : u"ミップマップテクスチャのロックに失敗しました\n";
  // An image with fewer levels than the texture cannot use the stored routes; its levels are then
  // generated, or refused for a DXT texture.
  const int imageLevels = u.Image->MipMapCount;
  if (whole && imageLevels >= levels && u.BlocksFit()) {
    // Each level's blocks as the image stores them: faces one after another, each from its
    // largest level down.
    const int blockBytes = BlockBytesOfType(u.Image->Format.CompressedType);
    const std::uint8_t* p = u.Image->Data;
    for (int face = 0; face < faces; ++face) {
      int w = o->Width, h = o->Height;
      // Runs over all levels the image stores, even those the texture lacks, because p must pass
      // the unused small levels to reach the next face.
      for (int level = 0; level < std::max(imageLevels, levels); ++level) {
        const std::size_t rowBytes = static_cast<std::size_t>((w + 3) / 4) * static_cast<std::size_t>(blockBytes);
        const int rows = (h + 3) / 4;
        if (level < levels) {
          D3DLOCKED_RECT locked{};
          if (LockLevel(lockTexture, cube, face, level, nullptr, 0, &locked, u.Async) != S_OK) return Fail(lockFailure);
          CopyRows(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, p, rowBytes, rowBytes, rows);
          UnlockLevel(lockTexture, cube, face, level, u.Async);
        }
        // A level never takes less than one block. A 16 x 16 DXT1 image advances by 128, 32, 8, 8
        // and 8 bytes as its sides go 16, 8, 4, 2, 1.
        p += rowBytes * static_cast<std::size_t>(rows);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
      }
    }
    return 0;
  }
  // Refused before any lock or allocation, so there is nothing to undo.
  if (IsDxt(u.Format) || u.Target == nullptr) return Fail(kDxtRefusal);
  const int bytes = u.Target->PixelBytes;
  if (whole && imageLevels >= levels) {
    // The image's own levels, already in the texture's format.
    const std::uint8_t* p = u.Image->Data;
    for (int face = 0; face < faces; ++face) {
      int w = o->Width, h = o->Height;
      // As with the blocks, levels beyond the texture's are stepped over but not copied, to keep p
      // right for the next face.
      for (int level = 0; level < std::max(imageLevels, levels); ++level) {
        const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
        if (level < levels) {
          D3DLOCKED_RECT locked{};
          if (LockLevel(lockTexture, cube, face, level, nullptr, 0, &locked, u.Async) != S_OK) return Fail(lockFailure);
          // Rows are copied byte for byte and read with no padding between them: w x bytes each.
          CopyRows(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, p, rowBytes, rowBytes, h);
          UnlockLevel(lockTexture, cube, face, level, u.Async);
        }
        p += rowBytes * static_cast<std::size_t>(h);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
      }
    }
    return 0;
  }
  // Levels made here: the rectangle converted at power-of-two size, then halved level by level.
  const int width = src.right - src.left, height = src.bottom - src.top;
  // A rectangle of 100 x 60 is worked on at 128 x 64; with 4-byte pixels that is a pitch of 512
  // and 32768 bytes per half of the work memory.
  const int w2 = NextPowerOfTwo(width), h2 = NextPowerOfTwo(height);
  const std::size_t pitch = static_cast<std::size_t>(w2) * static_cast<std::size_t>(bytes);
  const std::size_t half = pitch * static_cast<std::size_t>(h2);
  // One block holds two images of equal size: the current level and the one being halved from it.
  // The zeroing leaves the part beyond the converted rectangle at 0 for the first face.
  auto* work = static_cast<std::uint8_t*>(std::calloc(2, half));
  if (work == nullptr) return Fail(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    std::uint8_t* current = work;
    std::uint8_t* other = work + half;
    // Always lands in the first half, whichever half the previous face finished in.
    u.Convert(face, current, static_cast<int>(pitch), src);
    // The work levels are powers of two, so every halving has even sides (or 1).
    int levelWidth = w2, levelHeight = h2;
    for (int level = 0; level < levels && result == 0; ++level) {
      if (level > 0) {
        // Reads the current level and writes half its size into the other half; the pitch stays
        // that of level 0. levelWidth and levelHeight are still the sizes before halving and
        // change only afterwards.
        if (HalveImageForMipmap(u.Target, other, static_cast<int>(pitch), current, static_cast<int>(pitch), levelWidth,
                                levelHeight) < 0)
          break;  // a format halving does not know (not 16 or 32 bits): the lower levels stay
        // After the swap current is again the level about to be written. work itself never moves,
        // which lets it be freed at the end.
        std::swap(current, other);
        levelWidth = std::max(levelWidth / 2, 1);
        levelHeight = std::max(levelHeight / 2, 1);
      }
      const int textureWidth = std::max(o->Width >> level, 1), textureHeight = std::max(o->Height >> level, 1);
      // The destination shrinks with the level: a span of 3 to 10 becomes 1 to 5 at level 1 and 0
      // to 1 at level 3. At level 4 it would be empty, and the next lines widen it to one texel so
      // that small pictures still reach the lowest levels.
      RECT area{dest.left >> level, dest.top >> level, dest.right >> level, dest.bottom >> level};
      area.right = std::max(area.right, area.left + 1);
      area.bottom = std::max(area.bottom, area.top + 1);
      // Clipped against the texture's level and against the work image's level, so no row reads
      // past the pixels that this halving produced.
      area.right = std::min<LONG>(std::min<LONG>(area.right, textureWidth), area.left + levelWidth);
      area.bottom = std::min<LONG>(std::min<LONG>(area.bottom, textureHeight), area.top + levelHeight);
      // Clipping can leave nothing: in a texture 10 wide, the span 9 to 10 becomes 2 to 3 at level
      // 2, where the texture is only 2 wide. The level is skipped, but the next pass still halves,
      // so lower levels stay in step.
      if (area.left >= area.right || area.top >= area.bottom) continue;
      const std::size_t rowBytes = static_cast<std::size_t>(area.right - area.left) * static_cast<std::size_t>(bytes);
      D3DLOCKED_RECT locked{};
      if (poolSurface) {
        // Sized for this level rather than for level 0, so area is valid in both the staging
        // surface and the texture level.
        const int entry = Graphics_D3D9_SysMemTexturePool_WaitSurface(textureWidth, textureHeight, u.Format, u.Async);
        if (entry < 0) {
          result = Fail(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
          break;
        }
        IDirect3DSurface9* staging = SysMemSurfacePool.Entries[entry].Object;
        if (D3D9Surf_LockRect_ASync(staging, &locked, &area, D3DLOCK_DISCARD, u.Async) != S_OK) {
          Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry, u.Async);
          result = Fail(lockFailure);
          break;
        }
        CopyRows(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, current, pitch, rowBytes,
                 area.bottom - area.top);
        D3D9Surf_UnlockRect_ASync(staging, u.Async);
        IDirect3DSurface9* levelSurface = LevelSurface(o, face, level, u.Async);
        const POINT at{area.left, area.top};
        if (levelSurface != nullptr) D3D9Dev_UpdateSurface_ASync(staging, &area, levelSurface, &at, u.Async);
        // LevelSurface returned a counted reference, so it is dropped on each level; one left over
        // would keep the texture alive.
        ReleaseCom(levelSurface);
        Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry, u.Async);
      } else {
        if (LockLevel(lockTexture, cube, face, level, &area, 0, &locked, u.Async) != S_OK) {
          result = Fail(lockFailure);
          break;
        }
        CopyRows(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, current, pitch, rowBytes,
                 area.bottom - area.top);
        UnlockLevel(lockTexture, cube, face, level, u.Async);
      }
    }
  }
  std::free(work);
  return result;
}

// A render-target graph whose staging surface cannot be made, with one level and one texture:
// a one-level system-memory texture of the texture's size takes the rectangle at its place (over
// the target's current pixels where they can be read back) and UpdateTexture copies it in.
int UploadThroughSystemTexture(const Upload& u, const GraphSharedImage* shared, const RECT& rect, int destX,
                               int destY) {
  // Looks at the first piece alone, which suffices because the caller comes here only for graphs
  // with one piece and at most one level.
  GraphTexturePiece* piece = &shared->Pieces[0];
  const D3D9TextureObjects* o = D3D9TextureObjectsOf(piece);
  if (o == nullptr || o->Texture == nullptr) return -1;
  const int faces = o->CubeMap ? 6 : 1;
  const POINT origin{rect.left, rect.top};
  RECT dest{}, src{};
  // A negative result means that the rectangle misses the texture, which counts as success with
  // nothing to do.
  if (ConvertImageRectForTexture(piece, origin, rect.right - rect.left, rect.bottom - rect.top, destX, destY, &dest,
                                 &src, 0) < 0)
    return 0;
  IDirect3DBaseTexture9* staging = nullptr;
  const UINT width = static_cast<UINT>(o->Width), height = static_cast<UINT>(o->Height);
  HRESULT made = D3DERR_INVALIDCALL;
  // Size, kind and format repeat those of the graph's texture, because UpdateTexture requires
  // source and destination to match. The source has to be in system memory and the destination in
  // the default pool.
  if (o->CubeMap) {
    IDirect3DCubeTexture9* cube = nullptr;
    made = D3D9Dev_CreateCubeTexture_ASync(width, 1, 0, u.Format, D3DPOOL_SYSTEMMEM, &cube, nullptr, u.Async);
    staging = cube;
  } else {
    IDirect3DTexture9* plain = nullptr;
    made = D3D9Dev_CreateTexture_ASync(width, height, 1, 0, u.Format, D3DPOOL_SYSTEMMEM, &plain, nullptr, u.Async);
    staging = plain;
  }
  if (made != S_OK || staging == nullptr) return Fail(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    // The target's pixels first, so that what the rectangle does not cover stays.
    IDirect3DSurface9* level = nullptr;
    if (o->CubeMap) {
      D3D9Cube_GetCubeMapSurface_ASync(static_cast<IDirect3DCubeTexture9*>(staging), static_cast<D3DCUBEMAP_FACES>(face),
                                       0, &level, u.Async);
    } else {
      D3D9Tex_GetSurfaceLevel_ASync(static_cast<IDirect3DTexture9*>(staging), 0, &level, u.Async);
    }
    // The result is not tested; the upload goes on either way.
    if (level != nullptr && o->Surfaces[face] != nullptr) D3D9Dev_GetRenderTargetData(o->Surfaces[face], level);
    ReleaseCom(level);
    D3DLOCKED_RECT locked{};
    // Locked without a discard flag, to keep the pixels just read back around the rectangle.
    if (LockLevel(staging, o->CubeMap != 0, face, 0, &dest, 0, &locked, u.Async) != S_OK) {
      result = Fail(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
      break;
    }
    u.Convert(face, static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, src);
    UnlockLevel(staging, o->CubeMap != 0, face, 0, u.Async);
  }
  // Copied only when each face has been written, so a failed lock leaves the graph's texture as it
  // was.
  if (result == 0 && D3D9Dev_UpdateTexture_ASync(staging, o->Texture, u.Async) != S_OK) result = -1;
  ReleaseCom(staging);
  return result;
}

// A render-target graph: its textures cannot be locked, so the rectangle is converted into a
// system-memory surface first (one per face of a cube map) and copied into each target's level
// 0 with UpdateSurface: a plain texture's level-0 surface (and its multisample surface), or each
// cube face's. Render targets hold the image at level 0 only; their other levels come from
// drawing.
int UploadIntoRenderTarget(const Upload& u, const GraphRecord* graph, const RECT& rect, int destX, int destY,
                           int wholeTexture) {
  const GraphSharedImage* shared = graph->Shared;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int faces = shared->Request.CubeMap ? 6 : 1;
  IDirect3DSurface9* staging[6] = {};
  // ReleaseCom skips null entries and clears the rest, so this works at any stage of the loop
  // below, with some faces made and others not.
  const auto releaseStaging = [&] {
    for (IDirect3DSurface9*& surface : staging) ReleaseCom(surface);
  };
  for (int face = 0; face < faces; ++face) {
    // Sized to the source rectangle, not to the texture, so one conversion per face serves all
    // pieces or tiles the rectangle spans.
    if (D3D9Dev_CreateOffscreenPlainSurface_ASync(static_cast<UINT>(width), static_cast<UINT>(height), u.Format,
                                                  D3DPOOL_SYSTEMMEM, &staging[face], nullptr, u.Async) != S_OK) {
      // Released before the fallback, which makes its own staging texture and converts the image
      // again from the start.
      releaseStaging();
      if (shared->PieceCount == 1 && shared->MipLevels <= 1)
        return UploadThroughSystemTexture(u, shared, rect, destX, destY);
      return Fail(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    }
    D3DLOCKED_RECT locked{};
    if (D3D9Surf_LockRect_ASync(staging[face], &locked, nullptr, D3DLOCK_DISCARD, u.Async) != S_OK) {
      releaseStaging();
      return Fail(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    }
    u.Convert(face, static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, rect);
    D3D9Surf_UnlockRect_ASync(staging[face], u.Async);
  }

  int result = 0;
  const POINT origin{rect.left, rect.top};
  // Copies one part to all faces at the same place. The staging origin is the rectangle's corner:
  // with rect.left at 16, a source span of 80 to 144 is read from 64 to 128.
  const auto copy = [&](const D3D9TextureObjects* o, const RECT& dest, const RECT& src) {
    // The staging surfaces hold the rectangle from their corner.
    const RECT from{src.left - rect.left, src.top - rect.top, src.right - rect.left, src.bottom - rect.top};
    const POINT at{dest.left, dest.top};
    if (o == nullptr) return false;
    for (int face = 0; face < faces; ++face)
      if (o->Surfaces[face] == nullptr ||
          D3D9Dev_UpdateSurface_ASync(staging[face], &from, o->Surfaces[face], &at, u.Async) != S_OK)
        return false;
    if (o->MultisampleSurface != nullptr) D3D9Dev_UpdateSurface_ASync(staging[0], &from, o->MultisampleSurface, &at, u.Async);
    return true;
  };
  // With wholeTexture the rectangle is placed over the shared image's pieces; otherwise over this
  // graph's own tiles. In both loops a part that the rectangle misses is skipped, and the first
  // failed copy ends the loop.
  if (wholeTexture) {
    for (int i = 0; i < shared->PieceCount && result == 0; ++i) {
      RECT dest{}, src{};
      if (ConvertImageRectForTexture(&shared->Pieces[i], origin, width, height, destX, destY, &dest, &src, 0) < 0)
        continue;
      if (!copy(D3D9TextureObjectsOf(&shared->Pieces[i]), dest, src)) result = -1;
    }
  } else {
    for (int i = 0; i < graph->TileCount && result == 0; ++i) {
      RECT dest{}, src{};
      if (ConvertImageRectForTextureAlpha(&graph->Tiles[i], origin, width, height, destX, destY, &dest, &src, 0) < 0)
        continue;
      if (!copy(D3D9TextureObjectsOf(graph->Tiles[i].Piece), dest, src)) result = -1;
    }
  }
  if (result < 0) WriteLogText(u"描画可能テクスチャへの画像の転送に失敗しました\n");
  releaseStaging();
  return result;
}

// One target of a plain graph: the piece, where its part of the rectangle comes from and goes.
int UploadIntoPiece(const Upload& u, const GraphTexturePiece* piece, const RECT& src, const RECT& dest) {
  // Picks one of three routes: a managed texture is locked directly, a partial rectangle goes
  // through pooled surfaces with UpdateSurface, and a full one through a pooled texture with
  // UpdateTexture.
  const D3D9TextureObjects* o = D3D9TextureObjectsOf(piece);
  if (o == nullptr || o->Texture == nullptr) return -1;
  const int levels = std::max(u.Shared->MipLevels, 1);
  const bool whole = dest.left == 0 && dest.top == 0 && dest.right == o->Width && dest.bottom == o->Height;
  // Has to match the pool choice in CreatePiece. On an Ex device a managed request still produced
  // a default-pool texture, which is not locked here.
  const bool managed = u.Shared->Request.ManagedTexture != 0 && !D3D9_IsEx();
  const auto write = [&](IDirect3DBaseTexture9* texture, bool poolSurface) {
    return levels == 1 ? WriteSingleLevel(u, piece, o, texture, poolSurface, src, dest)
                       : WriteMipLevels(u, o, texture, poolSurface, levels, src, dest);
  };
  if (managed) return write(o->Texture, false);
  // Passing null for the texture is fine because a partial rectangle on the pooled path never
  // reads lockTexture.
  if (!whole) return write(nullptr, true);
  // The whole texture goes through a pooled system-memory copy and UpdateTexture.
  const int entry =
      Graphics_D3D9_SysMemTexturePool_WaitTexture(o->CubeMap, o->Width, o->Height, levels, u.Format, u.Async);
  // Once an entry is held, there is no early return until it has gone back to the pool.
  if (entry < 0) return Fail(u"テクスチャのロックに失敗しました\n");
  IDirect3DBaseTexture9* staging = SysMemTexturePool.Entries[entry].Object;
  int result = write(staging, false);
  // Skipped after a failed write, so half-filled staging pixels do not reach the graph.
  if (result == 0 && D3D9Dev_UpdateTexture_ASync(staging, o->Texture, u.Async) != S_OK) result = -1;
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(entry, u.Async);
  return result;
}

}  // namespace

D3D9GraphTextureParts& GetD3D9GraphTextureParts() { return g_parts; }

D3D9TextureObjects* D3D9TextureObjectsOf(const GraphTexturePiece* piece) {
  return TextureObjectsOf<D3D9TextureObjects>(piece);
}

// Null for a cube map as well as for a piece without objects, so a null result does not mean that
// the piece has no texture.
IDirect3DTexture9* D3D9PlainTextureOf(const GraphTexturePiece* piece) { return Plain(D3D9TextureObjectsOf(piece)); }

D3DFORMAT D3D9GraphTextureFormat(const GraphSharedImage* shared) {
  if (shared == nullptr) return D3DFMT_UNKNOWN;
  const D3DFORMAT table = TableFormat(shared);
  // The table has the first word: if it offers nothing, an explicitly requested format is not
  // tried.
  if (table == D3DFMT_UNKNOWN) return D3DFMT_UNKNOWN;
  const std::uint8_t asked = shared->Request.Direct3D9Format;
  if (asked == kDirect3D9FormatLuma8 || asked == kDirect3D9FormatLumaAlpha8) {
    const D3DFORMAT wanted = asked == kDirect3D9FormatLuma8 ? D3DFMT_L8 : D3DFMT_A8L8;
    // The luminance formats are used only if the adapter confirms them as textures for the current
    // screen format; otherwise the table's format stands in. Creation and upload both call this
    // function, so they arrive at the same format.
    return D3D9_CheckDeviceFormat(static_cast<UINT>(D3D9_SelectedAdapter()), D3D9Device.ScreenFormat, 0,
                                  D3DRTYPE_TEXTURE, wanted) == S_OK
               ? wanted
               : table;
  }
  // Codes outside 1 to 22 fall back to the table. A code inside the range is taken as it is,
  // without asking the device.
  const D3DFORMAT explicitFormat = ExplicitFormat(shared->Request.Direct3D9Format);
  return explicitFormat != D3DFMT_UNKNOWN ? explicitFormat : table;
}

const PixelFormat* Graphics_D3D9_GetFormatPixelFormat(D3DFORMAT format) {
  // The formats of the luminance and bump-map family, beside the codes DDS files share.
  static const PixelFormatRow<int> rows[] = {
      {50, 0, 0, 0, 0, 0, 1, 8, 0},
      {51, 0, 0, 0, 0, 0, 2, 8, 0},
      {60, 0, 0, 0, 0, 0, 2, 8, 0},
  };
  // Made the first time any is asked for.
  static const PixelFormatTable table(rows);
  // The local rows are searched first, so they win over the shared list for a format present in
  // both.
  if (const PixelFormat* own = table.Find(static_cast<int>(format))) return own;
  return FindD3DFormatCodePixelFormat(static_cast<std::uint32_t>(format));
}

int Graphics_D3D9_GraphTexture_Create(GraphSharedImage* shared, int asynchronous) {
  if (!D3D9_DeviceExists()) return -1;
  // A graph without pieces or records has no texture to make, and that counts as success.
  if (shared == nullptr || shared->Pieces == nullptr || shared->TextureRecords == nullptr) return 0;
  const D3DFORMAT table = TableFormat(shared);
  if (table == D3DFMT_UNKNOWN)
    return Fail(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  const D3DFORMAT format = D3D9GraphTextureFormat(shared);
  // Stops at the first piece that fails. Pieces made before it keep their objects, so the caller
  // has to release the graph or call again, which makes only what is missing.
  for (int i = 0; i < shared->PieceCount; ++i)
    if (CreatePiece(shared, &shared->Pieces[i], format, table, asynchronous) < 0) return -1;
  return 0;
}

int Graphics_D3D9_GraphTexture_Release(GraphSharedImage* shared) {
  // Needs no device check and can be repeated: a piece already released has an empty record and is
  // passed over.
  if (shared == nullptr || shared->Pieces == nullptr) return 0;
  for (int i = 0; i < shared->PieceCount; ++i) ReleasePiece(&shared->Pieces[i]);
  return 0;
}

namespace {

// The graph's one texture when a whole write can lock it: one level, no draw target or cube
// map, not managed, its pixels filling it (no border texel to repeat), four bytes a pixel.
D3D9TextureObjects* WholeWriteTexture(GraphSharedImage* shared) {
  // LockWhole and UnlockWhole both go through these tests, so they settle on the same texture as
  // long as the graph is not changed between the two calls.
  if (shared == nullptr || shared->Pieces == nullptr || shared->PieceCount != 1 || shared->MipLevels > 1) return nullptr;
  const TextureFormatRequest& request = shared->Request;
  if (request.DrawTarget || request.CubeMap || (request.ManagedTexture && !D3D9_IsEx())) return nullptr;
  const GraphTexturePiece& piece = shared->Pieces[0];
  D3D9TextureObjects* o = D3D9TextureObjectsOf(&piece);
  if (o == nullptr || Plain(o) == nullptr || piece.UsedWidth != o->Width || piece.UsedHeight != o->Height)
    return nullptr;
  const PixelFormat* format = Graphics_D3D9_GetFormatPixelFormat(D3D9GraphTextureFormat(shared));
  return format != nullptr && format->PixelBytes == 4 && format->CompressedType == 0 ? o : nullptr;
}

}  // namespace

// On success rows describes the locked memory itself. It stays valid until UnlockWhole, must not
// be freed, and has to be filled completely, since the previous pixels are discarded.
int Graphics_D3D9_GraphTexture_LockWhole(GraphSharedImage* shared, BaseImage* rows) {
  if (!D3D9_DeviceExists() || rows == nullptr) return -1;
  D3D9TextureObjects* o = WholeWriteTexture(shared);
  if (o == nullptr) return -1;
  // Draws still in the batch sample the pixels as they were.
  g_parts.FlushBatch(0);
  GetD3D9ApiHooks().FlushPendingModelDraw();
  const D3DFORMAT format = D3D9GraphTextureFormat(shared);
  // The first lock replaces the graph's texture with a dynamic one, and later locks reuse it. The
  // new texture and its surface are both obtained before the old ones are let go, so a failure
  // leaves the graph as it was.
  if (!o->Dynamic) {
    // Only a dynamic texture of the default pool takes a lock; it starts empty, as the whole
    // write fills it.
    IDirect3DTexture9* texture = nullptr;
    if (D3D9Dev_CreateTexture_ASync(static_cast<UINT>(o->Width), static_cast<UINT>(o->Height), 1, D3DUSAGE_DYNAMIC,
                                    format, D3DPOOL_DEFAULT, &texture, nullptr, 0) != S_OK)
      return Fail(u"テクスチャの作成に失敗しました\n");
    IDirect3DSurface9* surface = nullptr;
    if (D3D9Tex_GetSurfaceLevel_ASync(texture, 0, &surface, 0) != S_OK) {
      texture->Release();
      return Fail(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
    // Reported while the old texture still exists, for the same reason as in ReleasePiece.
    g_parts.ForgetTexture(o->Texture);
    ReleaseCom(o->Surfaces[0]);
    ReleaseCom(o->Texture);
    o->Texture = texture;
    o->Surfaces[0] = surface;
    o->Dynamic = 1;
  }
  D3DLOCKED_RECT locked{};
  // Discarding lets the driver hand out fresh memory instead of waiting for draws that still use
  // the old contents.
  if (D3D9Tex_LockRect_ASync(Plain(o), 0, &locked, nullptr, D3DLOCK_DISCARD, 0) != S_OK)
    return Fail(u"テクスチャのロックに失敗しました\n");
  *rows = BaseImage{};
  // The lookup cannot be null here, because WholeWriteTexture already required a four-byte pixel
  // format for the same texture format.
  rows->Format = *Graphics_D3D9_GetFormatPixelFormat(format);
  rows->Width = o->Width;
  rows->Height = o->Height;
  // The device sets the pitch, which may exceed Width x 4, so rows must be stepped by Pitch.
  rows->Pitch = locked.Pitch;
  rows->Data = static_cast<std::uint8_t*>(locked.pBits);
  return 0;
}

int Graphics_D3D9_GraphTexture_UnlockWhole(GraphSharedImage* shared) {
  if (!D3D9_DeviceExists()) return -1;
  D3D9TextureObjects* o = WholeWriteTexture(shared);
  // A texture that is not dynamic was never locked through LockWhole, so there is nothing to
  // unlock.
  if (o == nullptr || !o->Dynamic) return -1;
  return D3D9Tex_UnlockRect_ASync(Plain(o), 0, 0) == S_OK ? 0 : -1;
}

// Drops the Direct3D objects but leaves the shared images in the live list, which is where
// RestoreAllGraphs finds them again. Movies are told separately that their surface is gone.
int Graphics_D3D9_GraphTextures_ReleaseAllGraphs() {
  for (GraphSharedImage* shared : LiveDeviceSharedImages()) {
    Graphics_D3D9_GraphTexture_Release(shared);
    if (shared->MovieHandle >= 0) GetGraphicsModuleHost().InvalidateMovieSurface(shared->MovieHandle);
  }
  return 0;
}

// Remakes textures and surfaces, not the pixels that were in them. One failure does not stop the
// rest; it only makes the final result -1.
int Graphics_D3D9_GraphTextures_RestoreAllGraphs() {
  int result = 0;
  for (GraphSharedImage* shared : LiveDeviceSharedImages())
    if (Graphics_D3D9_GraphTexture_Create(shared, 0) < 0) result = -1;
  return result;
}

int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT* sourceRect, int destX, int destY, const GraphRecord* graph,
                                            const BaseImage* image, const BaseImage* alphaImage, int transparentFlag,
                                            int useAlpha, int wholeTexture, int asynchronous) {
  (void)useAlpha;  // the alpha comes from the colour image's own format through the conversion
  if (!D3D9_DeviceExists()) return -1;
  // Done before the arguments are examined, so the queued draws go out even when the call then
  // finds nothing to copy.
  g_parts.FlushBatch(asynchronous);
  GetD3D9ApiHooks().FlushPendingModelDraw();
  // An empty rectangle returns 0 before the graph and image are tested, so a null graph together
  // with an empty rectangle is not an error.
  if (sourceRect == nullptr || sourceRect->right - sourceRect->left < 1 || sourceRect->bottom - sourceRect->top < 1)
    return 0;
  if (graph == nullptr || graph->Shared == nullptr || image == nullptr) return -1;
  const GraphSharedImage* shared = graph->Shared;
  const D3DFORMAT format = D3D9GraphTextureFormat(shared);
  const Upload u{shared, image, alphaImage, Graphics_D3D9_GetFormatPixelFormat(format), format, transparentFlag,
                 asynchronous};
  if (shared->Request.DrawTarget) {
    // The draw-target route always converts pixels, so it needs a pixel format to convert into.
    if (u.Target == nullptr) return -1;
    return UploadIntoRenderTarget(u, graph, *sourceRect, destX, destY, wholeTexture);
  }
  const POINT origin{sourceRect->left, sourceRect->top};
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  const int blocks = image->Format.CompressedType != 0 ? 1 : 0;
  if (wholeTexture) {
    // The first failing piece ends the upload, and pieces written before it keep their new pixels.
    // The tile loop below behaves the same way.
    for (int i = 0; i < shared->PieceCount; ++i) {
      RECT dest{}, src{};
      if (ConvertImageRectForTexture(&shared->Pieces[i], origin, width, height, destX, destY, &dest, &src, blocks) < 0)
        continue;
      if (UploadIntoPiece(u, &shared->Pieces[i], src, dest) < 0) return -1;
    }
    return 0;
  }
  for (int i = 0; i < graph->TileCount; ++i) {
    RECT dest{}, src{};
    if (ConvertImageRectForTextureAlpha(&graph->Tiles[i], origin, width, height, destX, destY, &dest, &src, blocks) < 0)
      continue;
    if (UploadIntoPiece(u, graph->Tiles[i].Piece, src, dest) < 0) return -1;
  }
  return 0;
}

int Graphics_D3D9_GetGraphTransferFormat(const GraphSharedImage* shared, int imageType, int* decodeImage, int alphaType,
                                         int* decodeAlpha) {
  // Answers 1 where an image must be decoded to pixels before transfer and 0 where it can stay as
  // it is. Type 1 on a DXT1 table format gives 0, type 5 on the same format gives 1, and type 0
  // gives 0 because there are no blocks to decode.
  const bool textured = shared != nullptr && shared->Request.DeviceTexture != 0;
  const D3DFORMAT table = TableFormat(shared);
  const auto needs = [&](int type) {
    if (type <= 0) return 0;
    if (!textured) return 1;
    // Block types that Direct3D 9 has no format for (BC7) are decoded as well.
    const D3DFORMAT direct = DxtOfType(type);
    return direct == D3DFMT_UNKNOWN || direct != table ? 1 : 0;
  };
  if (decodeImage != nullptr) *decodeImage = needs(imageType);
  if (decodeAlpha != nullptr) *decodeAlpha = alphaType < 0 ? 0 : needs(alphaType);
  return 0;
}

int Graphics_D3D9_FillGraph(const GraphRecord* graph, int red, int green, int blue, int alpha, int asynchronous) {
  if (!D3D9_DeviceExists()) return -1;
  // The result 2 sets a graph that cannot be filled this way apart from success (0) and a missing
  // device (-1).
  if (graph == nullptr || graph->Shared == nullptr || !graph->Shared->Request.DrawTarget) return 2;
  g_parts.FlushBatch(asynchronous);
  GetD3D9ApiHooks().FlushPendingModelDraw();
  g_parts.EndScene();
  // Packed as alpha, red, green, blue from the top byte down: alpha 255 and red 255 alone give
  // 0xFFFF0000. Each channel keeps its low eight bits, so 256 becomes 0 rather than 255.
  const DWORD colour = (static_cast<DWORD>(alpha & 0xFF) << 24) | (static_cast<DWORD>(red & 0xFF) << 16) |
                       (static_cast<DWORD>(green & 0xFF) << 8) | static_cast<DWORD>(blue & 0xFF);
  for (int i = 0; i < graph->TileCount; ++i) {
    const GraphTileDrawRecord& tile = graph->Tiles[i];
    const D3D9TextureObjects* o = D3D9TextureObjectsOf(tile.Piece);
    if (o == nullptr || o->Surfaces[0] == nullptr) continue;
    // Only the tile's own rectangle is filled, so other parts of the same texture keep their
    // pixels.
    const RECT area{tile.SourceX, tile.SourceY, tile.SourceX + tile.Width, tile.SourceY + tile.Height};
    D3D9Dev_ColorFill_ASync(o->Surfaces[0], &area, colour, asynchronous);
  }
  return 0;
}

int Graphics_D3D9_BltGraphToGraph(const GraphRecord* destination, const GraphRecord* source, int sourceHandle,
                                  int surface, int mipLevel, const RECT& sourceRect, int destX, int destY) {
  if (!D3D9_DeviceExists()) return -1;
  if (destination == nullptr || destination->Shared == nullptr || destination->TileCount < 1) return -1;
  g_parts.FlushBatch(0);
  GetD3D9ApiHooks().FlushPendingModelDraw();
  g_parts.EndScene();
  const int width = sourceRect.right - sourceRect.left, height = sourceRect.bottom - sourceRect.top;
  if (width <= 0 || height <= 0) return 0;
  // A draw target can take the pixels by a direct surface copy. Other graphs have them read back
  // into memory and uploaded like an ordinary image.
  if (destination->Shared->Request.DrawTarget) {
    IDirect3DSurface9* from = nullptr;
    if (source != nullptr) {
      const D3D9TextureObjects* o = source->TileCount > 0 ? D3D9TextureObjectsOf(source->Tiles[0].Piece) : nullptr;
      if (o != nullptr)
        from = o->MultisampleSurface != nullptr ? o->MultisampleSurface : o->Surfaces[std::clamp(surface, 0, 5)];
    } else {
      // No source graph means the screen: the sub back buffer if it exists, else the back buffer.
      from = D3D9Device.SubBackBufferSurface != nullptr ? D3D9Device.SubBackBufferSurface : D3D9Device.BackBufferSurface;
    }
    const D3D9TextureObjects* to = D3D9TextureObjectsOf(destination->Tiles[0].Piece);
    if (from == nullptr || to == nullptr || to->Surfaces[0] == nullptr) return 0;
    // The same size as the source rectangle, so the copy does not scale and needs no filter.
    const RECT target{destX, destY, destX + width, destY + height};
    D3D9Dev_StretchRect(from, &sourceRect, to->Surfaces[0], &target, D3DTEXF_NONE);
    return 0;
  }
  BaseImage view{};
  // view describes pixels that stay locked until UnlockDrawTargetPixels, so the transfer has to
  // sit between the two calls. A failed lock leaves nothing to unlock.
  if (g_parts.LockDrawTargetPixels(&sourceRect, &view, sourceHandle, surface, mipLevel) < 0) return -1;
  g_parts.TransferImageToGraph(&view, destX, destY, destination);
  g_parts.UnlockDrawTargetPixels();
  return 0;
}

int Graphics_D3D9_CopySurfaceToGraph(IDirect3DSurface9* surface, const GraphSharedImage* shared) {
  if (!D3D9_DeviceExists()) return -1;
  if (surface == nullptr || shared == nullptr || shared->PieceCount < 1) return 0;
  const D3D9TextureObjects* o = D3D9TextureObjectsOf(&shared->Pieces[0]);
  if (o == nullptr || o->Surfaces[0] == nullptr) return 0;
  // The same rectangle serves source and destination, so the given surface must be at least as
  // large as the texture. Only the first piece is filled.
  const RECT area{0, 0, o->Width, o->Height};
  D3D9Dev_StretchRect(surface, &area, o->Surfaces[0], &area, D3DTEXF_NONE);
  return 0;
}

int Graphics_D3D9_VertexBuffer_SetData(D3D9BufferHandleRecord* record, int first, const void* data, int count) {
  if (record == nullptr || record->VertexBuffer == nullptr) return 0;
  // first and count are in elements: with 32-byte elements, first 10 and count 4 lock 128 bytes
  // from byte 320. The range must lie inside the buffer, and data must hold that many bytes.
  const UINT offset = static_cast<UINT>(first * record->ElementSize);
  const UINT size = static_cast<UINT>(count * record->ElementSize);
  void* locked = nullptr;
  if (D3D9Buf_Lock(record->VertexBuffer, offset, size, &locked, 0) != S_OK)
    return Fail(u"頂点バッファのロックに失敗しました\n");
  std::memcpy(locked, data, size);
  D3D9Buf_Unlock(record->VertexBuffer);
  return 0;
}

int Graphics_D3D9_IndexBuffer_SetData(D3D9BufferHandleRecord* record, int first, const void* data, int count) {
  if (record == nullptr || record->IndexBuffer == nullptr) return 0;
  // Also counted in elements: for 16-bit indices, first 6 and count 3 give 6 bytes from byte 12.
  const UINT offset = static_cast<UINT>(first * record->ElementSize);
  const UINT size = static_cast<UINT>(count * record->ElementSize);
  void* locked = nullptr;
  if (D3D9Buf_Lock(record->IndexBuffer, offset, size, &locked, 0) != S_OK)
    return Fail(u"インデックスバッファのロックに失敗しました\n");
  std::memcpy(locked, data, size);
  D3D9Buf_Unlock(record->IndexBuffer);
  return 0;
}

int Graphics_D3D9_VertexBufferHandle_Terminate(D3D9BufferHandleRecord* record) {
  return Graphics_D3D9_BufferHandle_ReleaseBuffer(record);
}

}  // namespace ZeDod
