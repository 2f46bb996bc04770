// The internal control codes inside game texts (0x01, the class byte, the code byte and the
// argument bytes), the tokenizer that finds the backslash notations of an author's text,
// and the conversions of codes back to notations and from the old two-byte form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Token kinds of TokenizeMessageText.
namespace TextToken {
inline constexpr std::int32_t kDoubleBackslash = 1;
inline constexpr std::int32_t kLoneBackslash = 2;
inline constexpr std::int32_t kVariable = 10;     // 11 .. 19: "\v1[" .. "\v9["
inline constexpr std::int32_t kString = 20;
inline constexpr std::int32_t kSelf = 30;
inline constexpr std::int32_t kCommonSelf = 31;
inline constexpr std::int32_t kSystem = 40;
inline constexpr std::int32_t kSystemString = 41;
inline constexpr std::int32_t kUserDb = 50;
inline constexpr std::int32_t kChangeableDb = 51;
inline constexpr std::int32_t kSystemDb = 52;
inline constexpr std::int32_t kCarriageReturn = 100;
inline constexpr std::int32_t kPicture = 150;
}  // namespace TextToken

void TokenizeMessageText(const std::string& text, bool valuesOnly, std::vector<std::int32_t>& kinds,
                         std::vector<std::int32_t>& positions);

// The code bytes of a notation: class L and code byte, then the stored value written as the
// code's argument bytes (digits of base 64 plus 14, the single "\-" and "\font" bytes).
std::string EncodeTextCode(std::uint8_t code, std::int32_t storedValue);

std::string ConvertTextControls(std::string text);
std::string ConvertTextControlsOneLine(std::string text);
std::string UnescapeBackslashes(std::string text);
std::string ConvertOldEscapeCodes(std::string text);

// The internal code of a literal backslash.
inline const std::string kLiteralBackslashCode("\x01\x02\x01", 3);
