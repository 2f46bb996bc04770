#include <algorithm>

#include "engine/event/EventCommandTable.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

using enum CommandMode;

// The registration fills the table's handlers of the data commands; each keeps the mode the
// design gives its code.
TEST_F(DataCommandTest, DataCommandsJoinTheTableInTheirModes) {
  const std::pair<std::int32_t, CommandMode> rows[] = {
      {122, kResult}, {123, kResult}, {125, kInline}, {126, kInline}, {230, kResult}, {231, kResult},
      {240, kResult}, {241, kResult}, {242, kResult}, {250, kInline}, {251, kInline}, {252, kInline}};
  for (const auto& [code, mode] : rows) {
    SCOPED_TRACE(code);
    const EventCommandEntry* entry = FindEventCommand(code);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->handler, nullptr);
    EXPECT_EQ(entry->mode, mode);
  }
}

// The map commands hand their result back to the context's turn, so a database read that
// failed before them is reported with their line.
TEST_F(DataCommandTest, MapCommandsEndTheDispatchersPass) {
  const EventCommand commands[] = {
      MakeCommand(cmd::kRouteSwitchOn),
      MakeCommand(cmd::kRouteSwitchOff),
      MakeCommand(cmd::kChipSetting, 0, {8, 0x55}),
      MakeCommand(cmd::kTilesetChange, 0, {5}),
      MakeCommand(cmd::kTilePaint, 0, {1, 0, 0, 1, 1, 9}),
  };
  for (const EventCommand& command : commands) {
    SCOPED_TRACE(command.code());
    reports.clear();
    GetPlainDataMapState().MakeMap(3, 3);
    Run({script::Operation(kVar + 5, 1000000000, 0, script::kSet), command,
         script::Operation(kVar + 6, 1, 0, script::kAdd)});
    const std::vector<std::string> messages = Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました"),
              messages.end());
  }
}

}  // namespace
}  // namespace datacmdtest
