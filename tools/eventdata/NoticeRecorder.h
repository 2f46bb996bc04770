// Replaces the notice services of the event-data readers with recorders, for tests: message
// boxes and error reports are collected instead of shown, and variables come from a map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/data/events/EventDataServices.h"

struct RecordedNotice {
  std::string text;
  std::string caption;
  NoticeButtons buttons;
  bool systemModal;
};

struct RecordedReport {
  std::string message;
  std::string detail;
};

class NoticeRecorder {
 public:
  NoticeRecorder() {
    ResetEventDataServices();
    auto& s = GetEventDataServices();
    s.messageBox = [this](const std::string& text, const std::string& caption,
                          NoticeButtons buttons, bool systemModal) {
      notices.push_back({text, caption, buttons, systemModal});
    };
    s.reportError = [this](bool, const std::string& message, const std::string& detail,
                           const std::string&) { reports.push_back({message, detail}); };
    s.getVariable = [this](std::int32_t id) {
      if (id < 1000000) return id;
      auto it = variables.find(id);
      return it == variables.end() ? 0 : it->second;
    };
    s.isTestPlay = [this] { return testPlay; };
  }
  ~NoticeRecorder() { ResetEventDataServices(); }
  NoticeRecorder(const NoticeRecorder&) = delete;
  NoticeRecorder& operator=(const NoticeRecorder&) = delete;

  std::vector<RecordedNotice> notices;
  std::vector<RecordedReport> reports;
  std::map<std::int32_t, std::int32_t> variables;
  bool testPlay = false;
};
