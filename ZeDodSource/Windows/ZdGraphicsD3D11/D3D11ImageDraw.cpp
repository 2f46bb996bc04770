#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"

#include <cmath>

#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

D3D11ImageDrawSettings g_imageSettings;

// Direct3D 11 puts texel centres at + 0.5 as its pixel centres: quads sit at their positions,
// every vertex coloured, rhw written.
constexpr DeviceImageForm kForm{0.0f, true, true};

int FilterMode() { return g_imageSettings.FilterMode != nullptr ? g_imageSettings.FilterMode() : 0; }

}  // namespace

D3D11ImageDrawSettings& GetD3D11ImageDrawSettings() { return g_imageSettings; }

int Graphics_D3D11_BlitGraphStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                                      int wholePixel) {
  return DeviceBlitStretched(GetDirect3D11PointBlitBatch(), kForm, g_imageSettings, x1, y1, x2, y2, x1F, y1F, x2F, y2F,
                             graph, blendGraph, transparent, wholePixel, false);
}

int Graphics_D3D11_BlitGraphRotated(int centreX, int centreY, float centreXF, float centreYF, const GraphRecord* graph,
                                    const GraphRecord* blendGraph, double scale, double angle) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || scale == 0.0) return -1;
  DeviceImageFrame frame(batch, kForm, g_imageSettings, graph, blendGraph, 0x8000u | 0x1u);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  const double sine = angle == 0.0 ? 0.0 : std::sin(angle), cosine = angle == 0.0 ? 1.0 : std::cos(angle);
  const int w = graph->Width, h = graph->Height;
  double hx = w / 2.0, hy = h / 2.0, cx = centreXF, cy = centreYF;
  if (FilterMode() == 0) {
    const bool atInteger = std::fabs(centreXF - static_cast<float>(centreX)) < 1e-5f &&
                           std::fabs(centreYF - static_cast<float>(centreY)) < 1e-5f;
    if (!atInteger) {
      // Half a pixel over: texel centres land on pixel centres.
      cx = centreX + 0.5;
      cy = centreY + 0.5;
    } else {
      cx = centreX;
      cy = centreY;
      const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
      if (scale != 1.0) {
      } else if (!oddW && !oddH) {
        hx = w / 2;
        hy = h / 2;
      } else if (oddW && oddH) {
        // The graph's middle pixel lands on the centre pixel (whose middle is half a pixel
        // right of and below the whole position), where the software path and Direct3D 9 put
        // it; half a pixel up-left instead would put the turned graph a whole pixel off theirs.
        cx += 0.5;
        cy += 0.5;
      } else {
        hx = oddW ? w / 2.0 - 0.5 : w / 2.0;
        hy = oddH ? h / 2.0 - 0.5 : h / 2.0;
      }
    }
  }
  return DrawDeviceRotatedTiles(frame, graph, cx, cy, hx, hy, scale, sine, cosine, nullptr);
}

int Graphics_D3D11_BlitGraphRotatedF(float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                                     const GraphRecord* blendGraph) {
  return DeviceBlitRotatedF(GetDirect3D11PointBlitBatch(), kForm, g_imageSettings, centreX, centreY, scale, angle, graph,
                            blendGraph);
}

int Graphics_D3D11_BlitGraphDeformed(const GraphRecord* graph, const GraphRecord* blendGraph, const float corners[8],
                                     std::uint32_t callerFlags) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr) return -1;
  const float tlx = corners[0], tly = corners[1], trx = corners[2], try_ = corners[3];
  const float blx = corners[4], bly = corners[5], brx = corners[6], bry = corners[7];
  if (blendGraph != nullptr && tlx == blx && trx == brx && tly == try_ && bly == bry) {
    // An axis-aligned rectangle: the stretched draw carries the blend graph exactly.
    return Graphics_D3D11_BlitGraphStretched(static_cast<int>(tlx), static_cast<int>(tly), static_cast<int>(brx),
                                             static_cast<int>(bry), tlx, tly, brx, bry, graph, blendGraph, 1, 1);
  }
  return DeviceBlitDeformedTiles(batch, kForm, g_imageSettings, graph, blendGraph, corners, callerFlags);
}

int Graphics_D3D11_BlitGraphByParams(const DrawParamsRecord& params, const GraphRecord* graph,
                                     const GraphRecord* blendGraph) {
  return DeviceBlitByParams(GetDirect3D11PointBlitBatch(), kForm, g_imageSettings, params, graph, blendGraph);
}

}  // namespace ZeDod
