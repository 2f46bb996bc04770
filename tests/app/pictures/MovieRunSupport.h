// What the movie runs of the player share: the one movie the game plays and the frame it shows.
#pragma once

#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"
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

// Whether the movie's decode thread holds `frame` decoded (or the stream has ended), so that an
// update wanting it shows it. The decode threads run on the machine's time, not on a test's
// movie clock: a test that steps the clock waits on this before each step, else on a loaded
// machine an update finds the thread behind and rightly shows the frame it has ready.
inline bool MovieHoldsFrame(const ZeDod::MovieRecord* movie, int frame) {
  if (movie->Theora) return ZeDod::IsTheoraFrameDecoded(movie->Decoder, frame) != 0;
  const auto* player = static_cast<const ZeDod::PlatformMoviePlayer*>(movie->Platform.Player);
  return player == nullptr || player->Decoder == nullptr || player->Decoder->HasReady(frame);
}

}  // namespace picture_run
