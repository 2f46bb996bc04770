// Table sine and cosine for the rotated draws.
#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

int FastSinCosIndex(float angle) {
  if (angle > 10.0f || angle < -10.0f) return -1;
  // Adding 1.5 x 2^23 rounds the scaled angle to the nearest integer and leaves it in the
  // low bits of the float's pattern; negative angles wrap modulo 65536 by themselves.
  volatile float scaled = angle * SineTableIndexScale;
  const float shifted = scaled + 12582912.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<int>(bits & 0xFFFF);
}

void FastSinCos(float* sine, float* cosine, float angle) {
  const int index = FastSinCosIndex(angle);
  if (index < 0) {
    SinCosF(angle, sine, cosine);
    return;
  }
  const float* table = GetSineTable();
  *sine = table[index];
  *cosine = table[(index + 16384) & 0xFFFF];
}

}  // namespace ZeDod
