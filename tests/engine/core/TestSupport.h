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
#include "tests/support/EngineStateScope.h"

namespace engine::testing {

struct ProgramExited {
  int code;
};

// Records every call by name, across all subsystems; the clock only moves when the test (or
// a wait) moves it. Tests that answer for more subsystems derive from the recording parts
// below (or from a subsystem's base) and install theirs with the holder's setters.
class RecordingServices : public EngineServices {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> messageBoxes;  // caption + "|" + text
  std::int64_t nowUs = 1000000;
  // Cost of one message pump on the simulated clock (the spin of the precise pacing).
  std::int64_t pumpCostUs = 100;
  int pumpsUntilQuit = -1;  // the pump answers non-zero once this reaches 0

  // The simulated clock: waits move it and are recorded with their length.
  class Clock : public ClockServices {
   public:
    explicit Clock(RecordingServices& owner) : owner_(owner) {}
    std::int32_t GetTimeMilliseconds() override {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(owner_.nowUs / 1000));
    }
    std::int64_t GetTimeMicroseconds() override { return owner_.nowUs; }
    void WaitMilliseconds(int ms) override {
      owner_.calls.push_back("WaitMilliseconds(" + std::to_string(ms) + ")");
      if (ms > 0) owner_.nowUs += static_cast<std::int64_t>(ms) * 1000;
    }
    void SleepMilliseconds(int ms) override {
      owner_.calls.push_back("SleepMilliseconds(" + std::to_string(ms) + ")");
    }

   protected:
    RecordingServices& owner_;
  };

  // The message pump costs simulated time and quits after pumpsUntilQuit pumps.
  class Library : public LibraryServices {
   public:
    explicit Library(RecordingServices& owner) : owner_(owner) {}
    int LibraryProcessMessages() override {
      owner_.calls.emplace_back("LibraryProcessMessages");
      owner_.nowUs += owner_.pumpCostUs;
      if (owner_.pumpsUntilQuit < 0) return 0;
      if (owner_.pumpsUntilQuit == 0) return -1;
      --owner_.pumpsUntilQuit;
      return 0;
    }

   protected:
    RecordingServices& owner_;
  };

  // Message boxes are kept and answered with OK.
  class Window : public WindowServices {
   public:
    explicit Window(RecordingServices& owner) : owner_(owner) {}
    int ShowMessageBox(const std::string& text, const std::string& caption, int, bool) override {
      owner_.messageBoxes.push_back(caption + "|" + text);
      owner_.calls.emplace_back("ShowMessageBox");
      return kMessageBoxIdOk;
    }

   protected:
    RecordingServices& owner_;
  };

  RecordingServices() {
    SetClock(&clock_);
    SetLibrary(&library_);
    SetWindow(&window_);
  }

  void Note(const char* name) override { calls.emplace_back(name); }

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

 private:
  Clock clock_{*this};
  Library library_{*this};
  Window window_{*this};
};

// Installs the fake, a throwing exit handler and fresh globals; removes them again.
class ServicesScope {
 public:
  explicit ServicesScope(EngineServices& services) {
    SetEngineServices(&services);
    SetExitHandler([](int code) { throw ProgramExited{code}; });
  }
  ~ServicesScope() {
    SetEngineServices(nullptr);
    SetExitHandler(nullptr);
  }

 private:
  // Made first and ended last: the globals are fresh on both sides of the services.
  CoreStateScope state_;
};

// Starts and ends the engine as WinMain does (with a throwing exit handler installed): the
// exit code, or -99 when the engine neither ended nor exited.
int RunStartUpAndShutdown(std::string commandLine);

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
