/*
 * Joins the engine's download job to the running player. Script-side calls enter through
 * PlayerTools, which passes them to its job; the job calls back through PlayerDownloadHost for
 * whatever it needs from the engine. The system-value functions at the end have no object at hand,
 * so reading progress goes through a pointer that each PlayerTools sets on construction, while
 * aborting goes through the installed tool services.
 */
#include "app/PlayerDownloads.h"

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "engine/core/Paths.h"
#include "engine/data/VariableStore.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/text/Language.h"
#include "engine/text/TextConvert.h"
#include "platform/kernel32/Kernel32Time.h"

namespace {

// Both ends are included, so the job's progress must hold at least six entries.
constexpr std::int32_t kFirstDownloadValue = 43;
constexpr std::int32_t kLastDownloadValue = 48;

// Handing out a reference to the static lets the constructor and destructor assign the pointer
// through the call.
PlayerTools*& ActiveTools() {
  static PlayerTools* tools = nullptr;
  return tools;
}

}  // namespace

void PlayerDownloadHost::ReportError(const std::string& message, const std::string& detail,
                                     const std::string& point) {
  engine::ReportError(true, message, detail, point);
}

std::string PlayerDownloadHost::LookupUiText(const std::string& japanese) {
  return engine::Services().Window().LookupUiText(japanese);
}

std::string PlayerDownloadHost::ProcessingPointText() { return engine::ProcessingPointText(); }

std::string PlayerDownloadHost::ExpandBodyText(std::int32_t mapEvent, std::int32_t commonEvent,
                                               std::int32_t map, const std::string& text) {
  return ExpandTextValues(mapEvent, commonEvent, map, false, false, nullptr, nullptr, false, text);
}

std::string PlayerDownloadHost::CodePageToUtf8(const std::string& text) {
  return ::CodePageToUtf8(text.c_str(), nullptr, GameLanguageLocaleName());
}

void PlayerDownloadHost::SetStringVariable(std::int32_t id, const std::string& text) {
  ::SetStringVariable(id, nullptr, text);
}

void PlayerDownloadHost::EnterOwnerPoint(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t line) {
  // Ends the earlier scope before the next one is constructed, so two owner points never overlap.
  ownerPoint_.reset();
  ownerPoint_.emplace(mapEvent, commonEvent, line);
}

// Harmless when no point was entered, as resetting an empty optional does nothing.
void PlayerDownloadHost::LeaveOwnerPoint() { ownerPoint_.reset(); }

std::int32_t PlayerDownloadHost::PlaySeconds() { return engine::LoopState().PlaySeconds; }

bool PlayerDownloadHost::TestPlay() { return engine::StartUpState().TestPlayFlag != 0; }

std::string PlayerDownloadHost::GameFolder() { return engine::GetExeFolder(); }

std::string PlayerDownloadHost::DataFolder() {
  const engine::StartUpGlobals& g = engine::StartUpState();
  // A set DataPath wins outright. Otherwise the two parts are joined without adding a separator,
  // so one of them has to bring it.
  return !g.DataPath.empty() ? g.DataPath : engine::GetExeFolder() + g.DataFolder;
}

// The text write's check and report (the current folder is the game folder while events run).
bool PlayerDownloadHost::RefuseWriteTarget(const std::string& path) { return RefuseProtectedWriteTarget(path); }

std::string PlayerDownloadHost::Proxy() { return engine::GameIni().Proxy; }

std::string PlayerDownloadHost::ProxyPort() { return engine::GameIni().ProxyPort; }

void PlayerDownloadHost::WaitMilliseconds(int ms) { engine::Services().Clock().WaitMilliseconds(ms); }

// The worker reads it too: the platform's clock, not the services (which are the main
// thread's).
std::int32_t PlayerDownloadHost::NowMilliseconds() { return static_cast<std::int32_t>(timeGetTime() & 0x7FFFFFFF); }

// The newest instance takes over as the one whose progress is read.
PlayerTools::PlayerTools() { ActiveTools() = this; }

PlayerTools::~PlayerTools() {
  // Clears the pointer only if it still means this object; destroying an older instance must not
  // detach a newer one.
  if (ActiveTools() == this) ActiveTools() = nullptr;
}

bool PlayerTools::StartDownload(const std::string& url, const std::string& target, bool noFile,
                                std::int32_t resultVariable, std::int32_t* waitFlag, bool usePost,
                                const std::string& postData, bool convertFromCodePage) {
  return job_.StartDownload(url, target, noFile, resultVariable, waitFlag, usePost, postData, convertFromCodePage);
}

void PlayerTools::SetDownloadOwner(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                                   std::int32_t line) {
  job_.SetOwner(mapEvent, commonEvent, map, line);
}

void PlayerTools::PollDownload() { job_.PollDownload(); }

void PlayerTools::AbortDownload() { job_.AbortDownload(); }

void PlayerTools::RemoveDownloadFolder() { job_.RemoveDownloadFolder(); }

bool DownloadSystemValue(std::int32_t kind, std::int32_t* value) {
  // For a foreign kind the value is left untouched, and false tells the caller to look elsewhere.
  if (kind < kFirstDownloadValue || kind > kLastDownloadValue) return false;
  PlayerTools* tools = ActiveTools();
  // These kinds still count as answered without a player: 43 to 47 read 0 and the state, 48, reads
  // -1.
  if (tools == nullptr) {
    *value = kind == kLastDownloadValue ? -1 : 0;
    return true;
  }
  *value = tools->Job().Progress()[static_cast<std::size_t>(kind - kFirstDownloadValue)];
  // The kind's distance from 43 is the index above: kind 45 reads entry 2, kind 48 entry 5.
  return true;
}

void AbortDownloadFromSystemValue() { engine::Services().Tools().AbortDownload(); }
