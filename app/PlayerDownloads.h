// The download command's job in the player: the tool services' download operations over one
// DownloadJob, whose host reaches the error reporter, the UI texts, the interpreter's value
// expansion, the string variables, Game.ini's proxy and the clocks. The progress values are
// the system values 43 to 48.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/ErrorReporter.h"
#include "engine/core/ToolServices.h"
#include "engine/core/debugwin/DebugWindow.h"
#include "engine/core/download/DownloadJob.h"

class PlayerDownloadHost : public engine::DownloadHost {
 public:
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override;
  std::string LookupUiText(const std::string& japanese) override;
  std::string ProcessingPointText() override;
  std::string ExpandBodyText(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                             const std::string& text) override;
  std::string CodePageToUtf8(const std::string& text) override;
  void SetStringVariable(std::int32_t id, const std::string& text) override;
  void EnterOwnerPoint(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t line) override;
  void LeaveOwnerPoint() override;
  std::int32_t PlaySeconds() override;
  bool TestPlay() override;
  std::string GameFolder() override;
  std::string DataFolder() override;
  bool RefuseWriteTarget(const std::string& path) override;
  std::string Proxy() override;
  std::string ProxyPort() override;
  void WaitMilliseconds(int ms) override;
  std::int32_t NowMilliseconds() override;

 private:
  std::optional<engine::ReportPointScope> ownerPoint_;
};

// The player's tools: the test-play debug window, and the download operations over the job.
class PlayerTools : public engine::DebugWindowTools {
 public:
  PlayerTools();
  ~PlayerTools() override;

  bool StartDownload(const std::string& url, const std::string& target, bool noFile,
                     std::int32_t resultVariable, std::int32_t* waitFlag, bool usePost,
                     const std::string& postData, bool convertFromCodePage) override;
  void SetDownloadOwner(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                        std::int32_t line) override;
  void DropDownloadWaitFlag(std::int32_t* flag) override { job_.DropWaitFlag(flag); }
  void MoveDownloadWaitFlag(std::int32_t* from, std::int32_t* to) override { job_.MoveWaitFlag(from, to); }
  void PollDownload() override;
  void AbortDownload() override;
  void RemoveDownloadFolder() override;

  engine::DownloadJob& Job() { return job_; }

 private:
  PlayerDownloadHost host_;
  engine::DownloadJob job_{host_};
};

// System values 43 to 48 of the player's job (received, total, speed, elapsed, remaining,
// state); false for other kinds. Without a player, a job that never ran.
bool DownloadSystemValue(std::int32_t kind, std::int32_t* value);
// Kind 48 written with -1 aborts the running download.
void AbortDownloadFromSystemValue();
