// The rules every English value keeps, checked over every row of the English list, and the
// lookups from two threads while the language changes.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/text/Language.h"
#include "engine/text/UiText.h"
#include "platform/base/Utf16.h"

namespace {

// The printf conversions of a text in order, each as its argument kind ("int", "int64",
// "string" ...). "%%" is a literal percent sign; the full-width "％" is no conversion.
std::vector<std::string> ConversionKinds(const std::u16string& text, bool& malformed) {
  std::vector<std::string> kinds;
  malformed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == u'%') {
      i = j;
      continue;
    }
    while (j < text.size() && std::u16string_view(u"-+ #0").find(text[j]) != std::u16string_view::npos) ++j;
    while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') ++j;
    if (j < text.size() && text[j] == u'.') {
      ++j;
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') ++j;
    }
    std::string length;
    if (text.compare(j, 3, u"I64") == 0) {
      length = "64", j += 3;
    } else {
      while (j < text.size() && (text[j] == u'l' || text[j] == u'h')) length += char(text[j++]);
    }
    if (j >= text.size()) {
      malformed = true;
      break;
    }
    const char16_t c = text[j];
    std::string kind;
    if (c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X' || c == u'o' || c == u'c') kind = "int";
    else if (c == u's' || c == u'S') kind = "string";
    else if (c == u'f' || c == u'e' || c == u'g') kind = "double";
    else malformed = true;
    kinds.push_back(kind + length);
    i = j;
  }
  return kinds;
}

// Line ends in order: "\r\n", a lone "\n" or a lone "\r".
std::vector<std::u16string> LineEnds(const std::u16string& text) {
  std::vector<std::u16string> ends;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ends.push_back(u"\r\n");
      ++i;
    } else if (text[i] == u'\r' || text[i] == u'\n') {
      ends.push_back(std::u16string(1, text[i]));
    }
  }
  return ends;
}

std::size_t CountOf(const std::u16string& text, const std::u16string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(UiTextRules, ConversionReaderOnKnownFormats) {
  bool bad = false;
  EXPECT_EQ(ConversionKinds(u"FPS[%d=%I64d.%I64dms<%s>] % d %5d %.2i %% 100％", bad),
            (std::vector<std::string>{"int", "int64", "int64", "string", "int", "int", "int"}));
  EXPECT_FALSE(bad);
  ConversionKinds(u"50%", bad);
  EXPECT_TRUE(bad);
}

TEST(UiTextRules, EveryEnglishRowKeepsTheRules) {
  const char16_t* const markers[] = {u"<TITLE>", u"<TITLE_PLUS>", u"<SOFT>", u"<GUAGE>"};
  for (int row = 0; row < kUiTextEnglishRowCount; ++row) {
    const UiTextRow r = UiTextEnglishRow(row);
    const std::u16string key = r.key;
    const std::u16string value = r.value;
    SCOPED_TRACE(::testing::Message() << "row " << row << ": " << ZdUtf16ToUtf8(key) << " -> "
                                      << ZdUtf16ToUtf8(value));
    EXPECT_FALSE(value.empty());
    bool keyBad = false;
    bool valueBad = false;
    const std::vector<std::string> keyKinds = ConversionKinds(key, keyBad);
    const std::vector<std::string> valueKinds = ConversionKinds(value, valueBad);
    EXPECT_FALSE(keyBad);
    EXPECT_FALSE(valueBad);
    // A leading run of the key's conversions: never more, never other kinds, never reordered.
    ASSERT_LE(valueKinds.size(), keyKinds.size());
    EXPECT_EQ(valueKinds, std::vector<std::string>(keyKinds.begin(), keyKinds.begin() + valueKinds.size()));
    for (const char16_t* marker : markers) {
      EXPECT_EQ(CountOf(value, marker), CountOf(key, marker)) << ZdUtf16ToUtf8(marker);
    }
    // The same kind of line end as the key, and no more lines.
    const std::vector<std::u16string> keyEnds = LineEnds(key);
    const std::vector<std::u16string> valueEnds = LineEnds(value);
    EXPECT_LE(valueEnds.size(), keyEnds.size());
    for (const std::u16string& end : valueEnds) {
      EXPECT_LE(std::count(valueEnds.begin(), valueEnds.end(), end),
                std::count(keyEnds.begin(), keyEnds.end(), end));
    }
  }
}

// Two threads look keys up while a third flips the language between Japanese and English:
// every result is the key's text in one of the two languages, never torn or missing.
TEST(UiTextRules, TwoThreadsWhileTheLanguageFlips) {
#if defined(__SANITIZE_THREAD__)
  constexpr int kLookups = 200000;
#else
  constexpr int kLookups = 100000;
#endif
  // Both threads count their lookups: the language flips about a thousand times in a run.
  constexpr int kFlipEvery = 2 * kLookups / 1000;
  std::vector<std::u16string> keys;
  std::vector<std::string> japanese;
  std::vector<std::string> english;
  for (int n = 0; n < kUiTextKeyCount; ++n) {
    keys.push_back(UiTextKey(n));
    UiLanguage = 0;
    japanese.push_back(LookupUiText(keys.back()));
    UiLanguage = 1;
    english.push_back(LookupUiText(keys.back()));
  }
  // The tables are rebuilt at each flip while both threads look up.
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  std::thread flipper([&] {
    int language = 0;
    int next = 0;
    while (!done.load()) {
      if (progress.load(std::memory_order_relaxed) < next) {
        std::this_thread::yield();
        continue;
      }
      UiLanguage = language;
      language ^= 1;
      next += kFlipEvery;
    }
  });
  auto worker = [&](int start, int& wrong, bool alsoWide) {
    for (int i = 0; i < kLookups; ++i) {
      if (i % 64 == 0) progress.fetch_add(64, std::memory_order_relaxed);
      const std::size_t n = static_cast<std::size_t>(start + i * 7) % keys.size();
      if (alsoWide && i % 2 == 1) {
        const std::u16string text = LookupUiTextW(keys[n]);
        if (text != keys[n] && ZdUtf16ToUtf8(text) != english[n]) ++wrong;
      } else {
        const char* text = LookupUiText(keys[n]);
        if (japanese[n] != text && english[n] != text) ++wrong;
      }
    }
  };
  int wrongNarrowA = 0;
  int wrongNarrowB = 0;
  std::thread a([&] { worker(0, wrongNarrowA, false); });
  std::thread b([&] { worker(11, wrongNarrowB, true); });
  a.join();
  b.join();
  done = true;
  flipper.join();
  UiLanguage = 1;
  EXPECT_EQ(wrongNarrowA, 0);
  EXPECT_EQ(wrongNarrowB, 0);
}

}  // namespace
