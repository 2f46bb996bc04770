// A game that shows one movie: the sample's basic data, databases and tileset, its map without
// events (and without music unless one is given), and an opening that shows the movie file as
// picture kMovieGamePictureId at (0, 0) and ends the game kMovieGameSeconds (or the seconds
// given) later; with a tail, it notes the end of that wait and waits the tail's seconds before
// the end. Tests of movie pictures and of the map's music run the player on it.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::int32_t kMovieGamePictureId = 1;
inline constexpr std::int32_t kMovieGameSeconds = 8;
// The opening writes this file into the game folder just after it showed the movie.
inline constexpr const char* kMovieGameShownFile = "movie_shown.txt";
// With a tail, the opening writes this file just after the wait that follows the show.
inline constexpr const char* kMovieGameWaitedFile = "movie_waited.txt";

// Copies the movie into Data/Picture/ under its own name (no movie, no picture: an empty path)
// and the music, when given, into Data/BGM/, where the map plays it by file name; false when
// something cannot be written or a file cannot be read.
bool WriteMovieGame(const std::string& gameFolder, const std::string& moviePath, const std::string& musicPath = "",
                    std::int32_t seconds = kMovieGameSeconds, std::int32_t tailSeconds = 0);
