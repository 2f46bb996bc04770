// The graphs the library makes for itself on first use: a white texture for untextured
// drawing and the noise texture of the ambient occlusion pass. Both go with a device loss and
// are made again when next asked for.
#include <cstring>

#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace ZeDod {

namespace {

int WhiteTextureGraph = -1;
int SsaoNoiseGraph = -1;

// A graph of the image's size holding the image, with the image as its reload source; the
// cache is set to -1 by the handle system when the graph is deleted.
int MakeInternalGraph(const GraphSetupSettings& settings, const BaseImage& image, int* cache) {
  HandleValue handle = CreateGraphCore(settings, image.Width, image.Height, 0, 0, 0, 0);
  if (handle < 0) return -1;
  if (TransferImageToGraphAt(&image, nullptr, 0, 0, handle, 0, 0) < 0 ||
      ReloadGraphFromSource(handle, &image, nullptr, -1, 0) < 0) {
    DeleteGraph(handle);
    return -1;
  }
  *cache = handle;
  SetHandleDeletedFlagPointer(handle, cache);
  SetGraphDeleteOnDeviceLoss(handle);
  return handle;
}

// One noise value per pixel, in pixel order.
const float SsaoNoiseValues[16] = {-0.572441f, 0.197599f, 0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                   0.570049f,  0.168796f, -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                   -0.282207f, 0.222607f, 0.469522f,  0.743825f};

}  // namespace

HandleValue GetWhiteTextureGraph() {
  if (WhiteTextureGraph > 0) return WhiteTextureGraph;
  BaseImage image{};
  if (CreateArgb8BaseImage(8, 8, &image) < 0) return -1;
  std::memset(image.Data, 255, static_cast<std::size_t>(image.Pitch) * 8);
  GraphSetupSettings settings;
  InitGraphSetupSettingsFixed(&settings, 16, 1, 0);
  settings.ColourKey = 0xFF00FF;
  const int result = MakeInternalGraph(settings, image, &WhiteTextureGraph);
  FreeGraphSetupSettings(&settings);
  DisposeBaseImage(&image);
  return result;
}

HandleValue GetSsaoNoiseGraph() {
  if (SsaoNoiseGraph > 0) return SsaoNoiseGraph;
  BaseImage image{};
  if (CreateFloat4BaseImage(&image) < 0) return -1;
  for (int i = 0; i < 16; ++i) {
    auto* pixel = reinterpret_cast<float*>(image.Data + (i / 4) * image.Pitch) + (i % 4) * 4;
    pixel[0] = pixel[1] = pixel[2] = SsaoNoiseValues[i];
    pixel[3] = 1.0f;
  }
  GraphSetupSettings settings;
  InitGraphSetupSettingsFixed(&settings, 32, 1, 0);
  settings.FloatChannels = 1;
  settings.ChannelCount = 4;
  settings.ChannelBits = 32;
  settings.AlphaTest = 0;
  settings.BlankGraphAlpha = 0;
  const int result = MakeInternalGraph(settings, image, &SsaoNoiseGraph);
  FreeGraphSetupSettings(&settings);
  DisposeBaseImage(&image);
  return result;
}

int TestGraphImageFlag(HandleValue handle) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr) return 0;
  return graph->Shared->Request.DeviceTexture && graph->Shared->Request.MultiSampleCount != 0 ? 1 : 0;
}

}  // namespace ZeDod
