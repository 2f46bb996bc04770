#include "engine/data/TextBudget.h"

#include <cstdlib>
#include <string>

#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"

const char kTextTooLongMessage[] =
    "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)";

// Loads, resets and other wholesale changes are not noted, so the room can be too small after
// them: before a refusal what is held is counted again.
std::size_t HeldTextRoom = 0;

namespace {

std::uint64_t g_refusals = 0;
std::size_t g_budget = 0;  // 0 until first asked for

std::size_t TextsOf(const std::vector<std::string>& texts) {
  std::size_t bytes = texts.capacity() * sizeof(std::string);
  for (const std::string& text : texts) bytes += text.size();
  return bytes;
}

std::size_t DatabaseHeldBytes(const Database& database) {
  std::size_t bytes = 0;
  for (const DatabaseType& type : database.types) {
    bytes += type.records.capacity() * sizeof(DatabaseDataRecord);
    for (const DatabaseDataRecord& record : type.records) {
      bytes += record.numbers.capacity() * sizeof(std::int32_t) + TextsOf(record.strings);
    }
  }
  return bytes;
}

}  // namespace

std::size_t HeldTextBudget() {
  if (g_budget == 0) {
    const char* text = std::getenv("ZD_TEXT_BUDGET");
    const unsigned long long bytes = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    g_budget = bytes > 0 ? static_cast<std::size_t>(bytes) : kHeldTextBudget;
  }
  return g_budget;
}

void SetHeldTextBudget(std::size_t bytes) {
  g_budget = bytes;
  HeldTextRoom = 0;  // counted again at the next growth
}

std::size_t RecordHeldBytes(std::size_t numbers, std::size_t texts) {
  // The record, its two lists and its data name, each list behind its own allocation.
  constexpr std::size_t kAllocation = 16;
  return sizeof(DatabaseDataRecord) + sizeof(std::string) + 2 * kAllocation + numbers * sizeof(std::int32_t) +
         texts * sizeof(std::string);
}

std::size_t HeldTextBytesOf(const VariableStore& store, const Database* variableDb) {
  std::size_t held = TextsOf(store.stringVariables);
  for (const std::vector<std::string>& slots : store.commonEventSelfStrings) held += TextsOf(slots);
  return held + (variableDb != nullptr ? DatabaseHeldBytes(*variableDb) : 0);
}

std::size_t RecountHeldTexts() {
  std::size_t held = HeldTextBytesOf(GetVariableStore(), &GetVariableDatabase());
  held += DatabaseHeldBytes(GetUserDatabase()) + DatabaseHeldBytes(GetSystemDatabase());
  if (GetDataServices().savedTextBytes) held += GetDataServices().savedTextBytes();
  const std::size_t budget = HeldTextBudget();
  HeldTextRoom = held < budget ? budget - held : 0;
  return held;
}

bool HeldTextsRefuseCounted(std::size_t removed, std::size_t added) {
  std::size_t held = RecountHeldTexts();
  // Saves held only as copies of their files make way first.
  DataServices& services = GetDataServices();
  if (added - removed > HeldTextRoom && services.releaseSavedTexts && services.releaseSavedTexts()) {
    held = RecountHeldTexts();
  }
  if (added - removed <= HeldTextRoom) {
    HeldTextRoom -= added - removed;
    return false;
  }
  ++g_refusals;
  ReportDataError(UiText(kTextTooLongMessage),
                  FormatText("%zu bytes of texts held, %zu more asked, at most %zu", held, added - removed,
                             HeldTextBudget()),
                  ProcessingPoint());
  return true;
}

std::uint64_t HeldTextRefusals() { return g_refusals; }
