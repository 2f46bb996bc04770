// Char codes: the encodings of the library's zero-terminated strings, conversion between
// them, string functions that work in any of them, and printf / scanf style engines.
//
// A string in a CharCode ends with one zero code unit of that code's unit size. Sizes given
// to the converter and the string functions are bytes; sizes given to the format engine are
// units of its output code. Every bounded function leaves room for the terminator and writes
// it.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ZeDod {

using CharCode = std::int32_t;

inline constexpr CharCode CHARCODE_SHIFTJIS = 932;
inline constexpr CharCode CHARCODE_GB2312 = 936;
inline constexpr CharCode CHARCODE_UHC = 949;
inline constexpr CharCode CHARCODE_BIG5 = 950;
inline constexpr CharCode CHARCODE_WINDOWS_1252 = 1252;
inline constexpr CharCode CHARCODE_ISO_IEC_8859_15 = 32764;  // 1252 with eight 8859-15 letters
inline constexpr CharCode CHARCODE_ASCII = 32765;            // bytes are U+0000..U+00FF
inline constexpr CharCode CHARCODE_UTF8 = 65001;
inline constexpr CharCode CHARCODE_UTF16LE = 1200;
inline constexpr CharCode CHARCODE_UTF16BE = 1201;
inline constexpr CharCode CHARCODE_UTF32LE = 32766;
inline constexpr CharCode CHARCODE_UTF32BE = 32767;

// ---------------------------------------------------------------- state

struct CharCodeStateRecord {
  std::int32_t codePageIndex;  // 0 unset; 1 932, 2 949, 3 950, 4 936, 5 1252, 6 32764, 7 65001
  std::int32_t textCharCode;   // code of the library's narrow strings, 0 unset
  std::int32_t wideCharCode;   // code of the library's wide strings, 0 unset, else 1200
};
extern CharCodeStateRecord CharCodeState;

int SetLibraryCharCode(CharCode code);
int UseUtf8CharCode();
void SetCharCodeIndex(int index);
int GetCharCodeIndex();
void SetWideCharCodeDefault();
void DetectDefaultCharCode();
int InitializeCharCodeSystem();
// The text / wide char code, detecting the default first when it is still 0.
CharCode GetTextCharCode();
CharCode GetWideCharCode();

// ---------------------------------------------------------------- primitives

int CharCodeUnitSize(CharCode code);
int GetCharCodeUnitSize(CharCode code);
int CharByteCount(const void* text, CharCode code);
int CharByteCountByCode(CharCode code, const void* text);
// Decodes the character at text. The terminator gives 0 with bytes = unit size; a rejected
// first unit, an unlisted code or a character cut short by the terminator give 0 with
// bytes = 0. units (not null) grows by the units read.
std::uint32_t ReadCharCodePoint(const void* text, CharCode code, int* bytes, int* units);
std::uint32_t GetCharCodePoint(const void* text, CharCode code, int* bytes);
// Writes one code value when room allows; dst may be null to measure. 0 = not written.
int WriteCharCodePoint(std::uint32_t value, CharCode code, void* dst, std::uint32_t room);
int PutCharCodePoint(std::uint32_t value, CharCode code, void* dst, std::uint32_t room);
int EncodeCharCodePoint(std::uint32_t value, CharCode code, void* dst);
// Maps a code value of one code to the other; 0 = no counterpart. MapCodePoint builds the
// tables it needs first; MapCodePointBetweenCharCodes expects them built.
std::uint32_t MapCodePoint(std::uint32_t value, CharCode sourceCode, CharCode targetCode);
std::uint32_t MapCodePointBetweenCharCodes(std::uint32_t value, CharCode sourceCode,
                                           CharCode targetCode);
// Decodes a whole string into code values plus a 0 entry; returns 4 * (characters + 1).
// values may be null to measure.
int DecodeToCodePoints(const void* text, CharCode code, std::uint32_t* values);

// Code-page tables (932, 936, 949, 950, 1252, 32764), built once on first use.
bool IsTableCharCode(CharCode code);
void BuildCharCodeTables(CharCode code);
// Entries of a built table (0 = no character); for tests and the font layer.
std::uint16_t CharCodeTableToUnicode(CharCode code, std::uint16_t characterCode);
std::uint16_t CharCodeTableFromUnicode(CharCode code, std::uint16_t unit);

// ---------------------------------------------------------------- conversion

