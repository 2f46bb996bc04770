/*
 * Rewrites event command lists in place so that frequent commands run as jumps or fast opcodes,
 * with the results kept in each command as compiled operands and slot pointers. CompileList marks
 * comment runs first, then walks loops top down and bottom up, and ends with a pass over single
 * commands. Slots point straight into the variable store and the databases, so each binding
 * registers its container and stamps the current epoch into the command. When storage may have
 * moved, the next EnsureCommandSlotsBound compares the registered containers, raises the epoch on
 * a difference and rebinds commands with an old stamp as they come up. RunDatabaseOpcode executes
 * compiled database writes and reads over those slots.
 */
#include "engine/event/CommonEventCompiler.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/VariableArithmetic.h"

// Starting at 1 makes a stamp of 0, as in operands filled with zeros, count as out of date.
std::int32_t CompiledSlotEpoch = 1;
bool SlotStorageCheckPending = true;

namespace {

constexpr std::int32_t kEndlessCount = 2000000000;

// A container that bound slots point into, named by how it is reached from the globals.
struct SlotStorage {
  std::int32_t kind;  // 0 variable set, 1 common-event self numbers, 2..4 database records
  std::int32_t a;
  // The record number within type a for database kinds; registered as 0 for kinds 0 and 1, which
  // need only a.
  std::int32_t b;
  // Address and size as they were at registration. They are only compared, not read through, so an
  // address that has gone stale does no harm here.
  const std::int32_t* data;
  std::size_t size;
};

std::vector<SlotStorage> g_storages;
std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> g_storageKeys;

// Any kind other than 2 or 3 ends at the System DB, so kinds 0 and 1 must be handled before this
// is called.
Database& DatabaseOfKind(std::int32_t kind) {
  return kind == 2 ? GetUserDatabase() : kind == 3 ? GetVariableDatabase() : GetSystemDatabase();
}

// Looks the container up again by its indexes, so the result reflects the storage of this moment;
// null when an index no longer exists.
const std::vector<std::int32_t>* StorageNow(std::int32_t kind, std::int32_t a, std::int32_t b) {
  if (kind == 0) {
    auto& sets = GetVariableStore().variableSets;
    return (a >= 0 && static_cast<std::size_t>(a) < sets.size()) ? &sets[static_cast<std::size_t>(a)] : nullptr;
  }
  if (kind == 1) {
    auto& selves = GetVariableStore().commonEventSelfNumbers;
    return (a >= 0 && static_cast<std::size_t>(a) < selves.size()) ? &selves[static_cast<std::size_t>(a)]
                                                                    : nullptr;
  }
  Database& db = DatabaseOfKind(kind);
  if (a < 0 || static_cast<std::size_t>(a) >= db.types.size()) return nullptr;
  auto& records = db.types[static_cast<std::size_t>(a)].records;
  if (b < 0 || static_cast<std::size_t>(b) >= records.size()) return nullptr;
  return &records[static_cast<std::size_t>(b)].numbers;
}

void RegisterStorage(std::int32_t kind, std::int32_t a, std::int32_t b) {
  // Many commands share one container, and the key set keeps it to a single entry. The first
  // snapshot therefore stands until VerifyStorage clears both collections.
  if (!g_storageKeys.insert({kind, a, b}).second) return;
  const std::vector<std::int32_t>* now = StorageNow(kind, a, b);
  g_storages.push_back({kind, a, b, now ? now->data() : nullptr, now ? now->size() : 0});
}

void VerifyStorage() {
  SlotStorageCheckPending = false;
  for (const SlotStorage& storage : g_storages) {
    const std::vector<std::int32_t>* now = StorageNow(storage.kind, storage.a, storage.b);
    // The size counts as well as the address: a vector that shrinks keeps its buffer, yet slots
    // past the new end would no longer name live values.
    if (!now || now->data() != storage.data || now->size() != storage.size) {
      // One moved container puts every binding out of date, since the epoch is shared. The
      // registrations are dropped with it, and each command registers its containers again when it
      // rebinds.
      ++CompiledSlotEpoch;
      g_storages.clear();
      g_storageKeys.clear();
      return;
    }
  }
}

// A cell that slots without storage point at, so a binding that fails later stays harmless.
std::int32_t g_spareCell = 0;

// Turns a variable ID into the address of its number cell, or null when the ID has none. With
// record set, the container joins the list VerifyStorage checks, which a pointer kept in a command
// needs.
std::int32_t* Resolve(std::int32_t id, std::int32_t commonEventIndex, bool record) {
  if (id >= 1000000000 && (id < 1200000000 || id >= 1300000000)) {
    const std::int32_t base = id >= 1300000000 ? 1300000000 : id >= 1100000000 ? 1100000000 : 1000000000;
    const std::int32_t kind = base == 1000000000 ? 2 : base == 1100000000 ? 3 : 4;
    // Example: 1103002507 has base 1100000000 and rest 3002507, which gives type 3, data 25 and
    // field 7 in the database of kind 3.
    const std::int32_t rest = id - base;
    const std::int32_t type = rest / 1000000;
    const std::int32_t data = (rest % 1000000) / 100;
    const std::int32_t field = rest % 100;
    std::int32_t* cell = DatabaseOfKind(kind).GetDatabaseNumberCell(type, data, field);
    if (cell && record) RegisterStorage(kind, type, data);
    return cell;
  }
  if (id > 16000000) return nullptr;
  VariableStore& store = GetVariableStore();
  if (id >= 2000000 && id <= 2999999) {
    // Example: 2300045 is slot 45 of variable set 3.
    const std::int32_t set = (id - 2000000) / 100000;
    const std::int32_t slot = id % 100000;
    if (static_cast<std::size_t>(set) >= store.variableSets.size()) return nullptr;
    auto& values = store.variableSets[static_cast<std::size_t>(set)];
    if (static_cast<std::size_t>(slot) >= values.size()) return nullptr;
    if (record) RegisterStorage(0, set, 0);
    return &values[static_cast<std::size_t>(slot)];
  }
  // From here on only self variables remain. Without a common event, as for map events compiled
  // with index -1, even the 15000000 form that names its own event gets no slot.
  if (commonEventIndex < 0) return nullptr;
  std::int32_t event = -1;
  std::int32_t slot = -1;
  // Self variables 5 to 9 get no number slot; the 15000000 form below leaves out the same five
  // through id % 100.
  if (id >= 1600005 && id <= 1600009) return nullptr;
  if (id >= 1600000 && id <= 1600099) {
    event = commonEventIndex;
    slot = id % 100;
  } else if (id >= 15000000 && id <= 15999999 && (id % 100 < 5 || id % 100 > 9)) {
    // Example: 15001234 is self variable 34 of common event 12.
    event = (id - 15000000) / 100;
    slot = id % 100;
  } else {
    return nullptr;
  }
  if (static_cast<std::size_t>(event) >= store.commonEventSelfNumbers.size()) return nullptr;
  auto& values = store.commonEventSelfNumbers[static_cast<std::size_t>(event)];
  if (static_cast<std::size_t>(slot) >= values.size()) return nullptr;
  if (record) RegisterStorage(1, event, 0);
  return &values[static_cast<std::size_t>(slot)];
}

bool IsNumberBranchCode(std::int32_t code) {
  return code == cmd::kNumberBranch || (code >= cmd::kFastNumberBranch && code <= cmd::kFastNumberBranchLast);
}

bool IsDatabaseOpcode(std::int32_t code) { return code == cmd::kFastCellWrite || code == cmd::kFastCellRead; }

std::int32_t Arg(const EventCommand& command, std::size_t i) {
  // A missing argument reads as 0, so short commands need no length check at the call.
  return i < command.args.size() ? command.args[i] : 0;
}

std::int32_t IndentOf(const EventCommand& command) { return static_cast<std::uint8_t>(command.indent); }

// The operand slot of a value: the argument itself for a literal.
std::int32_t* OperandSlot(EventCommand& command, std::size_t argument, bool literal,
                          std::int32_t commonEventIndex) {
  if (argument >= command.args.size()) return nullptr;
  // Values below 1000000, negative ones included, are literals and the slot points into the
  // command's own args. That vector must not be reallocated while the slot is in use.
  if (literal || command.args[argument] < 1000000) return &command.args[argument];
  return Resolve(command.args[argument], commonEventIndex, true);
}

// The slots of a compiled branch's conditions; false when one cannot be bound.
bool BindBranchSlots(EventCommand& command, std::int32_t count, std::int32_t commonEventIndex) {
  // Slots lie in pairs, left at 2k and right at 2k + 1, while arguments lie in triples from index
  // 2: left ID, right operand, operator with flags. Condition 1 thus reads arguments 5 to 7 and
  // fills slots 2 and 3. The nulls set first let a failed rebinding see which slots are still
  // open.
  command.editResolvedSlots().assign(2 * static_cast<std::size_t>(count), nullptr);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::size_t leftArg = 2 + 3 * static_cast<std::size_t>(k);
    const std::int32_t leftId = Arg(command, leftArg);
    // A left side may be a variable, a self variable or a cell of the User DB; the higher database
    // ranges stay with the handler.
    if (leftId >= 1100000000) return false;
    std::int32_t* left = Resolve(leftId, commonEventIndex, true);
    // Bit 0x10 makes the right side a literal even when it is 1000000 or more and would otherwise
    // be taken for an ID.
    std::int32_t* right = OperandSlot(command, leftArg + 1, (Arg(command, leftArg + 2) & 0x10) != 0,
                                      commonEventIndex);
    if (!left || !right) return false;
    command.editResolvedSlots()[2 * static_cast<std::size_t>(k)] = left;
    command.editResolvedSlots()[2 * static_cast<std::size_t>(k) + 1] = right;
  }
  return true;
}

