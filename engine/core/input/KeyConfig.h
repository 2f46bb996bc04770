// The key configuration of the confirm, cancel and sub buttons (one keyboard key and one pad
// button each, part of the saved game), the display names of keys, and the scans the
// key-input commands use to find a pressed key or pad button.
//
// KeyCode: 100..355 a keyboard key (key number + 100); 301..320 pad button 1..20, whose bit in
// the pad input bits is 0x10 shifted left by (button - 1). The caller says which kind it means.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/input/InputState.h"

namespace engine {

// Stores a keyboard KeyCode or a pad button into slot 0..2 (confirm, cancel, sub) of a screen
// state's key words (the live ones for null); a slot holding the same key already takes the
// key of the changed slot. Out of range: nothing changes (reported in test play only).
void SetKeyConfig(std::int32_t code, std::int32_t slot, bool keyboard, KeyConfigWords* words = nullptr);
// The keyboard KeyCode, or the pad button as 301..320 (0 for a mask that is no button bit);
// 0 for a slot outside 0..2.
std::int32_t GetKeyConfig(std::int32_t slot, bool keyboard, const KeyConfigWords* words = nullptr);
// The display name of the live configuration's key or pad button; empty for a bad slot or mask.
std::string GetKeyConfigName(std::int32_t slot, bool keyboard);

// Finds a pressed key: code 100..355 asks for that key; otherwise the keys 2..146 are scanned
// (editing and shift keys left out). Returns the KeyCode or 0.
std::int32_t ScanPressedKey(bool reset, bool guard, std::int32_t& lastKey, std::int32_t code);
// The same for pad buttons 301..315 over the pad input bits.
std::int32_t ScanPressedPadButton(bool reset, bool guard, std::int32_t& lastButton, std::int32_t code);

// The display name of a key number; "???" for keys without a name.
std::string KeyNameTable(std::int32_t keyNumber);

// Where out-of-range key settings are reported (the engine's error reporter unless replaced).
void SetKeyConfigReportFunction(void (*report)(const std::string& message));

}  // namespace engine
