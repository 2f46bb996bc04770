// The panorama behind the map and the fog over it: an image that scrolls by its own speed,
// follows the map scroll through a parallax divisor, shakes with the map and is drawn as one
// wrapped copy in four pieces that cover the screen. Positions count in 1/8 pixel.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct ScrolledImage {
  bool fog = false;
  std::int32_t loadedNumber = -1;
  std::int32_t slot = -1;
  std::int32_t width = 2, height = 2;
  std::int32_t offsetX = 0, offsetY = 0;
  std::int32_t accumulatorX = 0, accumulatorY = 0;
};

struct Panorama : ScrolledImage {
  Panorama() { fog = false; }
};
struct Fog : ScrolledImage {
  Fog() { fog = true; }
};

// The running screen state's settings of one layer: its number, speeds and parallax divisor,
// its setting string and the system state's flag that the setting is to be applied.
struct ScrolledImageSettings {
  std::int32_t& number;
  std::int32_t& speedX;
  std::int32_t& speedY;
  std::int32_t& divisor;
  std::string& spec;
  bool& specPending;
};
ScrolledImageSettings SettingsOf(const ScrolledImage& image);

void ChangePanorama(Panorama& p);
void ChangeFog(Fog& f);
void ApplyPanoramaSpec(Panorama& p);
void ApplyFogSpec(Fog& f);
void ScrollPanorama(Panorama& p);
void ScrollFog(Fog& f);
void DrawPanorama(Panorama& p);
void DrawFog(Fog& f);

}  // namespace engine