bool BindOperationSlots(EventCommand& command, std::int32_t commonEventIndex) {
  command.editResolvedSlots().assign(3, nullptr);
  std::int32_t* target = Resolve(Arg(command, 1), commonEventIndex, true);
  std::int32_t* x = OperandSlot(command, 2, false, commonEventIndex);
  std::int32_t* y = OperandSlot(command, 3, false, commonEventIndex);
  // The three slots are stored together or not at all: after a failure all of them are null,
  // including those that did resolve.
  if (!target || !x || !y) return false;
  command.editResolvedSlots() = {target, x, y};
  return true;
}

// Decides which commands a comment jump may pass over. In test play these are comments alone;
// otherwise debug texts go too, except those starting with "MessageBox:". The comment jump itself
// counts, so a list already compiled can be compiled again.
bool IsSkippable(const EventCommand& command, bool testPlay) {
  const std::int32_t code = command.code();
  if (code == cmd::kComment || code == cmd::kCommentJump) return true;
  if (testPlay) return false;
  if (code == cmd::kClearDebugText) return true;
  if (code == cmd::kDebugText) {
    return command.stringArgs.empty() || command.stringArgs[0].rfind("MessageBox:", 0) != 0;
  }
  return false;
}

// Takes the plain and the compiled forms alike, so that the loop passes pair loops correctly in a
// list that was compiled before.
bool IsLoopEndCode(std::int32_t code) {
  return code == cmd::kLoopEnd || code == cmd::kEndlessLoopEnd || code == cmd::kCountedLoopEnd;
}

