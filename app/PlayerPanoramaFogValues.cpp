/*
 * Ties four kind numbers to the panorama and fog layers: a number kind calls the map service
 * within the same call, while a string kind is stored in the screen state and marked pending in
 * the engine world. Every other kind falls through with false or an empty string, so a caller can
 * offer any kind.
 */
#include "app/PlayerPanoramaFogValues.h"

#include "engine/core/EngineServices.h"
#include "engine/screen/ScreenState.h"

namespace {

constexpr std::int32_t kFogNumberValue = 61;
constexpr std::int32_t kPanoramaNumberValue = 66;
constexpr std::int32_t kPanoramaString = 30;
constexpr std::int32_t kFogString = 31;

}  // namespace

// Only the kind is passed, so the new number must already be stored when this is called.
bool TakePanoramaFogNumber(std::int32_t kind) {
  if (kind == kFogNumberValue) {
    engine::Services().Map().ChangeFog();
    return true;
  }
  if (kind == kPanoramaNumberValue) {
    engine::Services().Map().ChangePanorama();
    return true;
  }
  return false;
}

bool IsPanoramaFogString(std::int32_t kind) { return kind == kPanoramaString || kind == kFogString; }

std::string PanoramaFogString(std::int32_t kind) {
  const engine::ScreenState& screen = engine::TheScreenState();
  if (kind == kPanoramaString) return screen.panoramaFile;
  if (kind == kFogString) return screen.fogFile;
  return std::string();
}

bool SetPanoramaFogString(std::int32_t kind, const std::string& value) {
  if (!IsPanoramaFogString(kind)) return false;
  engine::ScreenState& screen = engine::TheScreenState();
  engine::EngineWorld& world = engine::World();
  if (kind == kPanoramaString) {
    // The flag goes up even when the text is unchanged.
    screen.panoramaFile = value;
    world.PanoramaSpecPending = true;
  } else {
    screen.fogFile = value;
    world.FogSpecPending = true;
  }
  return true;
}
