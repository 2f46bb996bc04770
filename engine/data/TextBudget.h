// One budget for what a game can make the player hold in texts: its string variables, the
// string slots of its common events and the cells of the three databases, together. A text
// is bounded on its own by the text limit; without a total, a few hundred texts below that
// limit grow the player until the system ends it with no word. A store that would pass the
// budget stores nothing and is reported as a text past the text limit is; the game goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/Database.h"
#include "engine/data/MemoryBudget.h"

// The budget, in bytes.
inline constexpr std::size_t kHeldTextBudget = std::size_t{1} << 30;

// The report of a text past the text limit, which the budget's refusal shares: both say that
// the text is too long or the memory ran short.
extern const char kTextTooLongMessage[];

// The budget in force: kHeldTextBudget, or the byte count the environment's ZD_TEXT_BUDGET
// gives (tests use a small one to show a refusal without holding a gigabyte).
std::size_t HeldTextBudget();
// Sets the budget in force (0: the environment's or kHeldTextBudget again), for tests.
void SetHeldTextBudget(std::size_t bytes);
// The budget itself: what is held is counted text by text (RecountHeldTexts), nothing is
// reclaimed, and a refusal is reported as a text past the text limit is, with the bytes of
// texts held, the bytes asked and the budget. Reads of texts (a text, CSV or Base64 read) ask
// it for the bytes they will hold before they read.
MemoryBudget& TextMemoryBudget();

// The growth the budget allows before it counts what is held again (0 until the first count).
extern std::size_t HeldTextRoom;
// The count and the decision when the room does not cover a growth.
bool HeldTextsRefuseCounted(std::size_t removed, std::size_t added);

// True, after the report, when `added` bytes held in place of `removed` would pass the budget:
// the caller then stores nothing. Otherwise the change is noted as made (the caller stores).
// Only a growth is ever refused. Inline: every store of a text asks, and nearly every answer
// is the room's.
inline bool HeldTextsRefuse(std::size_t removed, std::size_t added) {
  if (added <= removed) {
    HeldTextRoom += removed - added;
    return false;
  }
  if (added - removed <= HeldTextRoom) {
    HeldTextRoom -= added - removed;
    return false;
  }
  return HeldTextsRefuseCounted(removed, added);
}
// Notes bytes no longer held.
inline void NoteHeldTextsFreed(std::size_t bytes) { HeldTextRoom += bytes; }
// How many stores the budget has refused so far: a command that stores many texts compares it
// before and after a store and stops at the first refusal.
std::uint64_t HeldTextRefusals();

// What one database record of that many number and text cells holds beside its texts.
std::size_t RecordHeldBytes(std::size_t numbers, std::size_t texts);
class VariableStore;
// The bytes that the texts of a variable store and, when given, a Variable DB hold, counted
// as the budget counts the running game's (a copy of them holds as much again).
std::size_t HeldTextBytesOf(const VariableStore& store, const Database* variableDb);

// Counts the bytes held now, text by text and record by record, and gives the budget's room
// from them; the bytes held.
std::size_t RecountHeldTexts();
