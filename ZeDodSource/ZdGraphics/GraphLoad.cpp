// Graph loading: the entry points, the request builders, the single-image loader (at once or
// on the loader queue) and the set-up of a graph from decoded images.
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphLoadInternal.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

namespace {

// Turns an image source into a graph handle. An entry point freezes the options in force into
// settings, and a builder joins them with the source in a request that runs on the calling thread
// or is packed into a record for the loader queue. Both ways meet in LoadGraphRequestCore, which
// decodes, sets the graph up, transfers the pixels and then tries as a movie what did not decode.
// The handle exists before decoding starts, so a queued load can return it at once, and the caller
// of the core settles it afterwards. Host supplies the outside services on both threads.
GraphLoadHost Host;

// Runs a queued load to its end. A new load that fails gives up its handle here, since the caller
// already received it and nobody else would release it; a failed reload only ends the loading
// mark, so the caller keeps the graph.
void LoadGraphAsyncWorker(AsyncLoadRecord* record) {
  UnpackedGraphLoadRequest unpacked;
  UnpackGraphLoadRequest(record->Arguments, &unpacked);
  GraphLoadRequest& request = unpacked.Request;
  const int result = LoadGraphRequestCore(&request, 1);
  if (result < 0 && !request.Reload) {
    EndHandleLoadAndRelease(request.Graph);
  } else {
    EndHandleLoad(request.Graph);
  }
}

// The whole request with its path and base image records, ready for the loader queue.
AsyncLoadRecord* MakeLoadRecord(const GraphLoadRequest& request, AsyncLoadProcedure procedure) {
  int bytes = 0;
  // The first pass has no target and only adds up the size; the second, with the offset back at 0,
  // writes the same items into the record. Both passes need the same request, or the size would
  // not fit.
  if (!PackGraphLoadRequest(nullptr, &bytes, request)) return nullptr;
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  if (record == nullptr) return nullptr;
  int offset = 0;
  PackGraphLoadRequest(record->Arguments, &offset, request);
  record->Procedure = procedure;
  return record;
}

}  // namespace

// Returns the one shared instance by reference, so other parts of the library put their functions
// into its slots. Loads read the slots on the calling thread and on the loader thread.
GraphLoadHost& GetGraphLoadHost() { return Host; }

void WaitWhileInactiveForLoad(int onLoaderThread) {
  if (!onLoaderThread) Host.WaitWhileInactive();
}

// Writes the request as a flat run of items: the struct, the path, a flag and record for each base
// image, then the handles. UnpackGraphLoadRequest reads them in this same order, so a change here
// needs the matching change there. Memory images and the pixels behind a base image travel as
// pointers only, so they have to outlive a queued load.
bool PackGraphLoadRequest(std::uint8_t* target, int* offset, const GraphLoadRequest& request) {
  GraphLoadRequest copy = request;
  // The preset array belongs to the caller's settings and is used before queueing.
  copy.Settings.Setup.HandleArray = nullptr;
  copy.Settings.Setup.HandleArrayCount = 0;
  char16_t full[2048];
  const char16_t* path = nullptr;
  if (request.Path != nullptr) {
    // The size is passed in bytes, 4096 for 2048 units. A full path keeps the queued load
    // independent of the current directory at the time the loader gets to it.
    MakeFullPath(request.Path, full, sizeof full, nullptr);
    full[2047] = 0;
    path = full;
  }
  // A handle takes 4 bytes, so the limit of 60000 allows 15000 pieces; a grid of 128 needs 512.
  // The test comes before the first item is packed, so a refusal leaves target and offset
  // untouched.
  const int handleBytes = request.DivHandles != nullptr ? request.DivCount * 4 : 0;
  if (handleBytes < 0 || handleBytes > 60000) return false;
  PackASyncArgBytes(target, offset, &copy, sizeof copy);
  PackASyncArgString(target, offset, path);
  PackASyncArgInt(target, offset, request.Image != nullptr ? 1 : 0);
  if (request.Image != nullptr) PackASyncArgBytes(target, offset, request.Image, sizeof(BaseImage));
  PackASyncArgInt(target, offset, request.AlphaImage != nullptr ? 1 : 0);
  if (request.AlphaImage != nullptr) PackASyncArgBytes(target, offset, request.AlphaImage, sizeof(BaseImage));
  PackASyncArgBytes(target, offset, request.DivHandles, handleBytes);
  return true;
}

