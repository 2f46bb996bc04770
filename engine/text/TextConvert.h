// The engine's text conversions: UTF-8 inside, UTF-16 toward the platform, the game
// language's code page for text of older data files. Functions returning a pointer own a
// ring of ten results: a result stays valid until the same function has been called ten
// more times. The rings belong to the thread that calls them (each thread has its own), so a
// worker thread's conversions never overwrite the main thread's results; a worker's results
// stay readable after it ends, until another thread takes over its rings.
#pragma once

#include <string>

const char16_t* Utf8ToWide(const char* text);
const char* WideToUtf8(const char16_t* text);
const char* WideToCodePage(const char16_t* text, std::string localeName);
const char* Utf8ToCodePage(const char* text, std::string localeName);
std::string CodePageToUtf8(const char* text, int* length, std::string localeName);
// Keeps the internal control codes (0x01, length byte, ...) unchanged and converts the
// plain runs between them.
std::string CodedTextToUtf8(std::string text, std::string localeName);
bool IsValidUtf8(const char* text);

// The code page named by a locale name: the decimal number after the first "." (the whole
// name without a "."); 0 (the ANSI code page) when no digits follow.
unsigned int CodePageFromLocaleName(const std::string& localeName);
