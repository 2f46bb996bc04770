// The pre-compiler of common events: runs of comments become one jump, loop ends, breaks and
// continues get their targets, simple branches and variable operations become fast opcodes
// over value slots bound in advance, and label jumps with fixed labels get their targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/events/EventCommand.h"

// Compiles every common event of the game's list in place.
void CompileCommonEvents();
// Compiles one list (the common event's index names its own self variables).
void CompileCommandList(EventCommandList& list, std::int32_t commonEventIndex);
// Compiles the command list of a map event's page the same way (a map event has no common
// self variables, so commands on its own self variables stay with their handlers). A list
// the compiler must give up on (a watched value in test play) stays as it was.
void CompileMapEventCommands(EventCommandList& list);

// The storage of a value that a fast opcode may read and write directly; null when the ID
// has no such storage.
std::int32_t* ResolveVariableSlot(std::int32_t id, std::int32_t commonEventIndex);

// Bound slots point into the variable store and the databases. The storage may move when
// those grow (a write beyond the end, a record insert, a load); every command that is not a
// fast opcode notes that it may have moved, and the next fast opcode checks the storage it
// relies on and binds its slots again when it has moved.
void NoteSlotStorageMayHaveMoved();
void EnsureCommandSlotsBound(EventCommand& command, std::int32_t commonEventIndex);

// The binding epoch (it changes when bound storage has moved) and the pending storage check.
extern std::int32_t CompiledSlotEpoch;
extern bool SlotStorageCheckPending;

// Where compiled commands keep the epoch of their binding.
inline constexpr std::size_t kBranchEpoch = 11;     // co[11] of a compiled number branch
inline constexpr std::size_t kOperationEpoch = 7;   // co[7] of a compiled variable operation
inline constexpr std::size_t kDatabaseEpoch = 6;    // co[6] of a compiled database operation
// The one compiled operand of a string command whose written text has no notation in it.
inline constexpr std::int32_t kPlainStringText = 1;

// The database fast opcodes 250100 and 250101.
bool RunDatabaseOpcode(EventCommand& command, std::int32_t commonEventIndex);
