// Fuzz target over the char-code converter, the decoders and scanners of the library and the
// engine's text scanners. Input: 4 bytes of selectors, then the text. The text is copied into
// a heap block that ends with exactly one terminator of the source code, so any read past it
// is caught by the sanitizer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "engine/text/TextConvert.h"
#include "engine/text/TextUtil.h"

namespace {

constexpr ZeDod::CharCode kCodes[] = {932, 936, 949, 950, 1252, 32764, 32765,
                                      65001, 1200, 1201, 32766, 32767, 777};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZeDod;
  if (size < 4) return 0;
  const CharCode from = kCodes[data[0] % std::size(kCodes)];
  const CharCode to = kCodes[data[1] % std::size(kCodes)];
  const std::uint32_t destinationSize = data[2];
  const int count = static_cast<int>(data[3]) - 128;  // negative: up to the terminator
  data += 4;
  size -= 4;

  const int unitSize = CharCodeUnitSize(from) > 0 ? CharCodeUnitSize(from) : 1;
  std::vector<std::uint8_t> text(data, data + size);
  text.resize(size - size % static_cast<std::size_t>(unitSize));
  text.insert(text.end(), static_cast<std::size_t>(unitSize), 0);
  // Bytes after an inner zero unit stay in the block; the functions must stop at that unit.

  std::vector<std::uint8_t> out(destinationSize);
  const int written = ConvertStringCharCode(text.data(), count, from, out.empty() ? nullptr : out.data(),
                                            destinationSize, to);
  if (!out.empty() && written > static_cast<int>(destinationSize)) __builtin_trap();
  ConvertStringCharCode(text.data(), -1, from, nullptr, 0xFFFFFFFFu, to);

  std::vector<std::uint32_t> values(static_cast<std::size_t>(DecodeToCodePoints(text.data(), from, nullptr)) / 4);
  DecodeToCodePoints(text.data(), from, values.data());
  CharCodeStrCharCount(from, text.data());
  CharCodeStrCharAt(from, text.data(), destinationSize);
  CharCodeStrFindChar(from, text.data(), 'a');
  CharCodeStrCompareNoCase(from, text.data(), text.data());
  CharCodeStringToInt(from, text.data());
  std::vector<std::uint8_t> changed = text;
  CharCodeStrToUpper(from, changed.data());

  std::int32_t number = 0;
  double real = 0;
  std::uint8_t word[64 * 4 + 4];
  std::uint8_t set[64 * 4 + 4];
  // Widths bound every text field so the destinations cannot overflow.
  auto scan = [&](const char* narrowFormat, auto... destinations) {
    std::uint8_t format[256];
    if (ConvertStringCharCode(narrowFormat, -1, 65001, format, sizeof format, from) <= 0) return;
    CharCodeScan(from, 0, 65001, 1200, text.data(), format, destinations...);
  };
  scan("%d %x%*o %lf %15s %15[a-z0-9-]", &number, &number, &real, word, set);
  scan("VID_%4X&PID_%4X", &number, &number);
  scan("%i%15c%15S%I64d", &number, word, set, &real);

  const std::string narrow(reinterpret_cast<const char*>(data), size);
  FindTextSkippingCodes(narrow, narrow.substr(0, destinationSize % 4), 0);
  DecodeEscapeBytes(narrow);
  Utf8DisplayWidth(narrow);
  TruncateToDisplayWidth(narrow, destinationSize % 16, true);
  CodedTextToUtf8(narrow, "jpn_jpn.932");
  IsValidUtf8(narrow.c_str());
  StringToInt64(narrow.c_str());
  return 0;
}
