// Any bytes as an author's text: the tokenizer, the expansion of values and notations, and
// the conversions of internal codes must end without touching memory outside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "tests/engine/data/FuzzGameData.h"

namespace {

// The body runs on the first input only, so later inputs in the process use the database,
// variables and thread binding set up here.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  zd_fuzz::SetUpFuzzGameData(20);
  Database& user = GetUserDatabase();
  user.kind = kUserDb;
  DatabaseType type;
  type.fieldCodes = {1000, 2000};
  type.records = {{{1}, {"\\v[1]\\udb[0:0:1]"}, {}}};
  user.types = {type};
  user.settings = {InitDatabaseTypeSettings()};
  GetVariableStore().Init();
  GetVariableStore().Reset(2);
  // \s[1] sits in string variable 1 itself: a second value that refers back to itself.
  SetStringVariable(3000001, nullptr, "\\s[1]");
  BindTextExpansionToThisThread();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::int32_t> kinds;
  std::vector<std::int32_t> positions;
  TokenizeMessageText(text, false, kinds, positions);
  // The parity of the length picks one flag, so both settings are reached; the result feeds two of
  // the conversions below.
  const std::string expanded = ExpandTextValues(0, 1, 0, false, size % 2 == 0, &text, nullptr, true, text);
  ExpandTextValues(0, 1, 0, true, false, nullptr, nullptr, false, text);
  ConvertTextControls(expanded);
  ConvertTextControlsOneLine(text);
  ConvertOldEscapeCodes(text);
  UnescapeBackslashes(expanded);
  return 0;
}