// Rebuilds the request from a record. The pointers copied with the struct belong to the queueing
// call, so path, base images and handle array are pointed at storage inside out; out must
// therefore stay in place for as long as its request is used.
void UnpackGraphLoadRequest(const std::uint8_t* source, UnpackedGraphLoadRequest* out) {
  int offset = 0, count = 0;
  const std::uint8_t* bytes = UnpackASyncArgBytes(source, &offset, &count);
  std::memcpy(&out->Request, bytes, sizeof out->Request);
  const char16_t* path = UnpackASyncArgString(source, &offset, out->Path);
  out->Request.Path = path != nullptr ? out->Path.c_str() : nullptr;
  out->Request.Image = nullptr;
  out->Request.AlphaImage = nullptr;
  if (UnpackASyncArgInt(source, &offset) != 0) {
    std::memcpy(&out->Image, UnpackASyncArgBytes(source, &offset, &count), sizeof(BaseImage));
    out->Request.Image = &out->Image;
  }
  if (UnpackASyncArgInt(source, &offset) != 0) {
    std::memcpy(&out->Alpha, UnpackASyncArgBytes(source, &offset, &count), sizeof(BaseImage));
    out->Request.AlphaImage = &out->Alpha;
  }
  bytes = UnpackASyncArgBytes(source, &offset, &count);
  // DivHandles becomes a private copy of the array. A -1 written there after a failure on the
  // loader does not reach the caller's array.
  out->Handles.assign(static_cast<std::size_t>(count / 4), -1);
  if (count > 0) std::memcpy(out->Handles.data(), bytes, out->Handles.size() * 4);
  out->Request.DivHandles = out->Handles.empty() ? nullptr : out->Handles.data();
}

// Captures the options in force now, so a queued load is not affected by later changes to them.
// The zero fill comes first and gives the fields not set below, such as the movie options, a
// defined value. Each call is paired with FreeGraphLoadSettings.
int InitGraphLoadSettings(GraphLoadSettings* settings) {
  std::memset(settings, 0, sizeof *settings);
  CaptureImageLoadSettings(&settings->Image);
  InitGraphSetupSettings(&settings->Setup);
  settings->NoTransparentColour = GetGraphTransferWaitFlag();
  // What a graph was loaded from is kept only for the library's own restore after a device
  // loss: a caller that restores its graphs itself would hold a copy of every file it loaded
  // from memory (a picture's file beside its pixels) that nothing reads.
  settings->NoReloadSource = HasGraphRestoreCallback();
  return 0;
}

void FreeGraphLoadSettings(GraphLoadSettings* settings) { FreeGraphSetupSettings(&settings->Setup); }

// ---------------------------------------------------------------- entry points

bool WidePathFromText(const char* path, std::u16string& out) {
  if (path == nullptr) return false;
  const std::size_t length = std::strlen(path);
  std::vector<char16_t> buffer(length + 16);
  if (ConvertStringCharCode(path, -1, GetTextCharCode(), buffer.data(),
                            static_cast<std::uint32_t>(buffer.size() * sizeof(char16_t)), CHARCODE_UTF16LE) <= 0) {
    return false;
  }
  out = buffer.data();
  return true;
}

HandleValue LoadGraphFileWithOption(const char* path, int alphaOption) {
  std::u16string wide;
  if (!WidePathFromText(path, wide)) return -1;
  return LoadGraphFileWide(wide.c_str(), alphaOption);
}

HandleValue LoadGraphFileDefault(const char* path) { return LoadGraphFileWithOption(path, 1); }

HandleValue LoadGraphFileWide(const char16_t* path, int alphaOption) {
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  // The settings are freed right after this call even if the load was queued. That works because
  // the request was packed with its own copy and without the preset handle array.
  const HandleValue result = LoadGraphFile(settings, 0, -1, path, alphaOption, IsASyncLoadEnabled(), 0);
  FreeGraphLoadSettings(&settings);
  return result;
}

HandleValue LoadGraphFileWideDefault(const char16_t* path) { return LoadGraphFileWide(path, 1); }

// Switches the alpha channel option on just for this call. The option is captured while the
// settings are made, so putting the old value back straight away does not disturb a load still in
// the queue, and it is put back after a failure too.
HandleValue LoadGraphFileAlpha(const char* path) {
  std::u16string wide;
  if (!WidePathFromText(path, wide)) return -1;
  const int previous = GetGraphCreateAlphaChannel();
  SetGraphCreateAlphaChannel(1);
  const HandleValue result = LoadGraphFileWideDefault(wide.c_str());
  SetGraphCreateAlphaChannel(previous);
  return result;
}