bool IsCountedLoopCode(std::int32_t code) { return code == cmd::kCountedLoop || code == cmd::kSkippedLoop; }

void CompileComments(EventCommandList& list, bool testPlay) {
  const std::int32_t size = static_cast<std::int32_t>(list.size());
  std::int32_t runStart = -1;
  for (std::int32_t i = 0; i < size; ++i) {
    if (IsSkippable(list[static_cast<std::size_t>(i)], testPlay)) {
      if (runStart < 0) runStart = i;
      continue;
    }
    if (runStart >= 0 && runStart < i - 1) {
      EventCommand& first = list[static_cast<std::size_t>(runStart)];
      first.args[0] = cmd::kCommentJump;
      first.editCompiledOperands() = {i - 1};
    }
    runStart = -1;
  }
}

// Walks down with a stack of open loop starts. The -1 at the bottom is not popped, so the top can
// be read at any time and means "outside every loop". A continue gets its loop's start here and a
// 0 that CompileLoopEnds replaces with the loop's end.
void CompileLoopStarts(EventCommandList& list) {
  std::vector<std::int32_t> stack{-1};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EventCommand& command = list[i];
    const std::int32_t code = command.code();
    if (code == cmd::kLoop || IsCountedLoopCode(code)) {
      stack.push_back(static_cast<std::int32_t>(i));
    } else if (IsLoopEndCode(code)) {
      if (stack.size() > 1) stack.pop_back();
    } else if (code == cmd::kContinue && stack.back() >= 0) {
      command.args[0] = cmd::kFastContinue;
      command.editCompiledOperands() = {stack.back(), 0};
    }
  }
}

// Walks up from the last line, so a loop's end is met before its body and the top of the stack is
// the end of the innermost loop around the current line.
void CompileLoopEnds(EventCommandList& list) {
  std::vector<std::int32_t> stack{-1};
  for (std::size_t n = list.size(); n-- > 0;) {
    EventCommand& command = list[n];
    const std::int32_t code = command.code();
    const std::int32_t line = static_cast<std::int32_t>(n);
    auto pop = [&]() {
      // The bottom -1 stays, so a loop start without an end gets -1 and writes nothing.
      const std::int32_t top = stack.back();
      if (stack.size() > 1) stack.pop_back();
      return top;
    };
    if (IsLoopEndCode(code)) {
      stack.push_back(line);
    } else if (code == cmd::kBreak && stack.back() >= 0) {
      command.args[0] = cmd::kFastBreak;
      command.editCompiledOperands() = {stack.back()};
    } else if (code == cmd::kFastContinue) {
      if (stack.back() >= 0 && command.compiledOperands().size() == 2) {
        command.editCompiledOperands()[1] = stack.back();
      } else {
        // With no loop end below it the continue has no complete target, so it goes back to the
        // plain code and its handler.
        command.args[0] = cmd::kContinue;
        command.clearCompiledOperands();
      }
    } else if (code == cmd::kLoop) {
      const std::int32_t end = pop();
      if (end >= 0) {
        // Whether an end belongs to a plain or a counted loop is known only on reaching its start,
        // so the end's code is written from here.
        list[static_cast<std::size_t>(end)].args[0] = cmd::kEndlessLoopEnd;
        list[static_cast<std::size_t>(end)].editCompiledOperands() = {line};
      }
    } else if (IsCountedLoopCode(code)) {
      // A literal count of 0 means the body does not run, so the start gets its own end as target.
      // This must come before the pop, while that end is still on top of the stack.
      if (Arg(command, 1) == 0 && stack.back() >= 0) {
        command.args[0] = cmd::kSkippedLoop;
        command.editCompiledOperands() = {stack.back()};
      }
      const std::int32_t end = pop();
      if (end >= 0) {
        list[static_cast<std::size_t>(end)].args[0] = cmd::kCountedLoopEnd;
        list[static_cast<std::size_t>(end)].editCompiledOperands() = {line};
      }
    }
  }
}

