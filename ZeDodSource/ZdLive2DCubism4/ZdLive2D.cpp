/*
 * Starts and ends the Live2D support and opens the built-in shader pack that suits the graphics
 * API. Starting registers the model handle type, then starts the framework, then loads the core
 * library and the pack; if a step fails, TerminateLive2D undoes what was done. A pack goes from
 * text to an LZ stream to a memory image, which is mounted as an archive. The progress is kept in
 * one static state, while each pack remembers for itself whether its text has been unpacked.
 */
#include "ZeDodSource/ZdLive2DCubism4/ZdLive2D.h"

#include <cstring>

#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLive2DCubism4Win/Live2DCore.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

#include "Live2DShaderPacks.inc"

// The model side is not part of this build; the record only owns a pointer to one.
class D_CubismModel : public CsmHeapObject {
 public:
  // Must stay virtual, because records delete their model through this base type.
  virtual ~D_CubismModel() = default;
};

namespace {

int InitLive2DModelRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<Live2DModelRecord*>(header);
  record->Values[0] = record->Values[1] = 0;
  record->Scales[0] = record->Scales[1] = 1.0f;
  record->Flag = 0;
  // These defaults make a record without a model valid to release: deleting the null Model does
  // nothing.
  record->Index = -1;
  record->Model = nullptr;
  return 0;
}

int ReleaseLive2DModelRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<Live2DModelRecord*>(header);
  delete record->Model;
  record->Model = nullptr;
  return 0;
}

void CloseShaderPack(Live2DState& s) {
  // The archive was opened on the memory of ShaderImage, so it is closed before that memory is
  // freed. The flag and the pointer are reset, so a repeated call does nothing.
  if (s.ShaderArchiveOpen) CloseMountedArchive(s.ShaderArchive);
  s.ShaderArchiveOpen = 0;
  if (s.ShaderImage != nullptr) TaggedFree(s.ShaderImage);
  s.ShaderImage = nullptr;
}

}  // namespace

Live2DState& GetLive2DState() {
  static Live2DState state;
  return state;
}

Live2DShaderBlob& GetLive2DShaderBlob(int direct3D11) {
  // The -1 leaves out the terminator of the text. The blobs are static, so the unpacked bytes and
  // Decoded last from one open to the next.
  static Live2DShaderBlob d3d11{kLive2DShaderPackD3D11, sizeof(kLive2DShaderPackD3D11) - 1, 0, 0};
  static Live2DShaderBlob d3d9{kLive2DShaderPackD3D9, sizeof(kLive2DShaderPackD3D9) - 1, 0, 0};
  return direct3D11 ? d3d11 : d3d9;
}

int OpenLive2DShaderPack(Live2DShaderBlob& blob) {
  Live2DState& s = GetLive2DState();
  if (!blob.Decoded) {
    // The text packing is undone once, into the blob's own bytes (the bytes are fewer than
    // the characters); a second open finds the LZ stream already there.
    const std::int64_t packed = DecodeSixBitText(blob.Text, blob.TextLength, nullptr, 0);
    // The result is copied back over the text, so it must not be longer than the text.
    if (packed < 0 || static_cast<std::uint64_t>(packed) > blob.TextLength) return -1;
    void* work = ZD_MALLOC(static_cast<std::size_t>(packed));
    if (work == nullptr) return -1;
    // Decoding into a separate block leaves the text whole if it fails, and a later call can try
    // again.
    const bool ok = DecodeSixBitText(blob.Text, blob.TextLength, work, static_cast<std::size_t>(packed)) == packed;
    if (ok) std::memcpy(blob.Text, work, static_cast<std::size_t>(packed));
    TaggedFree(work);
    if (!ok) return -1;
    blob.PackedSize = static_cast<std::size_t>(packed);
    blob.Decoded = 1;
  }
  // Releases a pack from an earlier open before its pointer is overwritten.
  CloseShaderPack(s);
  const std::int64_t size = DecodeLz(blob.Text, blob.PackedSize, nullptr, 0);
  if (size <= 0) return -1;
  s.ShaderImage = ZD_MALLOC(static_cast<std::size_t>(size));
  if (s.ShaderImage == nullptr) return -1;
  if (DecodeLz(blob.Text, blob.PackedSize, s.ShaderImage, static_cast<std::size_t>(size)) != size) {
    CloseShaderPack(s);
    return -1;
  }
  InitializeMountedArchive(s.ShaderArchive);
  if (OpenArchiveFromMemoryImage(s.ShaderArchive, s.ShaderImage, static_cast<std::uint64_t>(size), 0, 0, nullptr,
                                 nullptr) < 0) {
    // ShaderArchiveOpen is still 0 here, so only the image is freed.
    CloseShaderPack(s);
    return -1;
  }
  s.ShaderArchiveOpen = 1;
  return 0;
}

int LoadLive2DPlatform() {
  if (LoadLive2DCore() < 0) return -1;
  const int api = GetGraphicsApi();
  GetLive2DState().Direct3D11 = api == 2 ? 1 : 0;
  if (api == 2) return OpenLive2DShaderPack(GetLive2DShaderBlob(1));
  if (api == 1) return OpenLive2DShaderPack(GetLive2DShaderBlob(0));
  return -1;  // the software renderer has no Live2D drawing
}

void DeleteAllLive2DModels() {
  if (HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag) DeleteAllHandles(HANDLETYPE_LIVE2D_MODEL, nullptr);
}

int InitializeLive2D() {
  Live2DState& s = GetLive2DState();
  if (s.Initialized) return 0;
  // The chain stops at the first failure, and the later steps are not tried.
  if (RegisterHandleType(HANDLETYPE_LIVE2D_MODEL, sizeof(Live2DModelRecord), Live2DModelMaxCount,
                         InitLive2DModelRecord, ReleaseLive2DModelRecord, nullptr, "Live2DModel") < 0 ||
      CsmStartFramework() < 0 || LoadLive2DPlatform() < 0) {
    TerminateLive2D();
    return -1;
  }
  s.Initialized = 1;
  return 0;
}

// Runs after a failed start and again at the library end: every step checks and clears what
// it undoes, so the second run frees nothing twice.
int TerminateLive2D() {
  Live2DState& s = GetLive2DState();
  // Models go while their type is still registered and the core library still loaded, since
  // releasing a record deletes its model.
  if (HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag) {
    DeleteAllHandles(HANDLETYPE_LIVE2D_MODEL, nullptr);
    UnregisterHandleType(HANDLETYPE_LIVE2D_MODEL);
  }
  UnloadLive2DCore();
  CsmEndFramework();
  CloseShaderPack(s);
  s.Initialized = 0;
  return 0;
}

}  // namespace ZeDod