// Refills the one graph given, which must already have the size of the image; no grid is cut here.
// Returns 0 or -1.
int LoadDivGraphFileChar(const char* path, HandleValue graph) {
  std::u16string wide;
  if (!WidePathFromText(path, wide)) return -1;
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  const int result = LoadGraphFile(settings, 1, graph, wide.c_str(), 1, IsASyncLoadEnabled(), 0);
  FreeGraphLoadSettings(&settings);
  return result;
}

HandleValue LoadGraphFromMemoryImage(const void* data, int size) {
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  const HandleValue result = LoadGraphFromMemory(settings, 0, -1, data, size, IsASyncLoadEnabled());
  FreeGraphLoadSettings(&settings);
  return result;
}

int ReloadGraphFromMemoryImage(const void* data, int size, HandleValue graph) {
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  const int result = LoadGraphFromMemory(settings, 1, graph, data, size, IsASyncLoadEnabled());
  FreeGraphLoadSettings(&settings);
  return result;
}

int LoadDivGraphFromMemoryImage(const void* data, int size, HandleValue* handles) {
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  // Cuts 128 pieces, 16 across and 8 down, each 8 x 16, so the decoded image has to be at least 16
  // * 8 = 128 wide and 8 * 16 = 128 high. The handles array needs room for 128 entries.
  const int result =
      LoadDivGraphFile(settings, nullptr, data, size, 128, 16, 8, 0, 8, 8.0f, 16, 16.0f, handles, 1, 0, nullptr, 0,
                       IsASyncLoadEnabled());
  FreeGraphLoadSettings(&settings);
  return result;
}

// Works at once on the calling thread, without the request path, and stores no reload source. The
// image remains the caller's.
HandleValue MakeGraphFromBaseImage(const BaseImage* image) {
  if (image == nullptr) return -1;
  GraphSetupSettings settings;
  InitGraphSetupSettings(&settings);
  HandleValue handle = NewGraphHandle(settings.PresetHandleIndex > 0 ? settings.PresetHandleIndex : -1, 0);
  if (handle >= 0) {
    // The set-up and transfer functions take a writable record, so they get a copy; the copy still
    // points at the caller's pixels.
    BaseImage copy = *image;
    if (SetupGraphForImage(settings, handle, &copy, nullptr, 0) < 0 ||
        TransferImageToGraphAt(&copy, nullptr, 0, 0, handle, GetGraphTransferWaitFlag() ? 0 : 1, 0) < 0) {
      ReleaseHandle(handle, 0, 0);
      handle = -1;
    }
  }
  FreeGraphSetupSettings(&settings);
  return handle;
}

// ---------------------------------------------------------------- request builders

namespace {

// Starts from all zeros, so a source the builder does not fill in stays null and the loaders can
// tell the sources apart by testing pointers. The settings are copied as a plain struct and still
// share what they point to.
GraphLoadRequest NewRequest(const GraphLoadSettings& settings, int reload, HandleValue graph) {
  GraphLoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.Settings = settings;
  request.Reload = reload;
  request.Graph = graph;
  request.WholeImageGraph = -1;
  return request;
}

}  // namespace

HandleValue LoadGraphFile(const GraphLoadSettings& settings, int reload, HandleValue graph, const char16_t* path,
                          int alphaOption, int async, int onLoaderThread) {
  if (path == nullptr) return -1;
  GraphLoadRequest request = NewRequest(settings, reload, graph);
  request.Path = path;
  request.AlphaOption = alphaOption;
  return LoadGraphFromRequest(&request, async, onLoaderThread);
}

HandleValue LoadGraphFromMemory(const GraphLoadSettings& settings, int reload, HandleValue graph, const void* data,
                                int size, int async) {
  // Refused before a handle is made, so there is nothing to release. The bytes are not copied here
  // or when the request is queued.
  if (data == nullptr || size <= 0) return -1;
  GraphLoadRequest request = NewRequest(settings, reload, graph);
  request.MemoryImage = data;
  request.MemoryImageSize = size;
  request.AlphaOption = 1;
  return LoadGraphFromRequest(&request, async, 0);
}

