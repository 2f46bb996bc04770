#include "engine/data/events/EventCommand.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventDataRead.h"

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr std::int64_t kMinCommandBytes = 4;      // counts, indent and route flag
constexpr std::int64_t kMinMoveCommandBytes = 3;  // code, argument count, text length
constexpr std::int64_t kMinStringBytes = 4;       // the byte count alone
// Arguments a command is given room for in a list's first argument block.
constexpr std::size_t kArgumentsPerCommand = 6;
// Largest argument block (16 KB): a long list takes several.
constexpr std::size_t kMaxArgumentBlockValues = 4096;
// Text room a command is given in a list's own first text block, and the largest text block.
constexpr std::size_t kTextBytesPerCommand = 32;
constexpr std::size_t kMaxTextBlockBytes = 16384;
// A stored text takes at least its four count bytes; in a block it takes a 16-byte view and
// at most its stored bytes: four times the stored bytes always hold it.
constexpr std::size_t kTextRoomPerStoredByte = 4;

// The length of a stored text up to its first zero.
std::size_t TextUpToZero(const char* text, std::size_t length) {
  const void* zero = std::memchr(text, 0, length);
  return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length;
}

}  // namespace

MoveRouteRecord DefaultPageMoveRoute() {
  MoveRouteRecord route;
  route.moveType = 0;
  route.animationSpeed = 3;
  route.moveSpeed = 3;
  route.moveFrequency = 3;
  route.characterFlags = 3;
  route.routeFlags = 2;
  return route;
}

const EventCommandExtras EventCommand::kNoExtras{};

void InitEventCommand(EventCommand& command) { command = EventCommand(); }

void DestroyEventCommand(EventCommand& command) {
  command.args.clear();
  command.stringArgs.clear();
  command.clearExtras();
}

bool ReadMoveCommand(DataFileCursor& cursor, MoveCommand& command, CommandListStorage* storage) {
  // A command whose arguments and text all lie within the bytes is read at once.
  if (const std::uint8_t* p = cursor.broken ? nullptr : FixedRun(cursor, 3)) {
    const std::size_t argCount = p[1];
    const std::int64_t textAt = 2 + 4 * static_cast<std::int64_t>(argCount);
    if (cursor.Has(textAt + 1) && cursor.Has(textAt + 1 + p[textAt])) {
      const std::size_t textLength = p[textAt];
      command.code = p[0];
      if (storage && command.args.data() == nullptr) {
        storage->arguments.GiveStored(command.args, p + 2, argCount,
                                      static_cast<std::size_t>(cursor.Remaining() - 2));
      } else {
        command.args.resize(argCount);
        if (argCount > 0) std::memcpy(command.args.data(), p + 2, argCount * sizeof(std::int32_t));
      }
      if (textLength > 0) {
        const char* text = reinterpret_cast<const char*>(p + textAt + 1);
        command.text.assign(text, TextUpToZero(text, textLength));
      } else {
        command.text.clear();
      }
      // The text length byte is the last item read: the text itself leaves the width alone.
      SkipRun(cursor, static_cast<std::int32_t>(textAt + 1 + static_cast<std::int64_t>(textLength)), 1);
      return true;
    }
  }
  command.code = cursor.ReadByte();
  const std::uint8_t argCount = cursor.ReadByte();
  if (!CursorFits(cursor, argCount, 4)) return false;
  command.args.resize(argCount);
  for (auto& arg : command.args) arg = cursor.ReadInt32();
  const std::uint8_t textLength = cursor.ReadByte();
  // Move-command texts are taken as stored, whatever the file's text code.
  command.text = ReadRawText(cursor, textLength);
  return !cursor.broken;
}

bool ReadMoveRoute(DataFileCursor& cursor, MoveRouteRecord& route, CommandListStorage* storage) {
  std::int32_t count = 0;
  if (const std::uint8_t* p = FixedRun(cursor, 10)) {
    route.animationSpeed = p[0];
    route.moveSpeed = p[1];
    route.moveFrequency = p[2];
    route.moveType = p[3];
    route.characterFlags = p[4];
    route.routeFlags = p[5];
    count = StoredInt32(p + 6);
    SkipRun(cursor, 10, 4);
  } else {
    route.animationSpeed = cursor.ReadByte();
    route.moveSpeed = cursor.ReadByte();
    route.moveFrequency = cursor.ReadByte();
    route.moveType = cursor.ReadByte();
    route.characterFlags = cursor.ReadByte();
    route.routeFlags = cursor.ReadByte();
    count = cursor.ReadInt32();
  }
  if (cursor.broken) return false;
  if (count > kMaxMoveRouteCommands) return false;
  if (!CursorFits(cursor, count, kMinMoveCommandBytes)) return false;
  route.commands.resize(static_cast<std::size_t>(count));
  for (auto& command : route.commands) {
    if (!ReadMoveCommand(cursor, command, storage)) return false;
  }
  return true;
}