// count < 0: up to the terminator; else at most count source units. destination may be null
// to measure. Returns the bytes written including the terminator; 0 when not even the
// terminator fits; -1 when both codes are the same unlisted code.
int ConvertStringCharCode(const void* source, int count, CharCode sourceCode, void* destination,
                          std::uint32_t destinationSize, CharCode destinationCode);

// ---------------------------------------------------------------- string functions

void CharCodeStrCopy(CharCode code, void* destination, const void* source);
void CharCodeStrCopyBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                            const void* source);
void CharCodeStrCopyN(CharCode code, void* destination, const void* source, std::uint32_t n);
void CharCodeStrCopyNBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                             const void* source, std::uint32_t n);
void CharCodeStrAppend(CharCode code, void* destination, const void* source);
void CharCodeStrAppendBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                              const void* source);
std::uint32_t CharCodeStrLength(CharCode code, const void* text);
int CharCodeStrCompare(CharCode code, const void* a, const void* b);
int CharCodeStrCompareNarrow(CharCode code, const void* a, const char* b);
int CharCodeStrCompareN(CharCode code, const void* a, const void* b, std::uint32_t n);
const void* CharCodeStrFind(CharCode code, const void* text, const void* pattern);
std::uint32_t CharCodeStrCharCount(CharCode code, const void* text);
const void* CharCodeStrCharAt(CharCode code, const void* text, std::uint32_t n);
int CharCodeStrCompareNoCase(CharCode code, const void* a, const void* b);
const void* CharCodeStrFindChar(CharCode code, const void* text, std::uint32_t value);
void* CharCodeStrToUpper(CharCode code, void* text);
void* CharCodeStrToLower(CharCode code, void* text);

void TextStrCopy(char* destination, const char* source);
void WideStrCopy(char16_t* destination, const char16_t* source);
void TextStrCopyBounded(char* destination, std::uint32_t destinationSize, const char* source);
void WideStrCopyBounded(char16_t* destination, std::uint32_t destinationSize,
                        const char16_t* source);
void WideStrCopyNBounded(char16_t* destination, std::uint32_t destinationSize,
                         const char16_t* source, std::uint32_t n);
void WideStrAppend(char16_t* destination, const char16_t* source);
void TextStrAppendBounded(char* destination, std::uint32_t destinationSize, const char* source);
void WideStrAppendBounded(char16_t* destination, std::uint32_t destinationSize,
                          const char16_t* source);
const char16_t* WideStrFind(const char16_t* text, const char16_t* pattern);
std::uint32_t TextStrLength(const char* text);
const char16_t* WideStrFindChar(const char16_t* text, char16_t value);
int TextStrCompare(const char* a, const char* b);
int WideStrCompare(const char16_t* a, const char16_t* b);
int WideStrCompareNoCase(const char16_t* a, const char16_t* b);
char16_t* WideStrToUpper(char16_t* text);

// ---------------------------------------------------------------- formatted output

// destinationSize in units of outputCode. Arguments: %d %i %u %o %x %X %c read an int
// (%lld / %I64d a 64-bit integer), %p a pointer, %s a string pointer, %e %f %g %a a double.
// Returns the units written without the terminator.
int CharCodeFormat(CharCode outputCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                   void* destination, std::uint32_t destinationSize, const void* format,
                   va_list arguments);
int CharCodeFormatV(CharCode outputCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                    void* destination, const void* format, va_list arguments);
int CharCodeFormatUnbounded(CharCode outputCode, int wideFlag, CharCode narrowCode,
                            CharCode wideCode, void* destination, const void* format, ...);
int CharCodeFormatBounded(CharCode outputCode, int wideFlag, CharCode narrowCode,
                          CharCode wideCode, void* destination, std::uint32_t destinationSize,
                          const void* format, ...);
int WideFormatToBuffer(char16_t* destination, const char16_t* format, va_list arguments);
int WideFormatV(char16_t* destination, const char16_t* format, va_list arguments);
int WideFormatBounded(char16_t* destination, std::uint32_t destinationSize,
                      const char16_t* format, ...);
void* CharCodeIntToString(CharCode code, std::int32_t value, void* buffer);

// ---------------------------------------------------------------- formatted input

// Input and format in `code`; returns the fields assigned.
int CharCodeScan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode,
                 const void* input, const void* format, ...);
int CharCodeScanV(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode,
                  const void* input, const void* format, va_list arguments);
std::int32_t CharCodeStringToInt(CharCode code, const void* text);
std::int64_t StringToInt64(const char* text);

}  // namespace ZeDod