// The next command after line at the indent; -1 when none.
std::int32_t NextAtIndent(const EventCommandList& list, std::size_t line, std::int32_t indent) {
  for (std::size_t i = line + 1; i < list.size(); ++i) {
    // Commands at other indents are passed over, which skips the nested body of a case on the way
    // to the next case or the branch end.
    if (IndentOf(list[i]) == indent) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// The case commands of a branch at line i lose compiled operands of an earlier binding.
void ForgetBranchCases(EventCommandList& list, std::size_t line) {
  const std::int32_t indent = IndentOf(list[line]);
  for (std::size_t j = line + 1; j < list.size(); ++j) {
    EventCommand& command = list[j];
    // Cases at another indent belong to other branches, whose operands must stay.
    if (IndentOf(command) != indent) continue;
    const std::int32_t code = command.code();
    if (code == cmd::kBranchEnd) break;
    if (code == cmd::kCase || code == cmd::kElseCase || code == cmd::kFastElseCase) {
      if (code == cmd::kFastElseCase) command.args[0] = cmd::kElseCase;
      // Emptied operands also matter later: CompileCommands gives a case its next-line target only
      // when it has none.
      command.clearCompiledOperands();
    }
  }
}

// Operand layout: [0] compiled mark, [1] number of conditions, [2] to [5] operators, [6] to [9]
// the case line of each condition, [10] the else line, [11] the epoch. The command first returns
// to its plain form, so any early exit leaves it to the handler.
void CompileNumberBranch(EventCommandList& list, std::size_t line, std::int32_t commonEventIndex) {
  EventCommand& command = list[line];
  command.args[0] = cmd::kNumberBranch;
  command.clearResolvedSlots();
  command.clearCompiledOperands();
  const std::int32_t count = Arg(command, 1) & 15;
  if (count > 4 || count < 1) {
    ForgetBranchCases(list, line);
    return;
  }
  std::vector<std::int32_t> co(12, 0);
  co[1] = count;
  bool ok = BindBranchSlots(command, count, commonEventIndex);
  for (std::int32_t k = 0; ok && k < count; ++k) {
    // The low four bits are the operator; the literal flag 0x10 sits in the same argument and must
    // be masked off.
    co[2 + k] = Arg(command, 4 + 3 * k) & 15;
    // Operators without a fast opcode (they never hold) stay with the handler.
    if (co[2 + k] > 6) ok = false;
  }
  // The cases: each 401 is the case of its condition; the scan ends at the branch end.
  const std::int32_t indent = IndentOf(command);
  std::fill(co.begin() + 6, co.begin() + 10, -1);
  std::vector<std::size_t> cases;
  std::int32_t endLine = -1;
  std::int32_t elseLine = -1;
  std::int32_t k = 0;
  for (std::size_t j = line + 1; ok && j < list.size(); ++j) {
    const EventCommand& other = list[j];
    if (IndentOf(other) != indent) continue;
    const std::int32_t code = other.code();
    if (code == cmd::kBranchEnd) {
      endLine = static_cast<std::int32_t>(j);
      // Without an else case, the else target is the branch end itself.
      if (elseLine < 0) elseLine = endLine;
      break;
    }
    if (code == cmd::kOtherCase || code == cmd::kOtherElseCase) {
      ok = false;  // other-case forms run only through their handler
      break;
    }
    if (code == cmd::kCase || code == cmd::kElseCase || code == cmd::kFastElseCase) {
      // At most five cases fit, four conditions and one else; a sixth sends the whole branch back
      // to its handler.
      if (6 + k >= 12 || k >= 5) {
        ok = false;
        break;
      }
      // A case jumps by the condition it names, so the compiled branch takes the case the
      // handler would take even when a condition has no case or the cases are reordered.
      const std::int32_t value = Arg(other, 1);
      if (code == cmd::kCase) {
        if (value < 1 || value > count) {
          ok = false;
          break;
        }
        // Case value 1 goes to co[6], and value 4 to co[9]. When two cases name the same
        // condition, the first one keeps the target.
        std::int32_t& target = co[5 + static_cast<std::size_t>(value)];
        if (target < 0) target = static_cast<std::int32_t>(j);
      } else {
        if (value != 0) {
          ok = false;
          break;
        }
        if (elseLine < 0) elseLine = static_cast<std::int32_t>(j);
      }
      cases.push_back(j);
      ++k;
    }
  }
  // A branch whose end was not found is given up too, since the end is the fallback for every
  // missing target.
  if (!ok || endLine < 0) {
    command.clearResolvedSlots();
    ForgetBranchCases(list, line);
    return;
  }
  for (std::size_t j : cases) {
    if (list[j].code() == cmd::kFastElseCase) list[j].args[0] = cmd::kElseCase;
    // The leading 2 sets these operands apart from the {1, next line} form of CompileCommands.
    // That pass reaches the cases later and leaves them alone because they are no longer empty.
    list[j].editCompiledOperands() = {2, endLine};
  }
  // A condition without a case of its own runs no case, as the handler does: it goes on
  // after the branch end.
  for (std::size_t c = 6; c < 10; ++c) {
    if (co[c] < 0) co[c] = endLine;
  }
  co[10] = elseLine;
  co[0] = 1;
  co[kBranchEpoch] = CompiledSlotEpoch;
  command.editCompiledOperands() = co;
  // Only a single condition has an opcode of its own: operator 2 becomes 111002. Branches with two
  // to four conditions keep code 111 and carry the operands.
  if (count == 1) command.args[0] = cmd::kFastNumberBranch + co[2];
}

void CompileVariableOperation(EventCommand& command, std::int32_t commonEventIndex) {
  // Undoes an earlier compilation. The other arguments were left as written, so the command can be
  // judged afresh from them.
  command.args[0] = cmd::kVariableOperation;
  command.clearCompiledOperands();
  command.clearResolvedSlots();
  if (command.args.size() < 5) return;
  const std::int32_t flags = command.args[4];
  // Any of the low eight flag bits, or bit 16, asks for more than the fast form does, so the
  // handler keeps the command.
  if (command.args[1] == 1100000000 || (flags & 0x100FF) != 0) return;
  if (!IsNumericSlot(command.args[2]) || !IsNumericSlot(command.args[3])) return;
  if (command.args[2] >= 1000000000 || command.args[3] >= 1000000000) return;
  std::vector<std::int32_t> co(8, 0);
  if (!BindOperationSlots(command, commonEventIndex)) {
    command.clearResolvedSlots();
    // All operands stay zero here, so co[0] differs from the marks 1 and 2 of a bound operation
    // and the stamp is out of date.
    command.editCompiledOperands() = co;
    return;
  }
  // Bits 8 to 11 hold the assignment and bits 12 to 15 the calculation. Flags 0x1200 give a = 2
  // and b = 1, that is s0 -= s1 - s2, opcode 210021.
  const std::int32_t a = (flags >> 8) & 15;
  const std::int32_t b = (flags >> 12) & 15;
  // Mark 2 says that the second operand is a literal 0 which is added or subtracted, so the result
  // is the first operand alone.
  co[0] = ((b == 0 || b == 1) && command.args[3] == 0) ? 2 : 1;
  co[1] = a;
  co[2] = b;
  co[kOperationEpoch] = CompiledSlotEpoch;
  command.editCompiledOperands() = co;
  const bool literals = command.args[2] < 1000000 && command.args[3] < 1000000;
  if (a < 4 && b < 3) {
    command.args[0] = cmd::FastOperation(a, b);
  } else if (a == 4 && literals) {
    // Division gets an opcode only when the divisor is fixed and not 0. The 64-bit result is cut
    // to 32 bits before the test because a wrapped value can be 0: -2147483648 added to itself
    // gives -4294967296, whose low 32 bits are 0.
    const std::int64_t sum = static_cast<std::int64_t>(command.args[2]) + command.args[3];
    const std::int64_t difference = static_cast<std::int64_t>(command.args[2]) - command.args[3];
    if (b == 0 && static_cast<std::int32_t>(sum) != 0) command.args[0] = cmd::FastOperation(4, 0);
    if (b == 1 && static_cast<std::int32_t>(difference) != 0) command.args[0] = cmd::FastOperation(4, 1);
  }
}

void CompileLabelJump(EventCommandList& list, std::size_t line) {
  EventCommand& command = list[line];
  command.clearCompiledOperands();
  // A backslash may start a notation whose text changes between runs, so the target of such a
  // label is not fixed in advance.
  if (command.stringArgs.empty() || command.stringArgs[0].find('\\') != std::string::npos) return;
  std::vector<std::int32_t> operations;
  const std::int32_t target = FindLabelJump(list, static_cast<std::int32_t>(line), command.stringArgs[0],
                                            false, nullptr, operations);
  if (target < 0) return;
  // Layout: the mark 1, the target line, the number of operations, then two operands for each
  // operation.
  std::vector<std::int32_t> co{1, target, static_cast<std::int32_t>(operations.size())};
  for (std::int32_t operation : operations) {
    if (operation < 0) {
      co.push_back(-1);
      co.push_back(-1);
    } else {
      // The last digit is split off: operation 31 becomes the pair 3 and 2000000000, operation 30
      // the pair 3 and 0. A negative operation becomes -1 twice, which keeps the pairs aligned.
      co.push_back(operation / 10);
      co.push_back(operation % 10 == 1 ? kEndlessCount : 0);
    }
  }
  command.editCompiledOperands() = co;
}


// Names given as text turn into numbers once; false when a data or field name is unknown.
bool ResolveDatabaseNames(EventCommand& command, std::int32_t selector) {
  // A reference on purpose of effect: clearing a name bit below changes the command itself, so a
  // name already turned into a number is not looked up again.
  std::int32_t& flags = command.args[4];
  if (!(flags & 0x70000) || command.stringArgs.size() < 2) return true;
  if (selector < 0 || selector > 2) return false;
  DatabaseNameMapSet& names = DatabaseNameMaps[static_cast<std::size_t>(selector)];
  auto text = [&](std::size_t i) { return i < command.stringArgs.size() ? command.stringArgs[i] : std::string(); };
  if (flags & 0x10000) {
    // The type comes first, because its number picks the maps in which data and field names are
    // searched.
    auto found = names.typeNames.find(text(1));
    if (found == names.typeNames.end()) return false;
    command.args[1] = found->second;
    // While the data or field argument is -3 the bit stays set, and the type name is looked up
    // again at the next compilation.
    if (command.args[2] != -3 && command.args[3] != -3) flags &= ~0x10000;
  }
  const std::int32_t type = command.args[1];
  // For the variable database the data name is left unresolved and its bit stays set, which makes
  // CompileDatabaseOperation leave the command to its handler.
  if ((flags & 0x20000) && selector != kSelectVariableDb) {
    if (type < 0 || static_cast<std::size_t>(type) >= names.dataNames.size()) return false;
    auto& map = names.dataNames[static_cast<std::size_t>(type)];
    auto found = map.find(text(2));
    if (found == map.end()) return false;
    command.args[2] = found->second;
    if (command.args[3] != -3) flags &= ~0x20000;
  }
  if (flags & 0x40000) {
    if (type < 0 || static_cast<std::size_t>(type) >= names.fieldNames.size()) return false;
    auto& map = names.fieldNames[static_cast<std::size_t>(type)];
    auto found = map.find(text(3));
    if (found == map.end()) return false;
    command.args[3] = found->second;
    if (command.args[2] != -3) flags &= ~0x40000;
  }
  return true;
}

bool BindDatabaseSlots(EventCommand& command, std::int32_t commonEventIndex) {
  std::int32_t* data = OperandSlot(command, 2, false, commonEventIndex);
  std::int32_t* variable = OperandSlot(command, 5, false, commonEventIndex);
  // Both slots are stored even when one is null, so that EnsureCommandSlotsBound replaces only the
  // missing one.
  command.editResolvedSlots() = {data, variable};
  return data && variable;
}

void CompileDatabaseOperation(EventCommand& command, std::int32_t commonEventIndex) {
  if (command.code() != cmd::kDatabase) command.args[0] = cmd::kDatabase;
  command.clearCompiledOperands();
  command.clearResolvedSlots();
  if (command.args.size() < 6) return;
  const std::int32_t selector = (command.args[4] >> 8) & 15;
  // Names must be resolved before the arguments are read below, since this call may rewrite both
  // the arguments and the flags.
  if (!ResolveDatabaseNames(command, selector)) return;
  const std::int32_t flags = command.args[4];
  const std::int32_t type = command.args[1];
  const std::int32_t field = command.args[3];
  const std::int32_t direction = (flags >> 12) & 15;
  // The type and field must be plain numbers, while the data number may be a variable's ID that is
  // read at each run. A name bit still set for the data means the number in args[2] does not stand
  // for the record.
  if (selector > 2 || !IsNumericSlot(command.args[5]) || type < 0 || type >= 1000000 || field < 0 ||
      field >= 1000000 || command.args[2] < 0 || (flags & 15) != 0 || command.args[5] >= 1000000000 ||
      (flags & 0x20000) != 0) {
    return;
  }
  // Only writes into a cell and reads into a variable have fast opcodes; a read must name a
  // variable, never the command's own literal.
  if (direction > 1 || (direction == 1 && command.args[5] < 1000000)) return;
  Database* db = DatabaseBySelector(selector);
  if (!db || static_cast<std::size_t>(type) >= db->types.size()) return;
  const std::vector<std::int32_t>& codes = db->types[static_cast<std::size_t>(type)].fieldCodes;
  // Field codes 1000 to 1999 mark number fields, and the code less 1000 is the index in a record's
  // numbers: 1012 is number 12. Other fields stay with the handler.
  if (static_cast<std::size_t>(field) >= codes.size() || codes[static_cast<std::size_t>(field)] < 1000 ||
      codes[static_cast<std::size_t>(field)] > 1999) {
    return;
  }
  if (!BindDatabaseSlots(command, commonEventIndex)) {
    command.clearResolvedSlots();
    return;
  }
  // Layout: the mark 1, the number index, the operator, the direction, the known-record mark, the
  // database selector and the epoch.
  std::vector<std::int32_t> co{1, codes[static_cast<std::size_t>(field)] - 1000, (flags >> 4) & 15, direction, 0,
                               selector, CompiledSlotEpoch};
  // The record existed at compile time, so a write need not look whether the database has to grow.
  if (selector != kSelectVariableDb && command.args[2] < db->GetDatabaseDataCount(type)) co[4] = 1;
  command.editCompiledOperands() = co;
  command.args[0] = cmd::kFastCellWrite + direction;
}

// The eight operators of database cells, wrapping in 32 bits.
void ApplyCellOperator(std::int32_t op, std::int32_t& x, std::int32_t v) {
  // x is both the old value and the destination. Division by zero leaves x as it is, because the
  // divisor becomes 1, and an operator above 7 changes nothing.
  switch (op) {
    case 0: x = v; break;
    case 1: x = WrapAdd(x, v); break;
    case 2: x = WrapSub(x, v); break;
    case 3: x = WrapMul(x, v); break;
    case 4: x = SafeDiv(x, v == 0 ? 1 : v); break;
    case 5: x = v == 0 ? 1 : SafeRem(x, v); break;  // the compiled form stores 1 for a zero operand
    case 6: x = std::max(x, v); break;
    case 7: x = std::min(x, v); break;
    default: break;
  }
}

}  // namespace

// False means only that the command carries no complete compiled form. True means it has been
// dealt with, even when a negative data number or a missing cell stopped the access.
bool RunDatabaseOpcode(EventCommand& command, std::int32_t commonEventIndex) {
  const std::vector<std::int32_t>& co = command.compiledOperands();
  if (co.size() < 7 || command.resolvedSlots().size() < 2 || command.args.size() < 2) return false;
  // Must come before any slot is read, as it replaces pointers into storage that has moved.
  EnsureCommandSlotsBound(command, commonEventIndex);
  Database* db = DatabaseBySelector(co[5]);
  if (!db) return true;
  const std::int32_t type = command.args[1];
  const std::int32_t data = *command.resolvedSlots()[0];
  // Stops here because the casts below would turn a negative number into a huge index.
  if (data < 0) {
    ReportDataError(FormatText(UiText("DB操作：データ番号がマイナスです！ => データ %d").c_str(), data),
                    ProcessingPoint(), "");
    return true;
  }
  auto exists = [&] {
    return static_cast<std::size_t>(type) < db->types.size() &&
           static_cast<std::size_t>(data) < db->types[static_cast<std::size_t>(type)].records.size();
  };
  auto cell = [&]() -> std::int32_t* {
    // The cell is looked up anew at each call instead of being kept, since growing the database
    // can move its records. Null also covers a record with too few numbers.
    if (!exists()) return nullptr;
    std::vector<std::int32_t>& numbers =
        db->types[static_cast<std::size_t>(type)].records[static_cast<std::size_t>(data)].numbers;
    return static_cast<std::size_t>(co[1]) < numbers.size() ? &numbers[static_cast<std::size_t>(co[1])] : nullptr;
  };
  if (command.args[0] == cmd::kFastCellWrite) {
    if (co[4] != 1 && !exists()) {
      // A write past the end makes the record: data 7 in a type with five records grows it to
      // eight.
      db->SetDatabaseDataCount(type, data + 1);
      // The records may have moved: bound slots check their storage again.
      NoteSlotStorageMayHaveMoved();
      // The operand is read through its slot just below, so the rebinding cannot wait for the next
      // command.
      EnsureCommandSlotsBound(command, commonEventIndex);
    }
    if (std::int32_t* target = cell()) ApplyCellOperator(co[2], *target, *command.resolvedSlots()[1]);
    return true;
  }
  // A read does not grow the database. If a record known at compile time is gone by now, cell()
  // still finds that out and the database's own reader takes over.
  std::int32_t* source = (co[4] == 1 || exists()) ? cell() : nullptr;
  std::int32_t value = 0;
  if (source) {
    value = *source;
  } else {
    // A record past the end reads as the database's own reader reads it: the field's default,
    // reported for the User DB and the System DB as every other read of theirs is, with the
    // interpreter's follow-up report naming this command, as for the command it was compiled from.
    value = db->ReadDatabaseNumber(type, data, command.args[3]);
  }
  ApplyCellOperator(co[2], *command.resolvedSlots()[1], value);
  return true;
}

namespace {

// The one-command pass; false when the compilation must be given up.
bool CompileCommands(EventCommandList& list, std::int32_t commonEventIndex, bool testPlay) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    EventCommand& command = list[i];
    const std::int32_t code = command.code();
    const bool messageBox =
        !command.stringArgs.empty() && command.stringArgs[0].rfind("MessageBox:", 0) == 0;
    if (code == cmd::kDebugText) {
      // Outside test play a debug text shows nothing, so it becomes a plain comment unless it is a
      // message box.
      if (!testPlay && !messageBox) command.args[0] = cmd::kComment;
      if (testPlay && !command.stringArgs.empty() && command.stringArgs[0].rfind("ValWatch:", 0) == 0) {
        // Earlier commands have been changed by now, so a caller that wants the old list must have
        // kept a copy or looked for the watched value beforehand.
        return false;
      }
    } else if (IsNumberBranchCode(code)) {
      CompileNumberBranch(list, i, commonEventIndex);
    } else if (code == cmd::kVariableOperation ||
               (code >= cmd::kFastOperation && code <= cmd::kFastOperationFormsLast && code % 10 <= 3)) {
      // Opcodes of an earlier compilation come here too; only their args[0] was replaced, so the
      // remaining arguments still describe the operation.
      CompileVariableOperation(command, commonEventIndex);
    } else if (code == cmd::kJumpToLabel) {
      CompileLabelJump(list, i);
    } else if (code == cmd::kDatabase || IsDatabaseOpcode(code)) {
      CompileDatabaseOperation(command, commonEventIndex);
    } else if (code == cmd::kStringOperation) {
      // A text written in the command with no notation in it: its expansion is the text
      // itself, which the command then need not look through every time it runs.
      command.clearCompiledOperands();
      if (!command.stringArgs.empty() && !TextMayExpand(command.stringArgs[0])) {
        command.editCompiledOperands() = {kPlainStringText};
      }
    } else if ((code == cmd::kCase || code == cmd::kElseCase) && command.compiledOperands().empty()) {
      // Reached by cases that no compiled number branch has claimed, such as those of a choice.
      // The next command at the same indent is the following case or the end.
      const std::int32_t next = NextAtIndent(list, i, IndentOf(command));
      if (next >= 0) {
        command.editCompiledOperands() = {1, next};
        if (code == cmd::kElseCase) command.args[0] = cmd::kFastElseCase;
      }
    }
  }
  return true;
}

