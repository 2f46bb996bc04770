// The platform movie player's current Y and UV planes as compact rows, to compare with a
// reference decode's frame.
#pragma once

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"

namespace zd_mf_test {

inline Planes PlayerPlanes(ZeDod::MovieRecord* movie) {
  Planes planes;
  const ZeDod::PlatformMoviePlayer* p = ZeDod::GetPlatformMoviePlayer(movie);
  if (p == nullptr) return planes;
  for (int y = 0; y < p->YHeight; ++y)
    planes.y.insert(planes.y.end(), p->YPlane + y * p->YPitch, p->YPlane + y * p->YPitch + p->YWidth);
  for (int y = 0; y < p->UVHeight; ++y)
    planes.uv.insert(planes.uv.end(), p->UVPlane + y * p->UVPitch, p->UVPlane + y * p->UVPitch + p->UVWidth * 2);
  return planes;
}

}  // namespace zd_mf_test
