// The two lookup operations. Each owns its own table and notices a change of the UI language
// on its own, at its next call. The download worker looks texts up while the main thread
// does, so each operation runs under its own lock and every thread has its own result ring.
#include "engine/text/UiText.h"

#include <mutex>
#include <unordered_map>

#include "engine/text/Language.h"
#include "engine/text/TextRing.h"
#include "platform/base/Utf16.h"

namespace {

class UiTextTable {
 public:
  // Rebuilds when the UI language has changed since the last build; null for a missing key.
  const char16_t* Find(const std::u16string& key) {
    const std::int32_t language = UiLanguage.load(std::memory_order_relaxed);
    if (language != builtLanguage_) Rebuild(language);
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
  }

 private:
  void Rebuild(std::int32_t language) {
    entries_.clear();
    builtLanguage_ = language;
    if (language == 0) {
      for (int row = 0; row < kUiTextJapaneseRowCount; ++row) {
        const UiTextRow r = UiTextJapaneseRow(row);
        entries_.insert_or_assign(r.key, r.value);
      }
    } else if (language == 1) {
      // In list order: a later row of the same key replaces the earlier text.
      for (int row = 0; row < kUiTextEnglishRowCount; ++row) {
        const UiTextRow r = UiTextEnglishRow(row);
        entries_.insert_or_assign(r.key, r.value);
      }
    }
    // Any other language leaves the table empty: every key is missing.
  }

  // The values point into the fixed lists, so a wide result outlives even a rebuild.
  std::unordered_map<std::u16string, const char16_t*> entries_;
  std::int32_t builtLanguage_ = -1;
};

struct LockedTable {
  std::mutex lock;
  UiTextTable table;
  const char16_t* Find(const std::u16string& key) {
    std::lock_guard<std::mutex> guard(lock);
    return table.Find(key);
  }
};

// Each operation's table is created at its first call (once, whichever thread makes it) and
// kept to the end of the process, so results stay readable during exit.
LockedTable& NarrowTable() {
  static LockedTable* table = new LockedTable();
  return *table;
}

LockedTable& WideTable() {
  static LockedTable* table = new LockedTable();
  return *table;
}

}  // namespace

const char* LookupUiText(std::u16string key) {
  const char16_t* value = NarrowTable().Find(key);
  if (value == nullptr) return kUiTextMissing;
  // The value lies in the fixed lists, so it is converted outside the lock. Only found keys
  // move the ring; the slot is the calling thread's own.
  std::string& slot = ThreadTextRing<struct UiTextRingTag, std::string, 30>().Next();
  slot = ZdUtf16ToUtf8(value);
  return slot.c_str();
}

const char16_t* LookupUiTextW(std::u16string key) {
  const char16_t* value = WideTable().Find(key);
  return value == nullptr ? kUiTextMissingW : value;
}
