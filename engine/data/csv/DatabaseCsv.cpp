#include "engine/data/csv/DatabaseCsv.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/text/TextConvert.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/TextBudget.h"
#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/KernelObject.h"

namespace {

const char kSignature[] = "\xEF\xBB\xBF";

bool StartsWithSignature(std::string_view text) { return text.compare(0, 3, kSignature) == 0; }

// The leading decimal integer of a value: blanks, one sign, digits; saturated to 32 bits.
std::int32_t LeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<std::int32_t>(value);
}

// Writes the bytes whole; every step of the write is checked.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::u16string wide = Utf8ToWide(path.c_str());
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  if (!CloseHandle(file)) ok = false;
  return ok;
}

enum class CsvState { kFieldStart, kQuoted, kUnquoted, kAfterQuote };

}  // namespace

void BuildDatabaseCsv(Database& database, std::string& text, std::int32_t type,
                      std::int32_t first, std::int32_t count, const CsvRowWork& work) {
  const std::int32_t fields = database.GetDatabaseFieldCount(type);
  text += kSignature;
  const std::vector<std::string>* names = nullptr;
  if (type >= 0 && static_cast<std::size_t>(type) < database.settings.size()) {
    names = &database.settings[static_cast<std::size_t>(type)].fieldNames;
  }
  for (std::int32_t f = 0; f < fields; ++f) {
    // A type whose settings lack a name for a field gets an empty name there.
    const std::string name = (names && static_cast<std::size_t>(f) < names->size())
                                 ? (*names)[static_cast<std::size_t>(f)]
                                 : std::string();
    text += '"';
    text += name;
    text += "\",";
  }
  text += "\r\n";
  for (std::int32_t r = first; r < first + count; ++r) {
    const std::size_t rowStart = text.size();
    for (std::int32_t f = 0; f < fields; ++f) {
      const std::int32_t kind = database.GetDatabaseFieldKind(type, f);
      if (kind == 1) {
        text += std::to_string(database.ReadDatabaseNumber(type, r, f));
        text += ',';
      } else if (kind == 2) {
        // Quotes inside a text are doubled so that the import gives the same text back.
        const std::string value = database.ReadDatabaseString(type, r, f);
        text += '"';
        for (char c : value) {
          if (c == '"') text += '"';
          text += c;
        }
        text += "\",";
      }
    }
    text += "\r\n";
    if (work && work(text.size() - rowStart)) return;
  }
}

bool ExportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                       std::int32_t first, std::int32_t count, const CsvRowWork& work) {
  std::string text;
  bool stopped = false;
  BuildDatabaseCsv(database, text, type, first, count, [&](std::size_t bytes) {
    stopped = work && work(bytes);
    return stopped;
  });
  if (stopped) return true;
  // The write is work as well: the whole text once more.
  if (work) work(text.size());
  return WriteWholeFile(path, text);
}

std::int32_t ImportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                               std::int32_t first, std::int32_t count, bool write, const CsvRowWork& work) {
  CheckPathLength(path);
  // The file's bytes become texts: they are asked of the budget for texts before the read.
  GameFileBytes bytes;
  const GameFileRead read = ReadGameFileWithin(path, TextMemoryBudget(), bytes);
  if (read == GameFileRead::kRefused) {
    TextMemoryBudget().ReportRefusal(path);
    return 0;
  }
  if (read != GameFileRead::kRead) {
    ReportDataError(UiText("読み込みエラー"),
                    FormatText(UiText("データファイル %s がありません").c_str(), path.c_str()),
                    ProcessingPoint());
    return 0;
  }
  // One copy of the file at a time: a file of millions of rows is large.
  std::string text(bytes.View());
  bytes.Clear();
  // The text ends at its first zero byte, as the zero-filled read buffer makes it.
  return ParseDatabaseCsv(database, text, type, first, count, write, work);
}

