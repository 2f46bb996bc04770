// The draw settings: the setters, the draw area, the reset and the snapshot.
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

DrawSettings& GetDrawSettings() {
  static DrawSettings settings{};
  return settings;
}

DrawStateExtras& GetDrawStateExtras() {
  static DrawStateExtras extras{};
  return extras;
}

}  // namespace ZeDod
