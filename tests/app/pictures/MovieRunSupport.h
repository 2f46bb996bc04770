// What the movie runs of the player share: the one movie the game plays and the frame it shows.
#pragma once

#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace picture_run {

// The movie of the lowest live Movie handle (the game plays one), or null.
inline const ZeDod::MovieRecord* PlayedMovie() {
  const ZeDod::HandleTypeInfo& info = ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.UsedFlag && info.Slots != nullptr && i <= info.HighestIndex; ++i)
    if (info.Slots[i] != nullptr) return reinterpret_cast<const ZeDod::MovieRecord*>(info.Slots[i]);
  return nullptr;
}

// The frame the movie shows: the Theora decoder's, or the platform player's target.
inline int MovieShownFrame(const ZeDod::MovieRecord* movie) {
  if (movie->Theora) return ZeDod::GetTheoraCurrentFrame(movie->Decoder);
  const auto* player = static_cast<const ZeDod::PlatformMoviePlayer*>(movie->Platform.Player);
  return player != nullptr ? player->TargetFrame : -1;
}

}  // namespace picture_run
