// The graph-filter pixel shaders of both built-in shader sets: one archive member per filter
// shader name, each composed from a kind's source in glsl/filter with the member's defines
// and the shared FilterCommon.glsl. Both sets hold the same names; a member's text differs
// between them only by ZD_FILTER_D3D9 (how the device lays out the constants). Shared by the
// packer and its tests.
#pragma once

#include <string>
#include <vector>

#include "tools/shaderpack/ShaderSources.h"

namespace zd_shaderpack {

struct FilterMemberSpec {
  const char* name;
  const char* file;     // the kind's source in glsl/filter, without ".glsl"
  const char* defines;  // "NAME VALUE" pairs separated by ';'
};

// Every member the filter kinds load, with the defines that make it.
inline const std::vector<FilterMemberSpec>& FilterMemberSpecs() {
  static const std::vector<FilterMemberSpec> specs = {
      {"Mono.pso", "Mono", ""},
      {"Gauss_08Pixel_PS.pso", "Gauss", "ZD_TAPS 8"},
      {"Gauss_16Pixel_PS.pso", "Gauss", "ZD_TAPS 16"},
      {"Gauss_32Pixel_PS.pso", "Gauss", "ZD_TAPS 32"},
      {"DownScaleX2.pso", "DownScale", "ZD_FACTOR 2"},
      {"DownScaleX4.pso", "DownScale", "ZD_FACTOR 4"},
      {"DownScaleX8.pso", "DownScale", "ZD_FACTOR 8"},
      {"BrightClipLess.pso", "BrightClip", "ZD_GREATER 0;ZD_FILL 0;ZD_PMA 0"},
      {"BrightClipLess_PMA.pso", "BrightClip", "ZD_GREATER 0;ZD_FILL 0;ZD_PMA 1"},
      {"BrightClipFillLess.pso", "BrightClip", "ZD_GREATER 0;ZD_FILL 1;ZD_PMA 0"},
      {"BrightClipFillLess_PMA.pso", "BrightClip", "ZD_GREATER 0;ZD_FILL 1;ZD_PMA 1"},
      {"BrightClipGreater.pso", "BrightClip", "ZD_GREATER 1;ZD_FILL 0;ZD_PMA 0"},
      {"BrightClipGreater_PMA.pso", "BrightClip", "ZD_GREATER 1;ZD_FILL 0;ZD_PMA 1"},
      {"BrightClipFillGreater.pso", "BrightClip", "ZD_GREATER 1;ZD_FILL 1;ZD_PMA 0"},
      {"BrightClipFillGreater_PMA.pso", "BrightClip", "ZD_GREATER 1;ZD_FILL 1;ZD_PMA 1"},
      {"BrightnessScale.pso", "BrightnessScale", "ZD_PMA 0"},
      {"BrightnessScale_PMA.pso", "BrightnessScale", "ZD_PMA 1"},
      {"Hsb_HSB_BASE.pso", "Hsb", "ZD_HSB_STEP 0;ZD_PMA 0"},
      {"Hsb_HSB_BASE_PMA.pso", "Hsb", "ZD_HSB_STEP 0;ZD_PMA 1"},
      {"Hsb_HSB_HLOCK.pso", "Hsb", "ZD_HSB_STEP 1;ZD_PMA 0"},
      {"Hsb_HSB_HLOCK_PMA.pso", "Hsb", "ZD_HSB_STEP 1;ZD_PMA 1"},
      {"Hsb_RGB_TO_HSB.pso", "Hsb", "ZD_HSB_STEP 2;ZD_PMA 0"},
      {"Hsb_RGB_TO_HSB_PMA.pso", "Hsb", "ZD_HSB_STEP 2;ZD_PMA 1"},
      {"Hsb_HSB_TO_RGB.pso", "Hsb", "ZD_HSB_STEP 3;ZD_PMA 0"},
      {"Hsb_HSB_TO_RGB_PMA.pso", "Hsb", "ZD_HSB_STEP 3;ZD_PMA 1"},
      {"Invert.pso", "Invert", "ZD_PMA 0"},
      {"Invert_PMA.pso", "Invert", "ZD_PMA 1"},
      {"Level.pso", "Level", "ZD_PMA 0"},
      {"Level_PMA.pso", "Level", "ZD_PMA 1"},
      {"TwoColor.pso", "TwoColor", "ZD_PMA 0"},
      {"TwoColor_PMA.pso", "TwoColor", "ZD_PMA 1"},
      {"GradientMap.pso", "GradientMap", "ZD_REVERSE 0;ZD_PMA 0"},
      {"GradientMap_PMA.pso", "GradientMap", "ZD_REVERSE 0;ZD_PMA 1"},
      {"GradientMapRev.pso", "GradientMap", "ZD_REVERSE 1;ZD_PMA 0"},
      {"GradientMapRev_PMA.pso", "GradientMap", "ZD_REVERSE 1;ZD_PMA 1"},
      {"Replacement.pso", "Replacement", "ZD_PMA 0"},
      {"Replacement_PMA.pso", "Replacement", "ZD_PMA 1"},
      {"PremultipliedAlpha.pso", "PremultipliedAlpha", ""},
      {"InterpolatedAlpha.pso", "InterpolatedAlpha", ""},
      {"Y2uv2ToRgb.pso", "Y2uvToRgb", "ZD_UV_GRAPH 0;ZD_RRA 0"},
      {"Y2uv1ToRgb.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 0"},
      {"Y2uv2ToRgb_RRA.pso", "Y2uvToRgb", "ZD_UV_GRAPH 0;ZD_RRA 1"},
      {"Y2uv1ToRgb_RRA.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 1"},
      {"Y2uv1ToRgb_Studio.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 0;ZD_STUDIO 1"},
      {"Y2uv1ToRgb_RRA_Studio.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 1;ZD_STUDIO 1"},
      {"Y2uv1ToRgb_709.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 0;ZD_BT709 1"},
      {"Y2uv1ToRgb_RRA_709.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 1;ZD_BT709 1"},
      {"Y2uv1ToRgb_Studio709.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 0;ZD_STUDIO 1;ZD_BT709 1"},
      {"Y2uv1ToRgb_RRA_Studio709.pso", "Y2uvToRgb", "ZD_UV_GRAPH 1;ZD_RRA 1;ZD_STUDIO 1;ZD_BT709 1"},
      {"Bicubic.pso", "Bicubic", ""},
      {"Lanczos3.pso", "Lanczos3", ""},
      {"SSAO.pso", "Ssao", "ZD_SSAO_PASS 0"},
      {"SSAO_Blur.pso", "Ssao", "ZD_SSAO_PASS 1"},
      {"SSAO_MIX.pso", "Ssao", "ZD_SSAO_PASS 2"},
      {"FloatColorScale.pso", "FloatColorScale", ""},
  };
  return specs;
}

inline std::string FilterDefines(const char* list) {
  std::string out;
  const std::string text = list;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out += "#define " + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

// The members of one set (d3d9: the Direct3D 9 set) from the folder's filter sources; a
// member whose source is missing is left out (the caller checks the count).
inline std::vector<NamedEntry> FilterMembers(const std::string& glslFolder, bool d3d9) {
  const std::string folder = glslFolder + "/filter/";
  // The convention and the helpers every filter may call.
  const std::string common = ReadSourceFile(folder + "FilterCommon.glsl") + ReadSourceFile(folder + "FilterHsl.glsl");
  std::vector<NamedEntry> members;
  if (common.empty()) return members;
  for (const FilterMemberSpec& spec : FilterMemberSpecs()) {
    const std::string body = ReadSourceFile(folder + spec.file + ".glsl");
    if (body.empty()) continue;
    const std::string defines = Define("ZD_FILTER_D3D9", d3d9 ? 1 : 0) + FilterDefines(spec.defines);
    members.push_back({spec.name, {false, Compose(defines, body, common)}});
  }
  return members;
}

}  // namespace zd_shaderpack
