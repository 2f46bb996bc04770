// Command 122: a text computed from a source and one operation, stored into a variable.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/text/TextUtil.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextCodes.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"

using datacmd::Arg;
using datacmd::StringArg;

namespace {

constexpr std::int32_t kIndirectDestination = 0x10;
constexpr std::int32_t kInputCancelAllowed = 0x1000;
constexpr std::int32_t kInputStartsWithText = 0x2000;

bool TakesPrefix(std::int32_t operation) {
  switch (operation) {
    case 0x100: case 0x600: case 0x800: case 0x900: case 0xA00: case 0xB00: case 0xF00:
      return true;
    default:
      return false;
  }
}

std::int32_t Destination(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t id = Arg(command, 1);
  return (Arg(command, 2) & kIndirectDestination) ? GetArgumentValue(context, id) : id;
}

// The source variable of the cut operations: kind 1 the variable itself; kind 2 the variable
// its value names (for the line cut when it is a number slot, for the character cuts when
// it reads as no text).
void WriteBack(EventContext& context, std::int32_t sourceKind, bool lineCut, const std::string& rest) {
  const std::int32_t source = Arg(datacmd::Current(context), 3);
  if (sourceKind == 1) {
    SetStringVariableFromContext(context, source, rest);
  } else if (sourceKind == 2) {
    const bool named = lineCut ? IsNumericSlot(source)
                               : GetArgumentString(context, source) == "<<ERROR>>";
    SetStringVariableFromContext(context, named ? GetArgumentValue(context, source) : source, rest);
  }
}

// The byte length of the unit at pos: an internal code is its length byte plus 1, any other
// byte the UTF-8 character it begins (-1 when it begins none).
std::int32_t UnitLength(const std::string& text, std::size_t pos) {
  const unsigned char lead = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
  if (lead == 0x01) {
    const std::int8_t length = pos + 1 < text.size() ? static_cast<std::int8_t>(text[pos + 1]) : 0;
    return length + 1;
  }
  return datacmd::Utf8ByteCount(lead);
}

constexpr char kCodeStart = '\x01';

// The bytes the internal code at pos of a text of `size` bytes takes, as the text search steps
// over it: its length byte (signed, a negative one as 0) plus 1, never past the end.
std::size_t CodeBytes(char lengthByte, bool hasLengthByte, std::size_t pos, std::size_t size) {
  const long length = hasLengthByte ? std::max<long>(static_cast<signed char>(lengthByte), 0) : 0;
  return std::min<std::size_t>(static_cast<std::size_t>(length) + 1, size - pos);
}

// Every backslash of the prefix becomes the internal code of a literal backslash, so the
// prefix matches source texts that went through value expansion. Each backslash is found as
// the text search finds it (stepping over internal codes) and the search goes on after the
// code put in its place: one pass over the text, which is built anew.
void NormaliseBackslashes(std::string& prefix) {
  if (prefix.find('\\') == std::string::npos) return;
  std::string out;
  out.reserve(prefix.size() + prefix.size() / 8);
  const std::size_t size = prefix.size();
  for (std::size_t i = 0; i < size;) {
    if (prefix[i] == kCodeStart) {
      const std::size_t bytes = CodeBytes(i + 1 < size ? prefix[i + 1] : 0, i + 1 < size, i, size);
      out.append(prefix, i, bytes);
      i += bytes;
    } else if (prefix[i] == '\\') {
      out += kLiteralBackslashCode;
      ++i;
    } else {
      out += prefix[i++];
    }
  }
  prefix = std::move(out);
}

// The text with every occurrence of the pattern erased: the first one the text search finds
// (FindTextSkippingCodes from the start) is removed and the search starts again, until it
// finds none; a removal can join a new occurrence, which goes too. Searching from the start
// after every removal took time in proportion to the text for each occurrence; here the
// search walks on once, in one pass that builds the result. A removal changes nothing before
// its place, so a search from the start would take the same steps up to the first position
// whose look (the pattern's bytes, or a code's length byte) reaches into the removed bytes:
// the walk steps back to that position and goes on from there.
std::string EraseEveryOccurrence(const std::string& text, const std::string& pattern) {
  const std::size_t m = pattern.size();
  if (m == 0 || text.size() < m) return text;
  // The search steps over internal codes only for short patterns that begin no code.
  const bool overCodes = m <= 3 && pattern[0] != kCodeStart;
  const std::size_t reach = overCodes ? std::max<std::size_t>(m, 2) : m;
  // The text as it stands is out followed by text[in..]; the walk is at pos of it, and out
  // holds everything the walk has looked at.
  std::string out;
  out.reserve(text.size());
  std::size_t in = 0;
  std::size_t pos = 0;
  // The codes the walk stepped over, as (start, landing): where the walk came from.
  std::vector<std::pair<std::size_t, std::size_t>> jumps;
  // Bytes taken into out ahead of the walk at a time: a removal moves what lies after it.
  constexpr std::size_t kAhead = 64;
  const char first = pattern[0];
  for (;;) {
    const std::size_t size = out.size() + (text.size() - in);
    if (pos + m > size) break;
    if (out.size() < pos + reach) {
      const std::size_t more = std::min(pos + reach + kAhead - out.size(), text.size() - in);
      out.append(text, in, more);
      in += more;
    }
    const char byte = out[pos];
    if (overCodes && byte == kCodeStart) {
      const bool hasLength = pos + 1 < size;
      const std::size_t bytes = CodeBytes(hasLength ? out[pos + 1] : 0, hasLength, pos, size);
      jumps.emplace_back(pos, pos + bytes);
      pos += bytes;
      continue;
    }
    if (byte != first || out.compare(pos, m, pattern) != 0) {
      ++pos;
      continue;
    }
    out.erase(pos, m);  // out ends at most reach + kAhead bytes after pos: a short move
    const std::size_t removed = pos;
    // Back to the first position whose look reaches the removed bytes.
    while (pos > 0) {
      const bool cameByJump = !jumps.empty() && jumps.back().second == pos;
      const std::size_t previous = cameByJump ? jumps.back().first : pos - 1;
      if (previous + reach <= removed) break;
      if (cameByJump) jumps.pop_back();
      pos = previous;
    }
  }
  out.append(text, in, std::string::npos);
  return out;
}

// The text with every occurrence of the pattern replaced, each search going on after the text
// put in (so that it is never searched again); one pass that builds the result. False, after
// its report, when the result would pass the text limit.
bool ReplaceEveryOccurrence(std::string& text, const std::string& pattern, const std::string& replacement) {
  int p = FindTextSkippingCodes(text, pattern, 0);
  if (p == -1) return true;
  std::string out;
  std::size_t from = 0;
  while (p != -1) {
    const std::size_t at = static_cast<std::size_t>(p);
    if (TextPassesLimit(out.size() + (at - from) + replacement.size() + (text.size() - at - pattern.size())))
      return false;
    out.append(text, from, at - from);
    out += replacement;
    from = at + pattern.size();
    // The text after the replacement is the old text's from here on: the search there is the
    // same, in the old text's positions.
    p = FindTextSkippingCodes(text, pattern, static_cast<int>(from));
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return true;
}

// The bytes a variable that appends in place holds now.
std::size_t HeldTextSize(std::int32_t id) { return GetVariableStore().HeldTextSize(id); }

void ReportCutFailure(const std::string& working) {
  ReportDataError(UiText("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                  working, ProcessingPoint());
}

// Source kind 3: opens the player's text input. False while another one is open.
bool OpenTextInput(EventContext& context, std::int32_t destination, std::string& prefix,
                   std::string& working) {
  EventTextInputAccess& input = GetEventTextInput();
  DataCommandServices& services = GetDataCommandServices();
  if (input.inputOpen) return false;
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t control = Arg(command, 2);
  std::int64_t limit = GetArgumentValue(context, Arg(command, 3));
  if (EventEditVersion() < 230 || !DataIsUtf8()) limit = limit * 3 / 2;
  limit = std::clamp<std::int64_t>(limit, 4, 5000);
  context.textInputLimit = static_cast<std::int32_t>(limit);
  const BasicData& basic = GetBasicData();
  const std::string firstFont = basic.stringSettings.size() > 3 ? basic.stringSettings[3] : std::string();
  const bool smoothing = basic.byteSettings.size() > 14 && basic.byteSettings[14] == 0;
  services.SetTextInputFont(firstFont, smoothing ? 2 : 0);
  const bool cancelAllowed = (control & kInputCancelAllowed) != 0;
  const std::int32_t handle = services.OpenTextInput(context.textInputLimit, cancelAllowed);
  if (handle != 0) {
    input.inputOpen = 1;
    input.inputState = 1;
    input.owner = &context;
    context.textInputHandle = handle;
    context.textInputNoCancel = cancelAllowed ? 0 : 1;
    if (control & kInputStartsWithText) {
      services.SetTextInputText(
          handle, ReplaceAllText(GetArgumentString(context, destination), kLiteralBackslashCode, "\\"));
    }
    context.textInputTarget = destination;
    context.textInputText = prefix;
  }
  // A field that could not be made leaves no input open, so later inputs are not blocked.
  prefix.clear();
  working.clear();
  return true;
}

}  // namespace

bool DataIsUtf8() { return GetBasicData().textIsUtf8 == 1; }

// Through the frame's count, so that a loop of costly commands also hears a close of the window.
void AddToCommandCount(std::int32_t count) { CountCommandWork(count); }

bool RunStringCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t control = Arg(command, 2);
  const std::int32_t sourceKind = control & 0xF;
  const std::int32_t operation = control & 0x40F00;
  const std::int32_t destination = Destination(context);

  // An append to a variable that holds its own text grows it where it is: copying the whole
  // text out and back for every append makes texts built piece by piece slow down as they grow.
  // A text input (source kind 3) stores its text later and keeps the ordinary path.
  const std::int32_t held = ConvertContextId(context, destination, false);
  const bool appendInPlace =
      (operation == 0x100 || operation == 0xF00) && sourceKind != 3 && VariableStore::AppendsInPlace(held);

  // The commonest append, a plain text written in the command: its two expansions leave it
  // as it is, so it goes onto the variable straight from the command, copied once.
  if (appendInPlace && operation == 0x100 && sourceKind == 0) {
    const CommandText* text = command.stringArgs.empty() ? nullptr : &command.stringArgs[0];
    const bool notedPlain =
        command.compiledOperands().size() == 1 && command.compiledOperands()[0] == kPlainStringText;
    if (text == nullptr || notedPlain || !TextMayExpand(*text)) {
      const std::string_view added = text == nullptr ? std::string_view() : text->view();
      if (TextPassesLimit(HeldTextSize(held) + added.size())) return true;
      CountBytesMoved(added.size());
      AppendToStringVariable(held, added);
      return true;
    }
  }

  std::string prefix;
  std::string working;
  if (TakesPrefix(operation) && !appendInPlace) prefix = GetArgumentString(context, destination);

  const std::int32_t source = Arg(command, 3);
  switch (sourceKind) {
    case 0: working = ExpandForContext(context, StringArg(command, 0)); break;
    case 1: working = GetArgumentString(context, source); break;
    case 2:
      working = IsNumericSlot(source) ? GetArgumentString(context, GetArgumentValue(context, source))
                                      : GetArgumentString(context, source);
      break;
    case 3:
      if (!OpenTextInput(context, destination, prefix, working)) return false;
      break;
    default: break;
  }
  // The texts fetched (and the scans over them below) are the command's work.
  if (CountBytesMoved(prefix.size() + working.size())) return true;

  switch (operation) {
    case 0x200:
    case 0x300: {
      working = datacmd::WithoutByte(working, '\r');
      const int p = FindTextSkippingCodes(working, "\n", 0);
      if (operation == 0x300) {
        WriteBack(context, sourceKind, true, p == -1 ? std::string() : working.substr(static_cast<std::size_t>(p) + 1));
      }
      if (p != -1) working.resize(static_cast<std::size_t>(p));
      break;
    }
    case 0x400: {
      std::int32_t n = UnitLength(working, 0);
      n = std::min<std::int32_t>(n, static_cast<std::int32_t>(working.size()));
      if (n <= -1) ReportCutFailure(working);
      n = std::max<std::int32_t>(n, working.empty() ? 0 : 1);
      WriteBack(context, sourceKind, false, working.substr(static_cast<std::size_t>(n)));
      working.resize(static_cast<std::size_t>(n));
      break;
    }
    case 0x40100: {
      std::size_t start = 0;
      for (std::size_t i = 0; i < working.size();) {
        start = i;
        // A byte that begins no character counts as one byte, so the walk always advances.
        i += static_cast<std::size_t>(std::max<std::int32_t>(UnitLength(working, i), 1));
      }
      WriteBack(context, sourceKind, false, working.substr(0, start));
      working.erase(0, start);
      break;
    }
    case 0x40000:
      prefix.clear();
      working = DecodeEscapeBytes(working);
      break;
    case 0x800: {
      NormaliseBackslashes(prefix);
      prefix = EraseEveryOccurrence(prefix, working);
      working.clear();
      break;
    }
    case 0x900: {
      NormaliseBackslashes(prefix);
      const std::string replacement = ExpandForContext(context, StringArg(command, 1));
      if (!ReplaceEveryOccurrence(prefix, working, replacement)) return true;
      working.clear();
      break;
    }
    case 0xA00:
    case 0xB00: {
      working = datacmd::WithoutByte(working, '\r');
      NormaliseBackslashes(prefix);
      const int p = FindTextSkippingCodes(prefix, working, 0);
      if (p == -1) {
        prefix = "<<NotFound>>";
      } else if (operation == 0xA00) {
        prefix.resize(static_cast<std::size_t>(p));
      } else {
        prefix.erase(0, static_cast<std::size_t>(p) + working.size());
      }
      working.clear();
      break;
    }
    case 0x500:
    case 0x600:
    case 0x700:
    case 0xE00:
      if (!RunStringFileOperation(context, operation, prefix, working)) return true;
      break;
    default: break;
  }

  if (appendInPlace) {
    const std::string added = ExpandForContext(context, std::move(working));
    if (TextPassesLimit(HeldTextSize(held) + added.size())) return true;
    CountBytesMoved(added.size());
    AppendToStringVariable(held, added);
    return true;
  }
  const std::string expanded = ExpandForContext(context, working);
  if (TextPassesLimit(prefix.size() + expanded.size())) return true;
  prefix += expanded;
  if (IsNumericSlot(destination)) {
    SetVariableFromContext(context, destination, ReadLeadingInteger(prefix, 0));
  } else {
    SetStringVariableFromContext(context, destination, prefix);
  }
  return true;
}
