// Reload sources of graphs: what a graph was loaded from, kept so that its pixels can be made
// again after the device lost them, and the Graph type's dump line that names it.
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Keeps, for each graph, a counted record of what it was loaded from. A record and its data form
// one block: the fields first, then a tail with the copied path, encoded bytes or base images, so
// one free releases everything. StoreGraphReloadSource does the work for both wrappers below it:
// it makes a new source, shares another graph's, or drops the present one. UseCount is the number
// of graphs that point to the record.
constexpr int FullPathUnits = 2048;

// Rounds up to a multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
std::size_t Align8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

std::size_t BaseImageBytes(const BaseImage* image) {
  if (image == nullptr || image->Data == nullptr) return 0;
  const std::int64_t size = GetBaseImageDataSize(image);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// Copies a base image's record and pixels to place; returns the bytes used.
std::size_t CopyBaseImage(const BaseImage* image, std::uint8_t* place, BaseImage** out) {
  const std::size_t pixels = BaseImageBytes(image);
  auto* copy = reinterpret_cast<BaseImage*>(place);
  *copy = *image;
  std::uint8_t* data = place + Align8(sizeof(BaseImage));
  if (pixels > 0) std::memcpy(data, image->Data, pixels);
  // The record copy above still points at the caller's pixels; it must point into this block, or
  // be null, since the caller's image may go away first.
  copy->Data = pixels > 0 ? data : nullptr;
  *out = copy;
  return Align8(sizeof(BaseImage)) + Align8(pixels);
}

GraphReloadSource* NewReloadSource(std::size_t extra) {
  // Zeroed memory leaves the pointers of the unused kinds null, and RestoreAllGraphs tells the
  // kinds apart by those pointers.
  auto* source = static_cast<GraphReloadSource*>(std::calloc(1, Align8(sizeof(GraphReloadSource)) + extra));
  // The first use belongs to the graph the source is about to be stored in.
  if (source != nullptr) source->UseCount = 1;
  return source;
}

std::uint8_t* TailOf(GraphReloadSource* source) {
  return reinterpret_cast<std::uint8_t*>(source) + Align8(sizeof(GraphReloadSource));
}

// A new reload source holding a copy of one of the three kinds; null (with the message) when
// the memory cannot be had.
GraphReloadSource* MakeReloadSource(const char16_t* path, const void* memoryImage, int size,
                                    const void* alphaMemoryImage, int alphaSize, const BaseImage* baseImage,
                                    const BaseImage* alphaBaseImage) {
  GraphReloadSource* source = nullptr;
  if (path != nullptr) {
    char16_t full[FullPathUnits];
    // The buffer size is given in bytes, 4096 for 2048 units.
    MakeFullPath(path, full, sizeof full, nullptr);
    // Forces an end within the buffer, so the counting loop below cannot run past it.
    full[FullPathUnits - 1] = 0;
    std::size_t units = 0;
    while (full[units] != 0) ++units;
    // The terminator is stored too: a full path of 20 units takes 42 bytes.
    source = NewReloadSource((units + 1) * sizeof(char16_t));
    if (source == nullptr) {
      WriteLogText(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      return nullptr;
    }
    source->Path = reinterpret_cast<char16_t*>(TailOf(source));
    std::memcpy(source->Path, full, (units + 1) * sizeof(char16_t));
  } else if (memoryImage != nullptr) {
    // A negative size counts as zero bytes.
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::size_t alphaBytes = alphaMemoryImage != nullptr && alphaSize > 0 ? static_cast<std::size_t>(alphaSize) : 0;
    // The alpha bytes start on the next multiple of 8. With 13 image bytes and 5 alpha bytes the
    // tail is 21 bytes long and the alpha starts at offset 16.
    source = NewReloadSource(Align8(bytes) + alphaBytes);
    if (source == nullptr) {
      WriteLogText(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
      return nullptr;
    }
    std::uint8_t* tail = TailOf(source);
    std::memcpy(tail, memoryImage, bytes);
    source->MemoryImage = tail;
    source->MemoryImageSize = static_cast<int>(bytes);
    if (alphaBytes > 0) {
      std::memcpy(tail + Align8(bytes), alphaMemoryImage, alphaBytes);
      source->AlphaMemoryImage = tail + Align8(bytes);
      source->AlphaMemoryImageSize = static_cast<int>(alphaBytes);
    }
  } else {
    // Reached only with a base image, as the caller checks that one of the three kinds is given.
    // The rounded size also puts the alpha record on an 8 byte boundary.
    const std::size_t first = Align8(sizeof(BaseImage)) + Align8(BaseImageBytes(baseImage));
    const std::size_t second =
        alphaBaseImage != nullptr ? Align8(sizeof(BaseImage)) + Align8(BaseImageBytes(alphaBaseImage)) : 0;
    source = NewReloadSource(first + second);
    if (source == nullptr) {
      WriteLogText(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
      return nullptr;
    }
    std::uint8_t* tail = TailOf(source);
    CopyBaseImage(baseImage, tail, &source->Image);
    if (alphaBaseImage != nullptr) CopyBaseImage(alphaBaseImage, tail + first, &source->AlphaImage);
  }
  return source;
}

}  // namespace

// Null is accepted. Each graph that lets go of a source calls this once, and the last one frees
// the block.
void ReleaseGraphReloadSource(GraphReloadSource* source) {
  if (source != nullptr && --source->UseCount <= 0) std::free(source);
}

int StoreGraphReloadSource(HandleValue handle, const char16_t* path, const void* memoryImage, int size,
                           const void* alphaMemoryImage, int alphaSize, const BaseImage* baseImage,
                           const BaseImage* alphaBaseImage, int mirror, int loadOption, int noColourKey,
                           HandleValue shareFromGraph, int onLoaderThread) {
  GraphRecord* graph = GetGraphRecord(handle, onLoaderThread);
  if (graph == nullptr) return -1;
  // A negative handle means no sharing.
  GraphRecord* other = shareFromGraph >= 0 ? GetGraphRecord(shareFromGraph, 0) : nullptr;
  graph = GetGraphRecord(handle, 1);  // the wait for the other graph may have ended this one
  if (graph == nullptr) return -1;
  GraphReloadSource* previous = graph->ReloadSource;
  // Detached but not yet released; every path below must either release the previous source or put
  // it back.
  graph->ReloadSource = nullptr;
  const bool anything = path != nullptr || memoryImage != nullptr || baseImage != nullptr;
  // A graph to share from takes precedence over any data given. If that handle does not resolve,
  // the data given is copied instead.
  if (anything && other == nullptr) {
    GraphReloadSource* source =
        MakeReloadSource(path, memoryImage, size, alphaMemoryImage, alphaSize, baseImage, alphaBaseImage);
    if (source == nullptr) {
      // On failure the graph ends without a source, not with its old one.
      ReleaseGraphReloadSource(previous);
      return -1;
    }
    source->Mirror = mirror;
    source->LoadOption = loadOption;
    source->NoColourKey = noColourKey;
    graph->ReloadSource = source;
  } else if (other != nullptr && other != graph && other->ReloadSource != nullptr) {
    graph->ReloadSource = other->ReloadSource;
    // Counted up before the old source is released. If both graphs already share one source, its
    // count goes from 2 to 3 and back to 2, so it is not freed in between.
    ++graph->ReloadSource->UseCount;
  } else if (other == graph) {
    graph->ReloadSource = previous;  // sharing its own source keeps it
    return 0;
  }
  // Dropped after the new one is made: the image given may be the old source's own copy.
  ReleaseGraphReloadSource(previous);
  return 0;
}

// Loads no pixels: it only records the image as the graph's source. Alpha without a main image is
// ignored.
int ReloadGraphFromSource(HandleValue graph, const BaseImage* image, const BaseImage* alphaImage,
                          HandleValue shareFromGraph, int onLoaderThread) {
  return StoreGraphReloadSource(graph, nullptr, nullptr, 0, nullptr, 0, image, image ? alphaImage : nullptr, 0, 0,
                                0, shareFromGraph, onLoaderThread);
}

// If the other graph has no source or does not resolve, this graph loses its own.
int ShareGraphReloadSource(HandleValue graph, HandleValue otherGraph) {
  return StoreGraphReloadSource(graph, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, otherGraph, 0);
}

int DumpGraphHandle(HandleHeader* header) {
  // The cast relies on the handle header being the first part of GraphRecord.
  const auto* graph = reinterpret_cast<const GraphRecord*>(header);
  // Sources made from memory or base images have no path, so they show as None as well.
  const char16_t* file =
      graph->ReloadSource != nullptr && graph->ReloadSource->Path != nullptr ? graph->ReloadSource->Path : u"None";
  WriteLogFormat(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", static_cast<unsigned>(graph->Header.Handle),
                 graph->Width, graph->Height, graph->UseX, graph->UseY, file);
  return 0;
}

}  // namespace ZeDod
