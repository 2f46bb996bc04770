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
// failed before them is reported as soon as they are done, before the next command runs (the
// report names the read's line).
TEST_F(DataCommandTest, MapCommandsEndTheDispatchersPass) {
  std::vector<std::int32_t> nextAtReport;  // variable 6, set by the command after the map command
  const auto kept = GetDataServices().reportError;
  GetDataServices().reportError = [&](bool, const std::string& m, const std::string& d, const std::string& p) {
    reports.push_back({m, d, p});
    nextAtReport.push_back(GetVariable(kVar + 6));
  };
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
    nextAtReport.clear();
    SetVariable(kVar + 6, 0);
    GetPlainDataMapState().MakeMap(3, 3);
    Run({script::Operation(kVar + 5, 1000000000, 0, script::kSet), command,
         script::Operation(kVar + 6, 1, 0, script::kAdd)});
    const std::vector<std::string> messages = Messages();
    const auto named = std::find(messages.begin(), messages.end(),
                                 "Ev-1 Common0 Line0 DBの存在しない部分を読みに行こうとしました");
    if (named == messages.end()) {
      ADD_FAILURE() << "no report of the read";
      continue;
    }
    EXPECT_EQ(nextAtReport[static_cast<std::size_t>(named - messages.begin())], 0);
    EXPECT_EQ(GetVariable(kVar + 6), 1);
  }
  GetDataServices().reportError = kept;
}

}  // namespace
}  // namespace datacmdtest