namespace {

static_assert(std::endian::native == std::endian::little, "arguments are copied as stored");

// A line's few arguments copied value by value: a block copy of a size known only at run time
// may be made a string move, whose start-up costs more than these values take.
void CopyArguments(std::int32_t* to, const std::uint8_t* from, std::size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count * sizeof(std::int32_t));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) std::memcpy(to + i, from + i * sizeof(std::int32_t), sizeof(std::int32_t));
}

// Each argument was found within the bytes by the caller: they are taken as stored.
void ReadArguments(DataFileCursor& cursor, ArgumentList& args) {
  const std::size_t bytes = args.size() * sizeof(std::int32_t);
  CopyArguments(args.data(), cursor.buffer.data() + cursor.position, args.size());
  cursor.position += static_cast<std::int32_t>(bytes);
  if (bytes > 0) cursor.lastWidth = 4;
}

// The raw bytes of the string at the cursor, up to its first zero, seen where they lie; the
// cursor moves and breaks exactly as a string read does.
std::string_view RawTextAt(DataFileCursor& cursor) {
  const std::int32_t start = cursor.position;
  const std::int32_t length = cursor.ReadInt32();
  if (cursor.broken) return {};
  if (length < 0 || !cursor.Has(length)) {
    cursor.position = start;
    cursor.broken = true;
    return {};
  }
  const char* text = reinterpret_cast<const char*>(cursor.buffer.data() + cursor.position);
  cursor.position += length;
  cursor.lastWidth = length;
  return std::string_view(text, TextUpToZero(text, static_cast<std::size_t>(length)));
}

// The command's count texts (a count the caller found within the bytes): UTF-8 texts go from
// the file bytes straight into their block, code-page texts through the conversion.
void ReadTexts(DataFileCursor& cursor, CommandTexts& texts, std::size_t count, CommandTextArena* arena) {
  if (count == 0) {
    texts.clear();
    return;
  }
  // Most lines hold a text or two: their views stay on the stack.
  std::array<std::string_view, 4> few;
  std::vector<std::string_view> many;
  std::string_view* views = few.data();
  if (count > few.size()) {
    many.resize(count);
    views = many.data();
  }
  std::vector<std::string> converted;
  for (std::size_t i = 0; i < count; ++i) {
    views[i] = RawTextAt(cursor);
    if (cursor.textIsUtf8 || views[i].empty()) continue;
    if (converted.empty()) converted.resize(count);
    converted[i] = GetDataServices().codePageToUtf8(std::string(views[i]), GameLocaleName());
    views[i] = converted[i];
  }
  if (arena) {
    arena->Give(texts, views, count);
  } else {
    texts.Assign(views, count);
  }
}

// The record after its argument count, which the caller has read and found within the bytes;
// the arguments and texts come from the storage when there is one.
bool ReadEventCommandAfterCount(DataFileCursor& cursor, EventCommand& command, std::int8_t argCount,
                                CommandListStorage* storage = nullptr) {
  if (storage) {
    storage->arguments.Give(command.args, static_cast<std::size_t>(argCount));
  } else {
    command.args.resize(static_cast<std::size_t>(argCount));
  }
  ReadArguments(cursor, command.args);
  command.indent = static_cast<std::int8_t>(cursor.ReadByte());
  const auto stringCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (!CursorFits(cursor, stringCount, kMinStringBytes)) return false;
  ReadTexts(cursor, command.stringArgs, static_cast<std::size_t>(stringCount), storage ? &storage->texts : nullptr);
  const auto routeFlag = static_cast<std::int8_t>(cursor.ReadByte());
  if (cursor.broken) return false;
  if (routeFlag >= 1) {
    std::vector<MoveRouteRecord>& routes = command.editMoveRoutes();
    routes.resize(1);
    // A refused route count is no reason to stop: the next command follows its ten bytes.
    ReadMoveRoute(cursor, routes[0], storage);
  }
  return !cursor.broken;
}

// Plain lines: arguments, indent and texts all within the bytes, texts needing no conversion
// and no route following. Most lines are plain; they are read in one pass over bytes bounded
// first, the rest by the general reader.
constexpr std::size_t kPlainLineTexts = 8;  // a line with more texts takes the general reader