bool CompileList(EventCommandList& list, std::int32_t commonEventIndex, bool testPlay) {
  for (EventCommand& command : list) {
    // The passes below write args[0] without looking at the size, so each command needs at least
    // one argument; 0 is the code of an empty line.
    if (command.args.empty()) command.args.push_back(0);
  }
  CompileComments(list, testPlay);
  // Must run before CompileLoopEnds, which completes the continue operands begun here and turns
  // back those it cannot complete.
  CompileLoopStarts(list);
  CompileLoopEnds(list);
  return CompileCommands(list, commonEventIndex, testPlay);
}

bool IsTestPlay() {
  const DataServices& s = GetDataServices();
  // A callback that is not set counts as normal play.
  return s.isTestPlay && s.isTestPlay();
}

}  // namespace

std::int32_t* ResolveVariableSlot(std::int32_t id, std::int32_t commonEventIndex) {
  // The container is not registered, so nothing notices when this pointer goes stale; it must not
  // be kept across a change that can move storage.
  return Resolve(id, commonEventIndex, false);
}

// Only sets a flag, so noting a possible move costs next to nothing; the comparison waits for the
// next EnsureCommandSlotsBound and covers any number of notes at once.
void NoteSlotStorageMayHaveMoved() { SlotStorageCheckPending = true; }

