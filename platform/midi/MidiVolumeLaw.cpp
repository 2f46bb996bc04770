#include "platform/midi/MidiVolumeLaw.h"

#include <algorithm>
#include <cmath>

namespace zd_midi {

double MidiVolumePercent(int value, int olderCurve) {
  double v = value;
  if (olderCurve) {
    // v / 2 for v <= 0: twice the sent value is the value before the bend (within one step).
    if (value <= 0) v = 2.0 * value;
  } else if (value < -110) {
    // v - (v + 110) / 2 halves the distance below -110; the middle of the two values that
    // bend onto the same result is taken.
    v = -110.0 + 2.0 * (value + 110) + 0.5;
  }
  // The engine's truncation toward zero put v at most 1 above (p - 110) x 1.27, so a whole
  // percentage comes back as the whole part (the small term absorbs rounding of 1.27).
  return std::clamp(std::floor((v + 139.7) / 1.27 + 1e-6), 0.0, 102.0);
}

float MidiVolumeGain(int value, int olderCurve) {
  if (value <= -127) return 0.0f;
  const double scale = olderCurve ? 1.0 : 2.5;
  const double factor = olderCurve ? 10.0 : 50.0;
  const double volume255 = std::trunc(MidiVolumePercent(value, olderCurve) * scale);
  if (volume255 <= 0) return 0.0f;
  double hundredths = std::trunc(std::log10(volume255 / 255.0) * factor * 100.0);
  if (hundredths <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

}  // namespace zd_midi
