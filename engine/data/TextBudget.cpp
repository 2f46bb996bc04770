#include "engine/data/TextBudget.h"

#include <algorithm>
#include <cstdint>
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

MemoryBudget& TextMemoryBudget() {
  // Lives to the end of the process: texts are stored until the last moment.
  static MemoryBudget* const budget = [] {
    auto* made = new MemoryBudget("ZD_TEXT_BUDGET", static_cast<std::int64_t>(kHeldTextBudget),
                                  "%lld bytes of texts held, %lld more asked, at most %lld",
                                  [] { return static_cast<std::int64_t>(RecountHeldTexts()); });
    // Saves held only as copies of their files make way first (a later peek reads the file).
    made->AddReclaimer(made, [](std::int64_t) {
      DataServices& services = GetDataServices();
      return services.releaseSavedTexts && services.releaseSavedTexts();
    });
    made->SetReporter([](const std::string&, const std::string& detail) {
      ReportDataError(UiText(kTextTooLongMessage), detail, ProcessingPoint());
    });
    return made;
  }();
  return *budget;
}

std::size_t HeldTextBudget() { return static_cast<std::size_t>(TextMemoryBudget().Limit()); }

void SetHeldTextBudget(std::size_t bytes) {
  TextMemoryBudget().SetLimit(static_cast<std::int64_t>(bytes));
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
  // The budget counts what is held, which sets the room again, and asks it for the growth.
  const std::size_t growth = added - removed;
  if (TextMemoryBudget().Admit(static_cast<std::int64_t>(std::min<std::size_t>(growth, INT64_MAX)))) {
    HeldTextRoom -= growth;
    return false;
  }
  ++g_refusals;
  TextMemoryBudget().ReportRefusal(std::string());
  return true;
}

std::uint64_t HeldTextRefusals() { return g_refusals; }