HandleValue LoadGraphFromBaseImage(const GraphLoadSettings& settings, HandleValue graph, BaseImage* image,
                                   BaseImage* alphaImage, int async, int onLoaderThread) {
  if (image == nullptr) return -1;
  // A graph given here is an empty handle made in advance, not a reload target.
  GraphLoadRequest request = NewRequest(settings, 0, graph);
  request.Image = image;
  request.AlphaImage = alphaImage;
  request.AlphaOption = 1;
  return LoadGraphFromRequest(&request, async, onLoaderThread);
}

// ---------------------------------------------------------------- the single-image loader

HandleValue LoadGraphFromRequest(GraphLoadRequest* request, int async, int onLoaderThread) {
  WaitWhileInactiveForLoad(onLoaderThread);
  const bool reload = request->Reload != 0;
  if (reload) {
    // A graph with a load still pending is refused, so two loads never fill it at the same time.
    if (GetGraphRecord(request->Graph, 1) == nullptr || IsHandleLoading(request->Graph) > 0) return -1;
    // Paired with the EndHandleLoad after the core has run.
    if (onLoaderThread) BeginHandleLoad(request->Graph, -1);
  } else if (request->Graph <= 0) {
    const int preset = request->Settings.Setup.PresetHandleIndex;
    request->Graph = NewGraphHandle(preset > 0 ? preset : -1, onLoaderThread);
    if (request->Graph < 0) return -1;
  }
  // A request already on the loader thread runs directly instead of being queued a second time.
  if (async && !onLoaderThread) {
    AsyncLoadRecord* record = MakeLoadRecord(*request, LoadGraphAsyncWorker);
    if (record == nullptr || QueueHandleLoad(request->Graph, record) < 0) {
      // A record that was not queued is still owned here. Once queued it belongs to the loader and
      // must not be freed.
      if (record != nullptr) FreeASyncLoadRecord(record);
      if (!reload) {
        ReleaseHandle(request->Graph, 0, 0);
        request->Graph = -1;
      }
      return -1;
    }
    // Reached before anything is decoded: the handle is valid but its graph is still loading, and
    // a later failure shows only through the handle.
    return reload ? 0 : request->Graph;
  }
  const int result = LoadGraphRequestCore(request, onLoaderThread);
  // Kept aside because the next line may overwrite the request's handle, which is still needed to
  // end the load or release it.
  const HandleValue handle = request->Graph;
  if (result < 0 && !reload) request->Graph = -1;
  if (onLoaderThread) {
    if (result < 0 && !reload) {
      EndHandleLoadAndRelease(handle);
    } else {
      EndHandleLoad(handle);
    }
  } else if (result < 0 && !reload) {
    ReleaseHandle(handle, 0, 0);
  }
  if (result < 0) return -1;
  return reload ? 0 : handle;
}

// Does the work common to direct and queued loads and never releases the graph's handle; that is
// left to the caller on every failure. An image that decodes but cannot be set up fails here and
// is not tried as a movie.
int LoadGraphRequestCore(GraphLoadRequest* request, int onLoaderThread) {
  const GraphLoadSettings& settings = request->Settings;
  GraphLoadImages images;
  if (LoadRequestImages(request, &images) >= 0) {
    const int result = SetupGraphFromImages(settings, request->Reload, request->Graph, images.Image, images.AlphaImage,
                                            request->AlphaOption, onLoaderThread);
    if (result >= 0 && !settings.NoReloadSource) {
      // A file or memory image is kept in its encoded form, so the decoded images are passed on
      // only when the request came from base images.
      const bool byteSource = request->Path != nullptr || request->MemoryImage != nullptr;
      StoreGraphReloadSource(request->Graph, request->Path, request->MemoryImage, request->MemoryImageSize,
                             request->AlphaMemoryImage, request->AlphaMemoryImageSize,
                             byteSource ? nullptr : images.Image, byteSource ? nullptr : images.AlphaImage,
                             request->Mirror, settings.Image.PremultiplyAlpha, settings.NoTransparentColour, -1,
                             onLoaderThread);
    }
    // Has to follow both the transfer and the storing of the source, which read these images.
    ReleaseRequestImages(request, &images);
    return result < 0 ? -1 : 0;
  }
  // Only a new load may become a movie; a reload that does not decode leaves the graph with its
  // old contents.
  if (request->Reload) return -1;
  if (request->Path != nullptr) {
    // Opened just to tell a missing file, which is logged, from one that exists but is no image.
    LowLevelFile file = LowLevelFileOpen(request->Path, 0);
    if (file == 0) {
      char16_t full[2048];
      MakeFullPath(request->Path, full, sizeof full, nullptr);
      full[2047] = 0;
      WriteLogFormat(u"画像ファイル %s がありません", full);
      return -1;
    }
    LowLevelFileClose(file);
  } else if (request->MemoryImage == nullptr) {
    return -1;
  }
  if (Host.OpenMovieGraph(request, request->Graph, request->Path, request->MemoryImage, request->MemoryImageSize,
                          request->AlphaOption, request->MovieOption, onLoaderThread) < 0) {
    return -1;
  }
  FillGraph(request->Graph, 0, 0, 0, 0);
  return 0;
}

