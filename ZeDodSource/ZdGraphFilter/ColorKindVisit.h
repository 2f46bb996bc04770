// The per-pixel colour kinds of one filter call read out of its parameters, once for both forms
// that run them: the software forms (RunFilter_ColorKind) and the device's (the back end's
// ColorKind). The visitor gets each kind's own values through the member of the kind's name;
// the premultiplied flag comes last, or first where the kind's function takes it first.
#pragma once

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

// The visitor's answer for the kind; -1 for a kind that is not a colour kind.
template <class Visitor>
int VisitColorKind(int kind, const GraphFilterParams& p, const Visitor& visit) {
  const int pm = p.Premultiplied;
  switch (kind) {
    case FilterKindMono:
      return visit.Mono(p.MonoCb, p.MonoCr);
    case FilterKindBrightClip:
      return visit.BrightClip(p.BrightClipMode, p.BrightClipLevel, p.BrightClipFillFlag, p.BrightClipFillColor, pm);
    case FilterKindBrightScale:
      return visit.BrightnessScale(p.BrightScaleMin, p.BrightScaleMax, pm);
    case FilterKindHsb:
      return visit.Hsb(p.HsbMode, p.HsbHue, p.HsbSaturation, p.HsbBright, pm);
    case FilterKindInvert:
      return visit.Invert(pm);
    case FilterKindLevel:
      return visit.Level(pm, p.LevelMin, p.LevelMax, p.LevelGamma, p.LevelOutMin, p.LevelOutMax);
    case FilterKindTwoColor:
      return visit.TwoColor(p.TwoColor1, p.TwoColorThreshold, p.TwoColor2, pm);
    case FilterKindGradientMap:
      return visit.GradientMap(p.GradientGraph, p.GradientReverse, pm);
    case FilterKindReplacement:
      return visit.Replacement(pm, p.ReplaceFrom, p.ReplaceTo);
    case FilterKindPremultipliedAlpha:
      return visit.PremultipliedAlpha();
    case FilterKindInterpolatedAlpha:
      return visit.InterpolatedAlpha();
    case FilterKindYuvToRgb:
      return visit.YuvToRgb(p.UvGraph, p.YuvForm);
    default:
      return -1;
  }
}

}  // namespace ZeDod
