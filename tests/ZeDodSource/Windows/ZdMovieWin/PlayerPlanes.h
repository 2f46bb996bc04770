// The platform movie player's current Y and UV planes as compact rows, to compare with a
// reference decode's frame.
#pragma once

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/support/PollUntil.h"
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

// The update never waits for the decode thread: it shows the newest frame ready by the clock.
// Tests that check the frame of a clock reading take frames, the clock standing still, until
// the player shows its target. False when it never does.
inline bool ShowTarget(ZeDod::MovieRecord* movie) {
  return zd_test::PollUntil([movie] {
    ZeDod::DecodeMediaFoundationFrame(movie, 1, 0, 0);
    const ZeDod::PlatformMoviePlayer* p = ZeDod::GetPlatformMoviePlayer(movie);
    return p == nullptr || p->LastSampleFrame >= p->TargetFrame;
  });
}

}  // namespace zd_mf_test
