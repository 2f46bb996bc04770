// Placeholder bodies of the loading interface until the loaders are in.
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace ZeDod {

// Answers the loading, restore and software drawing interfaces without doing any work. Calls that
// would yield a handle or an image return -1 or null, while the drawing calls return 0 and draw
// nothing. Setters drop their argument, so the matching getters keep their fixed answer. Only the
// two hosts and the screens record are real objects, each built on the first call and the same one
// from then on. Other files define some of the same functions, such as LoadRequestImages and
// RestoreAllGraphs, and a program can link only one definition of each.
GraphLoadHost& GetGraphLoadHost() { static GraphLoadHost host; return host; }
// The settings record is not written, so after the -1 its fields hold whatever the caller had
// there.
int InitGraphLoadSettings(GraphLoadSettings*) { return -1; }
void FreeGraphLoadSettings(GraphLoadSettings*) {}
HandleValue LoadGraphFileWithOption(const char*, int) { return -1; }
HandleValue LoadGraphFileDefault(const char*) { return -1; }
HandleValue LoadGraphFileWide(const char16_t*, int) { return -1; }
HandleValue LoadGraphFileWideDefault(const char16_t*) { return -1; }
HandleValue LoadGraphFileAlpha(const char*) { return -1; }
int LoadDivGraphFileChar(const char*, HandleValue) { return -1; }
HandleValue LoadGraphFromMemoryImage(const void*, int) { return -1; }
int ReloadGraphFromMemoryImage(const void*, int, HandleValue) { return -1; }
// The handle array stays untouched; a caller must go by the -1 and not read handles from it.
int LoadDivGraphFromMemoryImage(const void*, int, HandleValue*) { return -1; }
HandleValue MakeGraphFromBaseImage(const BaseImage*) { return -1; }
HandleValue LoadGraphFile(const GraphLoadSettings&, int, HandleValue, const char16_t*, int, int, int) { return -1; }
HandleValue LoadGraphFromMemory(const GraphLoadSettings&, int, HandleValue, const void*, int, int) { return -1; }
// Both base images are left as they are, so they still belong to the caller.
HandleValue LoadGraphFromBaseImage(const GraphLoadSettings&, HandleValue, BaseImage*, BaseImage*, int, int) {
  return -1;
}
int LoadDivGraphFile(const GraphLoadSettings&, const char16_t*, const void*, int, int, int, int, int, int, float, int,
                     float, HandleValue*, int, int, const void*, int, int) {
  return -1;
}
HandleValue LoadGraphFromRequest(GraphLoadRequest*, int, int) { return -1; }
int LoadGraphRequestCore(GraphLoadRequest*, int) { return -1; }
int LoadDivGraphFromRequest(GraphLoadRequest*, int, int) { return -1; }
int LoadDivGraphRequestCore(GraphLoadRequest*, int) { return -1; }
int SetupGraphFromImages(const GraphLoadSettings&, int, HandleValue, BaseImage*, BaseImage*, int, int) { return -1; }
int SetupGraphForImage(const GraphSetupSettings&, HandleValue, BaseImage*, BaseImage*, int) { return -1; }
int CreateDivGraphFromGraphImage(const GraphLoadSettings&, int, HandleValue, BaseImage*, BaseImage*,
                                 const GraphLoadRequest&, int) {
  return -1;
}
// The result record is not even cleared, unlike in the full body, so its pointers mean nothing
// after the -1.
int LoadRequestImages(const GraphLoadRequest*, GraphLoadImages*) { return -1; }
void ReleaseRequestImages(const GraphLoadRequest*, GraphLoadImages*) {}

// The function is dropped, which is why HasGraphRestoreCallback can answer a fixed 0.
void SetGraphRestoreCallback(GraphRestoreFunction) {}
int HasGraphRestoreCallback() { return 0; }
void RunGraphRestore() {}
void RestoreAllGraphs() {}
int GetGraphRestoreDecodeCount() { return 0; }

// The braces zero or default every field, so the first caller sees an empty record.
SoftwareScreens& GetSoftwareScreens() { static SoftwareScreens s{}; return s; }
SoftwareDrawHost& GetSoftwareDrawHost() { static SoftwareDrawHost h; return h; }
MEMIMG* GetSoftwareDrawTarget() { return nullptr; }
// The target is not kept: GetSoftwareDrawTarget still returns null after this call.
void SetSoftwareDrawTarget(MEMIMG*) {}
const MEMIMG* GetSoftwareBlendImage() { return nullptr; }
void SetSoftwareBlendImage(const MEMIMG*) {}
MEMIMG* GetDrawScreenMemImg() { return nullptr; }
// Reports 0 although GetDrawScreenMemImg goes on returning null, so callers have to test that
// pointer.
int SetupSoftwareScreens() { return 0; }
void ReleaseSoftwareScreens() {}
// Sine 0 and cosine 1 for whatever angle is given, which amounts to no rotation. Both pointers are
// written unchecked and must not be null.
void FastSinCos(float* s, float* c, float) { *s = 0; *c = 1; }
int FastSinCosIndex(float) { return 0; }
int IsBlendGraphTooSmall(const GraphRecord*, HandleValue) { return 0; }
// The one pixel query here that answers -1 where the drawing calls answer 0.
int GetDrawScreenPixel(int) { return -1; }
int SoftBlitGraph(int, int, const GraphRecord*, int) { return 0; }
int SoftBlitGraphStretched(int, int, int, int, const GraphRecord*, int) { return 0; }
int SoftBlitGraphRotated(float, float, const GraphRecord*, double, double) { return 0; }
int SoftBlitGraphRotatedF(const GraphRecord*, float, float, float, float) { return 0; }
int SoftDrawTriangle(const int*, const GraphRecord*, int, int) { return 0; }
int SoftBlitGraphDeformed(int, int, int, int, int, int, int, int, const GraphRecord*, int) { return 0; }
int SoftBlitGraphDeformedF(float, float, float, float, float, float, float, float, const GraphRecord*, int) {
  return 0;
}
int SoftFillBox(int, int, int, int, int) { return 0; }
int SoftDrawBoxFrame(int, int, int, int, int) { return 0; }
int SoftDrawLine(int, int, int, int, int) { return 0; }
int SoftDrawCircle(int) { return 0; }
int SoftDrawOval(int, int, int, int, int, int) { return 0; }
int SoftDrawTriangleShape(int, int, int, int, int, int, int, int) { return 0; }
int SoftDrawQuad(int, int, int, int, int, int, int, int, int) { return 0; }
int SoftDrawLineList(const LineListEntry*, int) { return 0; }

}  // namespace ZeDod
