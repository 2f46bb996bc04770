// Save files of the three layouts, written the way the players of each layout wrote them:
// layout 0 (keys at 0, 3, 9, runtime scramble, 8-bit sum in byte 2), layout 1 (keys at 0, 1,
// 5, table scramble, 8-bit sum in byte 3, checksum in 4 and 7 with seed 9) and layout 2 (as
// layout 1 with the sizes at 20 and 24 and the body packed). This writer is independent of the
// player's own so the reader is tested against a second account of the format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/save/GameStateSnapshot.h"

namespace savefixture {

struct FixtureKeys {
  std::array<std::uint8_t, 3> keys{0x5A, 0x13, 0xC7};
  std::uint8_t seed = 0x42;
};

// The file image of a body (its first byte the start marker) in the layout.
std::vector<std::uint8_t> WriteSaveImage(int layout, const std::vector<std::uint8_t>& body,
                                         const FixtureKeys& keys = FixtureKeys());

// A body: start marker, title, format version, the snapshot's sections, no replay, end marker.
std::vector<std::uint8_t> SnapshotBody(engine::save::GameStateSnapshot& snapshot,
                                       const std::string& title, std::int32_t version = 146);

// The screen state's section of a newest-version save, byte by byte from the record's fields
// as the section's table lays them out. Its integer list holds `integerList` as given (the
// tagged list of the saved system values, or anything else); the music numbers are written
// as they stand.
std::vector<std::uint8_t> ScreenSectionImage(const engine::ScreenState& s, const std::vector<std::int32_t>& integerList);

// The integer list of the saved system values: the tag, the count, the values in kind order.
std::vector<std::int32_t> TaggedValueList(const std::vector<std::int32_t>& values);

// The body of SnapshotBody with its screen section replaced by `screenSection`.
std::vector<std::uint8_t> BodyWithScreenSection(engine::save::GameStateSnapshot& snapshot, const std::string& title,
                                                const std::vector<std::uint8_t>& screenSection);

// A body whose map section declares a map of width x height, the damage of crafted saves: the
// snapshot is written with a 1 x 1 map, then the section's size is overwritten (and with
// noTiles its first tile by the "no tiles" marker -1); the bytes after it stay as written.
std::vector<std::uint8_t> MapSizeBody(const std::string& title, std::int32_t width, std::int32_t height,
                                      bool noTiles);

// A file of random bytes (from the seed) whose layout byte is the given value.
std::vector<std::uint8_t> RandomSaveImage(std::uint32_t seed, std::size_t size, std::uint8_t layout);

}  // namespace savefixture
