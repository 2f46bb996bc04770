/*
 * Replaces the notations of a text with current values, such as variables, strings and database
 * names, and turns display notations into internal control codes. ExpandTextValues first takes off
 * an "@" line and adds head and tail, then has the text tokenized and passes the tokens, last to
 * first, to an Expander that edits the text in place. A second pass follows when database text was
 * inserted. One thread is bound to this work under a lock; on another thread the text comes back
 * unchanged. ExpandForContext is the short form for a running event.
 */
#include "engine/event/TextExpansion.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventOutsideServices.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextCodes.h"

namespace {

std::mutex g_threadLock;
std::thread::id g_expansionThread;
bool g_threadBound = false;

// The first caller becomes the expansion thread if none was bound, so
// BindTextExpansionToThisThread must run before any expansion that could come from a different
// thread.
bool OnExpansionThread() {
  std::lock_guard<std::mutex> lock(g_threadLock);
  if (!g_threadBound) {
    g_expansionThread = std::this_thread::get_id();
    g_threadBound = true;
  }
  return g_expansionThread == std::this_thread::get_id();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Ids are summed in 64 bits and cut to their low 32, which avoids signed overflow: 2000000 +
// 2147483647 becomes -2145483649.
std::int32_t Wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::string UpToZero(const std::string& text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string::npos ? text : text.substr(0, zero);
}

void Report(const char* message, const std::string& detail, const std::string& point) {
  ReportDataError(UiText(message), detail, point);
}

void ReportMissingBracket(const char* message) { Report(message, ProcessingPoint(), ""); }

struct ValueNotation {
  std::int32_t kind;
  std::size_t prefix;  // characters up to and with the opening bracket
  const char* missing;
};

// The nine numbered groups share the row of kind 11, since "\v1[" to "\v9[" all have four
// characters. Null sends Handle on to the display tables.
const ValueNotation* FindValueNotation(std::int32_t kind) {
  static const ValueNotation kTable[] = {
      {10, 3, "エラー：\\v[の「]」が見つかりません"},
      {11, 4, "エラー：\\v?の「]」が見つかりません"},
      {20, 3, "エラー：\\sの「]」が見つかりません"},
      {30, 6, "エラー：\\selfの「]」が見つかりません"},
      {31, 7, "エラー：\\cselfの「]」が見つかりません"},
      {40, 5, "エラー：\\sysの「]」が見つかりません"},
      {41, 6, "エラー：\\sysSの「]」が見つかりません"},
      {150, 5, "エラー：\\pic[の「]」が見つかりません"},
  };
  const std::int32_t key = (kind >= 11 && kind <= 19) ? 11 : kind;
  for (const ValueNotation& row : kTable) {
    if (row.kind == key) return &row;
  }
  return nullptr;
}

// length is how much of the text gives way to the code. For "\img[" that is the opening alone, so
// what follows the bracket stays behind the code.
struct PlainDisplay {
  std::int32_t kind;
  std::size_t length;
  std::uint8_t code;
};
constexpr PlainDisplay kPlainDisplays[] = {
    {105, 2, 0x05}, {106, 2, 0x06}, {108, 3, 0x09}, {113, 2, 0x0B}, {116, 2, 0x0E},
    {117, 2, 0x0F}, {120, 2, 0x10}, {123, 3, 0x13}, {124, 3, 0x14}, {125, 3, 0x15},
    {127, 5, 0x17}, {132, 3, 0x1A}, {133, 3, 0x1B}, {112, 2, 0x20}, {142, 6, 0x22},
    {148, 4, 0x28}, {149, 4, 0x29},
};

enum class Check : std::uint8_t { kClamp, kColour, kFont, kMinus, kSpeed, kWidth };

// low, high and offset count only for Check::kClamp; the other checks bring their own limits in
// CheckedValue. prefix must match the length of the tokenizer's pattern, or the number is read
// from the wrong place.
struct NumberDisplay {
  std::int32_t kind;
  std::size_t prefix;
  std::int32_t low, high, offset;
  std::uint8_t code;
  Check check;
  const char* missing;
};
constexpr NumberDisplay kNumberDisplays[] = {
    {101, 3, 0, 9999, 0, 0x02, Check::kColour, "エラー：\\cの「]」が見つかりません"},
    {102, 6, 0, 3, 14, 0x11, Check::kFont, "エラー：\\fontの「]」が見つかりません"},
    {103, 3, 2, 999, 0, 0x03, Check::kClamp, "エラー：\\fの「]」が見つかりません"},
    {104, 3, 1, 640, 0, 0x04, Check::kWidth, "エラー：\\mの「]」が見つかりません"},
    {107, 3, -100, 100, 120, 0x07, Check::kMinus, "エラー：\\-の「]」が見つかりません"},
    {114, 4, 0, 60000, 0, 0x0C, Check::kSpeed, "エラー：\\spの「]」が見つかりません"},
    {122, 7, -1000, 1000, 1000, 0x12, Check::kClamp, "エラー：\\spaceの「]」が見つかりません"},
    {126, 3, 0, 9999, 0, 0x16, Check::kClamp, "エラー：\\iの「]」が見つかりません"},
    {137, 4, 0, 9999, 0, 0x1F, Check::kClamp, "エラー：\\iの「]」が見つかりません"},
    {145, 7, 0, 999, 0, 0x25, Check::kClamp, "エラー：\\isize[の「]」が見つかりません"},
    {130, 4, -5000, 5000, 5000, 0x18, Check::kClamp, "エラー：\\mxの「]」が見つかりません"},
    {131, 4, -5000, 5000, 5000, 0x19, Check::kClamp, "エラー：\\myの「]」が見つかりません"},
    {135, 4, -5000, 5000, 5000, 0x1D, Check::kClamp, "エラー：\\axの「]」が見つかりません"},
    {136, 4, -5000, 5000, 5000, 0x1E, Check::kClamp, "エラー：\\ayの「]」が見つかりません"},
    {146, 4, -5000, 5000, 5000, 0x26, Check::kClamp, "エラー：\\bx[の「]」が見つかりません"},
    {147, 4, -5000, 5000, 5000, 0x27, Check::kClamp, "エラー：\\f+[の「]」が見つかりません"},
    {143, 4, 1, 5, 0, 0x23, Check::kClamp, "エラー：\\wE[の「]」が見つかりません"},
    {141, 4, -1, 9999, 1, 0x21, Check::kClamp, "エラー：\\cE[の「]」が見つかりません"},
    {144, 4, -1, 9999, 1, 0x24, Check::kClamp, "エラー：\\cS[の「]」が見つかりません"},
};

bool IsTestPlay() {
  const DataServices& s = GetDataServices();
  return s.isTestPlay && s.isTestPlay();
}

// The stored value of a display notation's argument after its checks.
std::int32_t CheckedValue(const NumberDisplay& row, std::int32_t n) {
  switch (row.check) {
    case Check::kColour:
      if (n > 9999) {
        Report("エラー：\\cの[]内は9999以下までしか受け付けません",
               FormatText(UiText("指定色 > %d").c_str(), n), ProcessingPoint());
        return 9999;
      }
      return std::max(n, 0);
    case Check::kFont: {
      // A number outside 0 to 3 is reported but still stored: 5 becomes byte 19.
      if (n < 0 || n > 3) Report("エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
      // The stored byte must stay a plain argument byte (never 0 or 0x01).
      const std::int64_t stored = static_cast<std::int64_t>(n) + 14;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(stored, 2, 255));
    }
    case Check::kMinus:
      if ((n < -100 || n > 100) && IsTestPlay()) {
        Report("エラー：\\-の数値が-100～100の範囲を超えています", std::to_string(n), ProcessingPoint());
      }
      return std::clamp(n, -100, 100) + 120;
    case Check::kSpeed:
      // Zero and below get 65535, which no positive number can reach because those stop at 60000.
      if (n <= 0) return 65535;
      return std::min(n, 60000);
    case Check::kWidth:
      // The inner max keeps the upper bound at 1 or more; std::clamp is undefined when its bounds
      // are crossed.
      return std::clamp(n, 1, std::max(1, GetEventScreenSettings().screenWidth));
    case Check::kClamp:
      break;
  }
  // For "\space[-1500]" this gives -1000 + 1000 = 0, and DecodeAt turns that back into -1000.
  return std::clamp(n, row.low, row.high) + row.offset;
}

// Lives for one ExpandTextValues call. passLimit and limitReported carry over from token to token
// and into the second pass.
struct Expander {
  std::int32_t mapEvent;
  std::int32_t commonEvent;
  std::int32_t map;
  bool valuesOnly;
  int passLimit = 1;
  bool limitReported = false;

  // The token's bytes at p give way to the value; a value that would take the text past the
  // text limit is left out, with one report for the whole expansion.
  void Put(std::string& text, std::size_t p, std::size_t length, const std::string& value) {
    length = std::min(length, text.size() - p);
    const std::size_t size = text.size() - length + value.size();
    if (size > kTextLimit) {
      if (!limitReported) TextPassesLimit(size);
      limitReported = true;
      text.erase(p, length);
      return;
    }
    text.replace(p, length, value);
  }

  // One token at position p of text; the text is edited in place.
  void Handle(std::string& text, std::int32_t kind, std::size_t p) {
    if (kind == TextToken::kDoubleBackslash) {
      // As a code the backslash is passed over by the tokenizer, so a second pass cannot read it
      // as the start of a notation.
      text.replace(p, 2, kLiteralBackslashCode);
      return;
    }
    if (kind == TextToken::kLoneBackslash) {
      text.replace(p, 1, kLiteralBackslashCode);
      return;
    }
    if (kind == TextToken::kCarriageReturn) {
      text.erase(p, 1);
      return;
    }
    if (kind >= 50 && kind <= 52) {
      HandleDatabase(text, kind, p);
      return;
    }
    if (const ValueNotation* value = FindValueNotation(kind)) {
      const std::int32_t n = ReadLeadingInteger(text, p + value->prefix);
      const std::size_t close = text.find(']', p);
      std::size_t end = p + 1;
      if (close == std::string::npos) {
        ReportMissingBracket(value->missing);
      } else {
        end = close;
      }
      // For "\v[12]" at p the bracket is at p + 5, so six bytes give way to the value. Without a
      // bracket only two do: "\v[3" with the value 7 becomes "7[3".
      Put(text, p, end - p + 1, ValueText(kind, n));
      return;
    }
    for (const PlainDisplay& row : kPlainDisplays) {
      if (row.kind == kind) {
        text.replace(p, row.length, EncodeTextCode(row.code, 0));
        return;
      }
    }
    for (const NumberDisplay& row : kNumberDisplays) {
      if (row.kind != kind) continue;
      const std::int32_t n = ReadLeadingInteger(text, p + row.prefix);
      const std::size_t close = text.find(']', p);
      std::size_t end = p + 1;
      if (close == std::string::npos) {
        ReportMissingBracket(row.missing);
      } else {
        end = close;
      }
      const std::int32_t stored = CheckedValue(row, n);
      text.replace(p, end - p + 1, EncodeTextCode(row.code, stored));
      return;
    }
  }

  // Each kind has its own id range, to which n is added. "\v2[7]" reads 2000000 + 200000 + 7 =
  // 2200007, and "\cself[5]" in common event 4 reads 15000405, as a string because slots 5 to 9
  // hold text.
  std::string ValueText(std::int32_t kind, std::int32_t n) {
    switch (kind) {
      case 10:
        return std::to_string(GetVariable(Wrap(2000000LL + n)));
      case 20:
        return UpToZero(GetStringVariable(Wrap(3000000LL + n)));
      case 30:
        // The id holds only the event and the slot, so the map is handed over through the store,
        // and this has to happen before the read.
        GetVariableStore().mapIdOverride = map;
        return std::to_string(GetVariable(Wrap(1000000LL + mapEvent * 10LL + n)));
      case 31: {
        const std::int32_t id = Wrap(15000000LL + commonEvent * 100LL + n);
        if (n >= 5 && n <= 9) return UpToZero(GetStringVariable(id));
        return std::to_string(GetVariable(id));
      }
      case 40:
        return std::to_string(GetVariable(Wrap(9000000LL + n)));
      case 41:
        return UpToZero(GetStringVariable(Wrap(9900000LL + n)));
      case 150:
        return GetEventOutsideServices().PictureFileName(n);
      default:
        if (kind >= 11 && kind <= 19) {
          return std::to_string(GetVariable(Wrap(2000000LL + (kind - 10) * 100000LL + n)));
        }
        return std::string();
    }
  }

  // The number of colons picks the result: none gives a type name, one a data name, two a field's
  // value. "\cdb[2:5:1]" reads id (2 + 1100) * 1000000 + 5 * 100 + 1 = 1102000501. All three
  // openings have five characters, hence p + 5. Without a closing bracket the token stays as it
  // is.
  void HandleDatabase(std::string& text, std::int32_t kind, std::size_t p) {
    const std::size_t open = p + 5;
    std::int32_t numbers[3] = {0, 0, 0};
    int count = 1;
    std::size_t searchFrom = open;
    const std::size_t first = text.find(':', p);
    if (first == std::string::npos) {
      numbers[0] = ReadLeadingInteger(text, open);
    } else {
      numbers[0] = ReadLeadingInteger(text, open);
      const std::size_t second = text.find(':', first + 1);
      if (second != std::string::npos) {
        numbers[1] = ReadLeadingInteger(text, first + 1);
        numbers[2] = ReadLeadingInteger(text, second + 1);
        count = 3;
        searchFrom = second + 1;
      } else {
        numbers[1] = ReadLeadingInteger(text, first + 1);
        count = 2;
        searchFrom = first + 1;
      }
    }
    const std::size_t close = text.find(']', std::min(searchFrom, text.size()));
    if (close == std::string::npos) {
      Report("エラー：\\?dbの「]」が見つかりません", ProcessingPoint(), "");
      return;
    }
    Database& db = kind == 50 ? GetUserDatabase() : kind == 51 ? GetVariableDatabase() : GetSystemDatabase();
    std::string value;
    if (count == 1) {
      value = db.GetDatabaseTypeName(numbers[0]);
    } else if (count == 2) {
      value = db.GetDatabaseDataName(numbers[0], numbers[1]);
      // A data name may itself contain notations, so another pass is asked for.
      passLimit = 2;
    } else {
      const std::int64_t base = kind == 50 ? 1000 : kind == 51 ? 1100 : 1300;
      const std::int32_t id = Wrap((numbers[0] + base) * 1000000LL + numbers[1] * 100LL + numbers[2]);
      value = GetStringVariable(id);
      // This text marks a field that has no string; it is read as a number, which cannot contain
      // notations and needs no second pass.
      if (value == "<<ERROR>>") {
        value = std::to_string(GetVariable(id));
      } else {
        passLimit = 2;
      }
    }
    Put(text, p, close - p + 1, UpToZero(value));
  }
};

}  // namespace

void BindTextExpansionToThisThread() {
  std::lock_guard<std::mutex> lock(g_threadLock);
  g_expansionThread = std::this_thread::get_id();
  g_threadBound = true;
}

// Skips blanks, takes one sign and stops at the first character that is no digit. Without digits,
// or with pos past the end, the result is 0.
std::int32_t ReadLeadingInteger(const std::string& text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && IsBlank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  std::int64_t value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    // Capping in the loop keeps any number of digits from overflowing, and 2147483648 still lets
    // INT32_MIN through.
    value = std::min<std::int64_t>(value * 10 + (text[p] - '0'), 2147483648LL);
    ++p;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

namespace {

// Whether the tokenizer can find nothing in text: every notation starts with a backslash, and
// outside value-only expansion a carriage return or an alignment mark "<L>" "<C>" "<R>" is one
// too. Plain texts, the common case, then leave unchanged without a tokenizing pass. One
// whole-text search per character: a search for a set of characters looks the set up at every
// byte, which costs as much as tokenizing.
bool NothingToExpand(const std::string& text, bool valuesOnly) {
  if (text.find('\\') != std::string::npos) return false;
  return valuesOnly || (text.find('\r') == std::string::npos && text.find('<') == std::string::npos);
}

}  // namespace

// The "@" line is handled before the head goes in, since the head would push it from the start of
// the text. Head and tail go in before tokenizing, so their own notations are expanded too; either
// may be null.
std::string ExpandTextValues(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                             bool valuesOnly, bool wrap, const std::string* head,
                             const std::string* tail, bool atLine, std::string text) {
  if (!OnExpansionThread()) return text;
  if (atLine && !text.empty() && text[0] == '@') {
    const std::size_t feed = text.find('\n');
    if (feed == std::string::npos) {
      text.clear();
    } else {
      std::int32_t value = 0;
      // "@12" and a line feed give feed = 3, so two characters are read and the value is 12. More
      // than nine characters are reported and leave 0; nine digits fit in 32 bits.
      if (feed - 1 <= 9) {
        value = ReadLeadingInteger(text.substr(1, feed - 1), 0);
      } else {
        Report("＠後に数字だけでなく、文字が入っている可能性があります", "", "");
      }
      // "\sys[0]" reads this same id, so it shows the new number already in this text.
      SetVariable(9000000, value);
      text.erase(0, feed + 1);
    }
  }
  if (wrap) {
    if (head) text.insert(0, *head);
    if (tail) text += *tail;
  }
  if (NothingToExpand(text, valuesOnly)) return text;
  Expander expander{mapEvent, commonEvent, map, valuesOnly};
  std::vector<std::int32_t> kinds;
  std::vector<std::int32_t> positions;
  // HandleDatabase may raise passLimit during the first pass, which is why the condition reads it
  // afresh. Two passes are the end, so a name that contains its own notation cannot loop.
  for (int pass = 0; pass < expander.passLimit && pass < 2; ++pass) {
    TokenizeMessageText(text, valuesOnly, kinds, positions);
    // Going backwards keeps earlier positions valid and settles inner notations first: in
    // "\v[\self[1]]" with a self value of 20, the outer token then reads "\v[20]".
    for (std::size_t i = kinds.size(); i-- > 0;) {
      expander.Handle(text, kinds[i], static_cast<std::size_t>(positions[i]));
    }
  }
  return text;
}

// True is only a possibility: "a<b" passes the test yet comes out unchanged.
bool TextMayExpand(const std::string& text) { return !NothingToExpand(text, false); }

// Does no "@" handling and adds no head or tail, so a leading "@" stays in the text.
std::string ExpandForContext(const EventContext& context, std::string text) {
  return ExpandTextValues(context.mapEventId, context.commonEventIndex, context.mapId, false, false,
                          nullptr, nullptr, false, std::move(text));
}
