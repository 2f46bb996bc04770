// Built-in key material of the archive layer and of the engine's archive ciphers, kept in
// one place with its default values. These values are key material: never write them (or
// anything derived from them) to a log.
#pragma once

#include <cstdint>

namespace ZeDod::ArchiveKeySettings {

// Key string used when the engine sets none.
inline constexpr char kDefaultKeyString[] = "QZKMVTLP";
// Archive extension used when the engine sets none.
inline constexpr char16_t kDefaultExtension[] = u"ZDA";

// Block cipher of kind 0: key string expanded when the caller gives none (three digits).
inline constexpr char kDefaultBlockCipherKey[] = "731";

// Key strings of the engine by archive version. Versions 10 and 11 take fixed strings of
// 30 and 40 characters; versions 12 and 13 generate 45 and 52 characters from fixed seeds.
inline constexpr char kVersion10KeyString[] = "Rk7pQ2vLx9TzW4mN8cYb3HsJd6FgAe";
inline constexpr char kVersion11KeyString[] = "uV5nB8qX2kL7pR4tZ9wM3sD6fH1jG0yCaE8rT5oK";
inline constexpr std::uint32_t kVersion12Seed = 0x5A17C3E9u;
inline constexpr std::uint32_t kVersion13Seed = 0x2D94B6F1u;
inline constexpr int kVersion12KeyLength = 45;
inline constexpr int kVersion13KeyLength = 52;

// Folder key string (probe result 0): seed mixed with the data folder's name.
inline constexpr std::uint32_t kFolderKeySeed = 0x6C3E1F07u;
inline constexpr int kFolderKeyLength = 24;

// Key file beside the executable and its generator seed.
inline constexpr char kKeyFileName[] = "GameFile.data";
inline constexpr std::uint32_t kKeyFileSeed = 0x47A1D35Bu;
inline constexpr int kKeyFileLength = 256;

// Constants of the table cipher's three generators.
inline constexpr std::uint32_t kTableCipherMul = 1103515245u;
inline constexpr std::uint32_t kTableCipherAdd = 12345u;
inline constexpr std::uint32_t kTableCipherXorshiftMul = 69069u;
inline constexpr std::uint32_t kTableCipherMix = 0x9E3779B9u;

}  // namespace ZeDod::ArchiveKeySettings
