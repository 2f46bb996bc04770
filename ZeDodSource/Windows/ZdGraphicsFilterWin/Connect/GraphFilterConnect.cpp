/*
 * Fills the shared filter device record with the back end's entry points; it only assigns slots,
 * so a repeated call stores the same entries again.
 */
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterSwitches.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

void ConnectGraphFilterBackEnds() {
  GraphFilterDevice& device = GetGraphFilterDevice();
  device.ShaderAvailable = Graphics_Backend_Filter_ShaderAvailable;
  // On Direct3D 9, Plan saves the draw state that ReleaseWork puts back, so these two slots belong
  // together.
  device.Plan = Graphics_Backend_Filter_Plan;
  device.Begin = Graphics_Backend_Filter_Begin;
  device.ReleaseWork = Graphics_Backend_Filter_ReleaseWork;
  device.End = Graphics_Backend_Filter_End;
  // The weights were made for the strength: the device needs only them and the tap count.
  device.Gauss = [](GraphFilterContext* context, int taps, float, const float* weights) {
    return Graphics_Backend_Filter_Gauss(context, taps, weights);
  };
  device.DownScale = Graphics_Backend_Filter_DownScale;
  device.Bicubic = Graphics_Backend_Filter_Bicubic;
  device.Lanczos3 = Graphics_Backend_Filter_Lanczos3;
  // The Direct3D 9 forms of this and FloatColorScale return 0 without drawing, so 0 doesn't prove
  // a pass was drawn.
  device.Ssao = Graphics_Backend_Filter_SSAO;
  device.FloatColorScale = Graphics_Backend_Filter_FloatColorScale;
  device.ColorKind = Graphics_Backend_Filter_ColorKind;
}

}  // namespace ZeDod