// Reads plain lines from at into list while they come and the list has fewer than wanted
// records; gives where the first line not read starts. A record is made only for a line
// found whole within the bytes, so the general reader sees the bytes as they were.
std::int64_t ReadPlainLines(const std::uint8_t* data, std::int64_t size, std::int64_t at, bool utf8,
                            std::size_t wanted, EventCommandList& list, CommandListStorage& storage) {
  // Filled before read, line by line: left unset (setting it costs more than short lists take).
  union Views {
    Views() {}
    std::string_view at[kPlainLineTexts];
  } views;
  for (std::size_t made = list.size(); made < wanted; ++made) {
    if (at >= size) break;
    const auto argCount = static_cast<std::int8_t>(data[at]);
    if (argCount < 0) break;
    const std::int64_t indentAt = at + 1 + 4 * static_cast<std::int64_t>(argCount);
    if (indentAt + 2 > size) break;
    const auto textCount = static_cast<std::int8_t>(data[indentAt + 1]);
    if (textCount < 0 || static_cast<std::size_t>(textCount) > kPlainLineTexts || (textCount > 0 && !utf8)) break;
    std::int64_t next = indentAt + 2;
    bool fits = true;
    for (std::int8_t t = 0; t < textCount; ++t) {
      if (next + 4 > size) {
        fits = false;
        break;
      }
      const std::int32_t length = StoredInt32(data + next);
      if (length < 0 || length > size - next - 4) {
        fits = false;
        break;
      }
      views.at[static_cast<std::size_t>(t)] = std::string_view(
          reinterpret_cast<const char*>(data + next + 4), static_cast<std::size_t>(length));
      next += 4 + length;
    }
    if (!fits || next >= size || static_cast<std::int8_t>(data[next]) >= 1) break;
    // The line is whole: its record is filled as the general reader would fill it.
    EventCommand& command = list.emplace_back(EventCommand::Unread{});
    const auto args = static_cast<std::size_t>(argCount);
    storage.arguments.GiveStored(command.args, data + at + 1, args,
                                 static_cast<std::size_t>(size - at - 1));
    command.indent = static_cast<std::int8_t>(data[indentAt]);
    if (textCount > 0) {
      storage.texts.GiveStored(command.stringArgs, views.at, static_cast<std::size_t>(textCount));
    }
    at = next + 1;
  }
  return at;
}

}  // namespace

bool ReadEventCommand(DataFileCursor& cursor, EventCommand& command) {
  const auto argCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (!CursorFits(cursor, argCount, 4)) return false;
  return ReadEventCommandAfterCount(cursor, command, argCount);
}

bool ReadCommandList(DataFileCursor& cursor, std::int32_t count, EventCommandList& list,
                     CommandListStorage* storage) {
  list.clear();
  // A list must hold at least its end record; nothing is written before its start.
  if (count < 1) {
    cursor.broken = true;
    return false;
  }
  if (!CursorFits(cursor, count, kMinCommandBytes)) return false;
  // The records are made one by one as their turn comes (each is still in the cache when it
  // is filled), their arguments sized once; none moves once reserved.
  const std::size_t wanted = static_cast<std::size_t>(count);
  list.reserve(wanted);
  // The argument and text lists share blocks, never larger than the bytes left could fill nor
  // so large that an unused tail matters; a list read alone gets blocks sized for a few
  // arguments and a short text a command (most lines hold no more).
  const std::size_t remaining = static_cast<std::size_t>(cursor.Remaining());
  std::size_t argumentValues = std::min(remaining / sizeof(std::int32_t), kMaxArgumentBlockValues);
  std::size_t textBytes = std::min(remaining * kTextRoomPerStoredByte, kMaxTextBlockBytes);
  std::optional<CommandListStorage> own;
  if (!storage) {
    storage = &own.emplace();
    argumentValues = std::min(argumentValues, wanted * kArgumentsPerCommand);
    textBytes = std::min(textBytes, wanted * kTextBytesPerCommand);
  }
  storage->arguments.SetNextBlockValues(argumentValues);
  storage->texts.SetNextBlockBytes(textBytes);
  const std::uint8_t* const data = cursor.buffer.data();
  const std::int64_t size = cursor.Size();
  const bool utf8 = cursor.textIsUtf8 != 0;
  while (list.size() < wanted) {
    const std::int64_t from = cursor.position;
    const std::int64_t at = ReadPlainLines(data, size, from, utf8, wanted, list, *storage);
    if (at != from) {
      cursor.position = static_cast<std::int32_t>(at);
      cursor.lastWidth = 1;  // the route flag, the last item of a line
      if (list.size() == wanted) break;
    }
    const auto argCount = static_cast<std::int8_t>(cursor.ReadByte());
    if (!CursorFits(cursor, argCount, 4)) {
      // A cut-short list holds as many default records as it counted, this one included.
      list.resize(wanted);
      return false;
    }
    EventCommand& command = list.emplace_back(EventCommand::Unread{});
    if (!ReadEventCommandAfterCount(cursor, command, argCount, storage)) {
      list.resize(wanted);
      return false;
    }
  }
  // The end record needs a code to overwrite, even when it was stored without arguments.
  if (list.back().args.empty()) list.back().args.push_back(0);
  list.back().args[0] = -1;
  return true;
}
