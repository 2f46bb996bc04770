// The event commands that work on data: the string operation (122) with its file, folder and
// query operations, key input (123), input simulation and enabling (125, 126), the route
// switch, chip setting, tileset and tile painting (230, 231, 240, 241, 242) and the database
// commands (250, 251, 252).
#pragma once

#include <cstdint>
#include <string>

struct EventContext;

// Installs the handlers of these commands into the interpreter's dispatcher, and the key
// wait of command 123 into its run loop.
void RegisterDataCommands();

bool RunStringCommand(EventContext& context);                 // 122
bool RunKeyInputCommand(EventContext& context);               // 123
bool RunInputSimulationCommand(EventContext& context);        // 125
bool RunInputEnableCommand(EventContext& context);            // 126
bool RunRouteSwitchOnCommand(EventContext& context);          // 230
bool RunRouteSwitchOffCommand(EventContext& context);         // 231
bool RunChipSettingCommand(EventContext& context);            // 240
bool RunTilesetChangeCommand(EventContext& context);          // 241
bool RunTilePaintCommand(EventContext& context);              // 242
bool RunDatabaseCommand(EventContext& context);               // 250
bool RunDatabaseCsvCommand(EventContext& context);            // 251
bool RunDatabaseRecordCommand(EventContext& context);         // 252
bool RunSoundCommand(EventContext& context);                  // 140
bool RunRemovedVoiceCommand(EventContext& context);           // 141
bool RunSaveLoadCommand(EventContext& context);               // 220
bool RunReadSaveVariableCommand(EventContext& context);       // 221
bool RunWriteSaveVariableCommand(EventContext& context);      // 222

// The key-input step of a waiting command 123 (the command at the context's current line);
// run once per frame while the context's key-wait flag is set.
void RunKeyInputStep(EventContext& context);

// Chip numbers: from a variable, between the old numbering and the engine's (direction 1
// into the engine's, -1 back); the autotile shape rule of the tile painting.
std::int32_t ConvertVariableChipNumber(std::int32_t number, std::int32_t direction);
std::int32_t AutotileCornerCode(bool vertical, bool horizontal, bool diagonal);
// The four-digit shape code of a cell from its 3 x 3 neighbourhood (same[row][column]: whether
// that cell continues the same autotile; the cell itself at [1][1]).
std::int32_t AutotileShapeCode(const bool same[3][3]);

// The file and query operations of command 122 (run inside RunStringCommand): they act on
// the working text and prefix; false when the command ends at once without storing.
bool RunStringFileOperation(EventContext& context, std::int32_t operation, std::string& prefix,
                            std::string& working);

// Whether the data's texts are UTF-8, and the per-frame command counter.
bool DataIsUtf8();
void AddToCommandCount(std::int32_t count);