// Readies the graph and copies the pixels in. A new graph is shaped to the image, while a reload
// keeps its shape, so the sizes must agree exactly: a 256 x 128 graph refuses a 256 x 256 image.
// If the transfer fails, a graph set up here is left for the caller to release.
int SetupGraphFromImages(const GraphLoadSettings& settings, int reload, HandleValue graph, BaseImage* image,
                         BaseImage* alphaImage, int alphaOption, int onLoaderThread) {
  if (image == nullptr) return -1;
  UpdatePixelFormatSpareMask(&image->Format);
  if (alphaImage != nullptr) UpdatePixelFormatSpareMask(&alphaImage->Format);
  if (reload) {
    const GraphRecord* record = GetGraphRecord(graph, onLoaderThread);
    if (record == nullptr || record->Width != image->Width || record->Height != image->Height) return -1;
    // SetupGraphForImage makes this same test for new graphs; the reload branch does not go
    // through it.
    if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
  } else if (SetupGraphForImage(settings.Setup, graph, image, alphaImage, onLoaderThread) < 0) {
    return -1;
  }
  return TransferImageToGraphAt(image, alphaImage, 0, 0, graph, settings.NoTransparentColour ? 0 : 1,
                                onLoaderThread) < 0
             ? -1
             : 0;
}

// Chooses the graph's form from the image's format and creates its storage without copying pixels.
// The handle must be empty: one that already has shared image data is refused.
int SetupGraphForImage(const GraphSetupSettings& settingsIn, HandleValue graph, BaseImage* image,
                       BaseImage* alphaImage, int onLoaderThread) {
  if (!Host.IsGraphicsModuleRunning()) return -1;
  WaitWhileInactiveForLoad(onLoaderThread);
  if (image == nullptr || image->Width <= 0 || image->Height <= 0) return -1;
  if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
  GraphSetupSettings settings = settingsIn;
  settings.CubeMap = image->GraphType == 6 ? 1 : 0;
  const PixelFormat& format = image->Format;
  const bool software = GetGraphicsBackendState().HardwareRenderingFlag == 0;
  const bool imageAlpha = PixelFormatHasAlpha(format);
  const bool paletted = format.CompressedType == 0 && format.ChannelCount == 0 && format.PixelBytes == 1 &&
                        format.MaxPaletteIndex > 0;
  // The palette survives only for an 8-bit image without a separate alpha image, when the settings
  // permit it, and in software rendering only if the palette has no alpha. Otherwise the graph is
  // made without one.
  const int palette =
      paletted && alphaImage == nullptr && !settings.NoPaletteForm && !(software && imageAlpha) ? 1 : 0;
  // Formats that state channels and bits override the settings: an image of 4 channels at 32 bits
  // gives a graph of 4 channels at 32 bits. With either at zero the caller's settings stand.
  if (format.ChannelCount != 0 && format.ChannelBits != 0) {
    if (settings.DrawTargetFormat) {
      settings.DrawTargetChannelCount = format.ChannelCount;
      settings.DrawTargetFloat = format.FloatFlag;
    } else {
      settings.ChannelCount = format.ChannelCount;
      settings.ChannelBits = format.ChannelBits;
      settings.FloatChannels = format.FloatFlag;
    }
  }
  const int alpha = imageAlpha || alphaImage != nullptr ? 1 : 0;
  // An image without mip levels passes -1, not 0.
  const int mipLevels = image->MipMapCount > 0 ? image->MipMapCount : -1;
  GraphRecord* record = GetGraphRecord(graph, 1);
  if (record == nullptr || record->Shared != nullptr) return -1;
  return SetupGraphFromBaseImageCore(settings, record, image->Width, image->Height, alpha, palette, palette ? 8 : 0,
                                     format.CompressedType, mipLevels, onLoaderThread);
}

}  // namespace ZeDod