void EnsureCommandSlotsBound(EventCommand& command, std::int32_t commonEventIndex) {
  // Comes before the epoch comparison, because a detected move raises the epoch this command is
  // measured against.
  if (SlotStorageCheckPending) VerifyStorage();
  const std::int32_t code = command.code();
  const bool branch = IsNumberBranchCode(code);
  const bool database = IsDatabaseOpcode(code);
  const std::size_t epochAt = branch ? kBranchEpoch : database ? kDatabaseEpoch : kOperationEpoch;
  const std::vector<std::int32_t>& compiled = command.compiledOperands();
  // Leaves commands that have no stamp, and those bound in the current epoch, as they are.
  if (compiled.size() <= epochAt || compiled[epochAt] == CompiledSlotEpoch) return;
  // The command holds its operands past this point, so editing them makes nothing new.
  std::vector<std::int32_t>& co = command.editCompiledOperands();
  const bool bound = branch     ? BindBranchSlots(command, co[1], commonEventIndex)
                     : database ? BindDatabaseSlots(command, commonEventIndex)
                                : BindOperationSlots(command, commonEventIndex);
  if (!bound) {
    // The value has no storage any more (the store shrank): the slots point at a spare cell.
    for (std::int32_t*& slot : command.editResolvedSlots()) {
      if (!slot) slot = &g_spareCell;
    }
  }
  // Stamped even after a failed binding, so the spare cell stays in use until the storage moves
  // again instead of the binding being tried at every run.
  co[epochAt] = CompiledSlotEpoch;
}

