// Shared helpers of the skeleton's tests: a recording services fake with a simulated clock,
// a scratch game folder, and an exit handler that throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ProgramExit.h"

namespace engine::testing {

struct ProgramExited {
  int code;
};

// Records every call by name; the clock only moves when the test (or a wait) moves it.
class RecordingServices : public EngineServices {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> messageBoxes;  // caption + "|" + text
  std::int64_t nowUs = 1000000;
  // Cost of one message pump on the simulated clock (the spin of the precise pacing).
  std::int64_t pumpCostUs = 100;
  int pumpsUntilQuit = -1;  // the pump answers non-zero once this reaches 0

  void Note(const char* name) override { calls.emplace_back(name); }
  std::int32_t GetTimeMilliseconds() override {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs / 1000));
  }
  std::int64_t GetTimeMicroseconds() override { return nowUs; }
  void WaitMilliseconds(int ms) override {
    calls.push_back("WaitMilliseconds(" + std::to_string(ms) + ")");
    if (ms > 0) nowUs += static_cast<std::int64_t>(ms) * 1000;
  }
  void SleepMilliseconds(int ms) override {
    calls.push_back("SleepMilliseconds(" + std::to_string(ms) + ")");
  }
  int LibraryProcessMessages() override {
    calls.emplace_back("LibraryProcessMessages");
    nowUs += pumpCostUs;
    if (pumpsUntilQuit < 0) return 0;
    if (pumpsUntilQuit == 0) return -1;
    --pumpsUntilQuit;
    return 0;
  }
  int ShowMessageBox(const std::string& text, const std::string& caption, int, bool) override {
    messageBoxes.push_back(caption + "|" + text);
    calls.emplace_back("ShowMessageBox");
    return kMessageBoxIdOk;
  }

  // The calls whose names are in the list, in order.
  std::vector<std::string> Only(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      for (const auto& n : names) {
        if (c == n) out.push_back(c);
      }
    }
    return out;
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
};

// Installs the fake, a throwing exit handler and fresh globals; removes them again.
class ServicesScope {
 public:
  explicit ServicesScope(EngineServices& services) {
    ResetEngineGlobals();
    SetEngineServices(&services);
    SetExitHandler([](int code) { throw ProgramExited{code}; });
  }
  ~ServicesScope() {
    SetEngineServices(nullptr);
    SetExitHandler(nullptr);
    ResetEngineGlobals();
  }
};

// A fresh empty folder that is the module folder (the game folder) while the object lives.
class ScratchGameFolder {
 public:
  ScratchGameFolder();
  ~ScratchGameFolder();
  const std::filesystem::path& Path() const { return path_; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previousCwd_;
};

}  // namespace engine::testing