std::int32_t ParseDatabaseCsv(Database& database, const std::string& source, std::int32_t type,
                              std::int32_t first, std::int32_t count, bool write, const CsvRowWork& work) {
  std::vector<std::int32_t> kinds;
  for (std::int32_t f = 0; f < database.GetDatabaseFieldCount(type); ++f) {
    kinds.push_back(database.GetDatabaseFieldKind(type, f));
  }
  const std::string_view text = std::string_view(source).substr(0, source.find('\0'));
  std::size_t pos = 0;
  bool utf8 = true;
  if (StartsWithSignature(text)) {
    pos = 3;
  } else {
    utf8 = IsValidUtf8(source.c_str());  // up to the first zero byte: the text
  }
  const std::size_t lineEnd = text.find('\n', pos);
  if (lineEnd == std::string::npos) return 1;
  pos = lineEnd + 1;

  CsvState state = CsvState::kFieldStart;
  std::string buffer;
  std::int32_t record = first;
  std::int32_t field = 0;
  std::int32_t rows = 0;
  std::size_t rowStart = pos;
  // A text the budget refuses ends the read where it stands: the rest would be refused one
  // by one, each with its report.
  const std::uint64_t refusals = HeldTextRefusals();
  bool refused = false;

  auto store = [&] {
    if (write && field >= 0 && static_cast<std::size_t>(field) < kinds.size()) {
      const std::int32_t kind = kinds[static_cast<std::size_t>(field)];
      if (kind == 1) {
        database.WriteDatabaseNumber(type, record, field, LeadingInteger(buffer));
      } else if (kind == 2) {
        database.WriteDatabaseString(
            type, record, field,
            utf8 ? buffer : GetDataServices().codePageToUtf8(buffer, GameLocaleName()));
        refused = HeldTextRefusals() != refusals;
      }
    }
    buffer.clear();
  };
  // An internal control code: the 0x01, its length byte k and k - 1 further bytes; a length
  // that runs past the text takes what is there.
  auto codeLength = [&](std::size_t at) -> std::size_t {
    if (at + 1 >= text.size()) return text.size() - at;
    const std::size_t k = static_cast<std::uint8_t>(text[at + 1]);
    return std::min(k + 1, text.size() - at);
  };

  while (pos < text.size() && !refused) {
    const char c = text[pos];
    // A CR is dropped wherever it stands: a line break inside quotes is stored from its line
    // feed as CR LF, so a text comes back with the game's own line breaks whichever breaks the
    // file was saved with.
    if (c == '\r') {
      ++pos;
      continue;
    }
    if (c == '"') {
      if (state == CsvState::kFieldStart) {
        state = CsvState::kQuoted;
      } else if (state == CsvState::kQuoted) {
        if (pos + 1 < text.size() && text[pos + 1] == '"') {
          if (write) buffer += '"';
          ++pos;
        } else {
          store();
          state = CsvState::kAfterQuote;
        }
      }
      ++pos;
      continue;
    }
    if (c == ',') {
      if (state == CsvState::kQuoted) {
        if (write) buffer += ',';
      } else {
        if (state != CsvState::kAfterQuote) store();
        ++field;
        state = CsvState::kFieldStart;
      }
      ++pos;
      continue;
    }
    if (c == '\n') {
      if (state == CsvState::kQuoted) {
        if (write) buffer += "\r\n";
        ++pos;
        continue;
      }
      if (state == CsvState::kUnquoted) store();
      ++record;
      ++rows;
      field = 0;
      state = CsvState::kFieldStart;
      buffer.clear();
      ++pos;
      if (rows >= count) return count;
      if (work && work(pos - rowStart)) return rows;
      rowStart = pos;
      continue;
    }
    if (!write) {
      // The counting pass only follows quotes, commas and line feeds.
      ++pos;
      continue;
    }
    if (c == '\x01') {
      const std::size_t length = codeLength(pos);
      if (state != CsvState::kAfterQuote) {
        buffer.append(text, pos, length);
        if (state == CsvState::kFieldStart) state = CsvState::kUnquoted;
      }
      pos += length;
      continue;
    }
    if (state != CsvState::kAfterQuote) {
      buffer += c;
      if (state == CsvState::kFieldStart) state = CsvState::kUnquoted;
    }
    ++pos;
  }
  if (refused) return rows;
  std::int32_t result = (record - first) + 1;
  if (state == CsvState::kFieldStart && field == 0) --result;
  return result;
}
