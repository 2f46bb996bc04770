// The graph-filter archives of both built-in shader sets, as the programs carry them: every
// filter shader member name the filter kinds load is there, Direct3D 11's as GLSL text and
// Direct3D 9's as our shader blob, each made for its own device's constant layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

using namespace ZeDod;

// Both tests walk this one list, so a name added here has to resolve in the Direct3D 9 set and in
// the Direct3D 11 set alike.
const char* const kFilterMemberNames[] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_HSB_BASE.pso",
    "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "Hsb_RGB_TO_HSB.pso",
    "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso", "Invert.pso", "Invert_PMA.pso",
    "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso",
    "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso",
    "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
    "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
    "FloatColorScale.pso"};

TEST(FilterShaderPacks, Direct3D9SetHoldsEveryFilterMemberAsOurBlob) {
  UseUtf8CharCode();
  SetD3D9ShaderBlobsForTest(nullptr);
  const void* code = nullptr;
  int size = 0;
  // Nothing is handed out before the set is loaded.
  EXPECT_EQ(Graphics_D3D9_ShaderPack_FilterMember("Mono.pso", &code, &size), -1);
  // Success is 1 here but 0 for the member lookups below. The assertion ends the test on failure,
  // since every lookup in the loop needs the loaded set.
  ASSERT_EQ(Graphics_D3D9_ShaderPack_Load(), 1);
  for (const char* name : kFilterMemberNames) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Graphics_D3D9_ShaderPack_FilterMember(name, &code, &size), 0);
    // Asserted rather than expected: the comparison below reads 8 bytes and the text starts right
    // after them, so a shorter blob must stop the test first.
    ASSERT_GT(size, 8);
    const auto* bytes = static_cast<const std::uint8_t*>(code);
    const std::uint8_t head[8] = {0x00, 0x03, 0xFF, 0xFF, 'Z', 'G', 'L', 'S'};
    EXPECT_EQ(std::memcmp(bytes, head, 8), 0);
    // Built without a length, so the string ends at the first zero byte: the text inside the blob
    // has to be zero-terminated.
    const std::string text(reinterpret_cast<const char*>(bytes + 8));
    // Searching backwards from position 0 can match only at the start, so the result is 0 for a
    // text with this prefix and npos for any other.
    EXPECT_EQ(text.rfind("#version 330 core\n#define ZD_FILTER_D3D9 1\n", 0), 0u);
    EXPECT_NE(text.find("void main()"), std::string::npos);
  }
  // The list holds only suffixed Hsb names, such as Hsb_HSB_BASE.pso; the bare stem must miss, not
  // match one of them.
  EXPECT_EQ(Graphics_D3D9_ShaderPack_FilterMember("Hsb.pso", &code, &size), -1);
  Graphics_D3D9_ShaderPack_ReleaseDecoded();
}

TEST(FilterShaderPacks, Direct3D11SetHoldsEveryFilterMemberAsGlslText) {
  UseUtf8CharCode();
  SetShaderBlobsForTest(nullptr);
  for (const char* name : kFilterMemberNames) {
    SCOPED_TRACE(name);
    const void* code = nullptr;
    int size = 0;
    ASSERT_EQ(Graphics_D3D11_Filter_LoadShader(name, &code, &size), 0);
    // The length comes from the lookup here, so a wrong size shows up in the last-character check
    // below.
    const std::string text(static_cast<const char*>(code), static_cast<std::size_t>(size));
    EXPECT_EQ(text.rfind("#version 330 core\n#define ZD_FILTER_D3D9 0\n", 0), 0u);
    EXPECT_NE(text.find("PSConstants3"), std::string::npos);
    // A size that counted a terminating zero would make the last character '\0' instead of the
    // newline.
    EXPECT_EQ(text.back(), '\n');
  }
  const void* code = nullptr;
  int size = 0;
  // The Gauss names in the list stop at 32 pixels, so this well-formed name must be refused with
  // -1.
  EXPECT_EQ(Graphics_D3D11_Filter_LoadShader("Gauss_64Pixel_PS.pso", &code, &size), -1);
  Graphics_D3D11_ShaderPack_ReleaseDecoded();
}

}  // namespace
