// Small text functions of the engine: searching and decoding texts that hold internal
// control codes, replace-all, integer text, Base64 and URL form encoding, display widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int FindTextSkippingCodes(const std::string& text, const std::string& pattern, int start);
std::string DecodeEscapeBytes(const std::string& text);
std::string ReplaceAllText(std::string text, std::string search, std::string replacement);
std::u16string ReplaceAllTextW(std::u16string text, std::u16string search,
                               std::u16string replacement);
// Ring of ten results, per thread (see TextConvert.h).
const char* IntToTextRing(std::int32_t value);
std::string Base64Encode(const void* bytes, std::size_t count);
std::string UrlEncode(std::string text);
int Utf8DisplayWidth(const std::string& text);
std::string TruncateToDisplayWidth(const std::string& text, unsigned int maximumWidth,
                                   bool appendDots);
