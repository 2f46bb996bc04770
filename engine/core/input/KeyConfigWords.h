// The six words of the key configuration, in their record order: the keyboard KeyCode of
// confirm, cancel and sub, then the pad bit mask of confirm, cancel and sub. They belong to
// the game's screen state (they travel with saves); the input polling reads the words of the
// running screen state, installed with SetLiveKeyConfig.
#pragma once

#include <cstdint>

namespace engine {

struct KeyConfigWords {
  std::int32_t keyboardKeys[3] = {144, 145, 146};  // Z, X, C
  std::int32_t padMasks[3] = {0x10, 0x20, 0x40};   // pad buttons 1, 2, 3

  // Word i of the record order (0..5).
  std::int32_t& Word(int i) { return i < 3 ? keyboardKeys[i] : padMasks[i - 3]; }
  std::int32_t Word(int i) const { return i < 3 ? keyboardKeys[i] : padMasks[i - 3]; }
  bool operator==(const KeyConfigWords&) const = default;
};

// The words the input reads and the key settings write (those of the running screen state
// once installed; a record of the defaults before). Null installs the defaults record again.
KeyConfigWords& LiveKeyConfig();
void SetLiveKeyConfig(KeyConfigWords* words);

}  // namespace engine
