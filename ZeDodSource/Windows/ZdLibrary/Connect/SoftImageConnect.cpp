// Soft images join the library: the handle type's start and end, and their deletion at the
// library's end and at a screen-mode change.
#include "ZeDodSource/Windows/ZdLibrary/Parts/GraphicsParts.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace ZeDod {

void ConnectSoftImageParts(GraphicsParts& parts) {
  parts.InitializeSoftImageHandle = InitializeSoftImageHandle;
  parts.TerminateSoftImageHandle = TerminateSoftImageHandle;
  parts.DeleteAllSoftImages = DeleteAllSoftImages;
  GetGraphicsModuleHost().DeleteAllSoftImages = DeleteAllSoftImages;
}

}  // namespace ZeDod