void CompileCommandList(EventCommandList& list, std::int32_t commonEventIndex) {
  CompileList(list, commonEventIndex, IsTestPlay());
}

void CompileMapEventCommands(EventCommandList& list) {
  const bool testPlay = IsTestPlay();
  // The one case the compiler gives up on, looked for before anything changes.
  if (testPlay) {
    for (const EventCommand& command : list) {
      if (command.code() == cmd::kDebugText && !command.stringArgs.empty() &&
          command.stringArgs[0].rfind("ValWatch:", 0) == 0) {
        return;
      }
    }
  }
  // Index -1 makes Resolve refuse self variables, so commands that use them are not bound.
  CompileList(list, -1, testPlay);
}

void CompileCommonEvents() {
  CommonEventList& events = CommonEvents();
  std::vector<EventCommandList> copy;
  copy.reserve(events.size());
  // Copied before anything is compiled, because a watched value found in a late event must also
  // undo the events already done.
  for (std::size_t i = 0; i < events.size(); ++i) copy.push_back(events[i].commands);
  const bool testPlay = IsTestPlay();
  // Forces a comparison now, so that bindings left from storage that has since been replaced are
  // out of date before new stamps are written.
  SlotStorageCheckPending = true;
  VerifyStorage();
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Lets the window handle its messages at events 0, 40, 80 and so on while a long list
    // compiles.
    if (i % 40 == 0) engine::Services().Library().LibraryProcessMessages();
    if (!CompileList(events[i].commands, static_cast<std::int32_t>(i), testPlay)) {
      // Puts back every event and not only the one that failed, so the game runs with all of them
      // uncompiled.
      for (std::size_t j = 0; j < events.size() && j < copy.size(); ++j) events[j].commands = copy[j];
      engine::EngineServices& s = engine::Services();
      s.Window().SetWindowCaption(UiText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
      s.Library().LibraryProcessMessages();
      s.Clock().WaitMilliseconds(400);
      return;
    }
  }
}
