// Replaces the services of the data layer with recorders for the event-data tests: message
// boxes, error reports and program ends are collected instead of shown or carried out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/data/DataServices.h"

struct RecordedReport {
  std::string message;
  std::string detail;
};

class NoticeRecorder {
 public:
  NoticeRecorder() {
    ResetDataServices();
    DataServices& s = GetDataServices();
    s.messageBox = [this](const std::string& caption, const std::string& text) {
      notices.emplace_back(caption, text);
    };
    s.reportError = [this](bool, const std::string& message, const std::string& detail,
                           const std::string&) { reports.push_back({message, detail}); };
    s.endProgram = [this](int code) { endCodes.push_back(code); };
    s.renameFile = [](const std::string&, const std::string&) { return true; };
    s.isTestPlay = [this] { return testPlay; };
  }
  ~NoticeRecorder() { ResetDataServices(); }
  NoticeRecorder(const NoticeRecorder&) = delete;
  NoticeRecorder& operator=(const NoticeRecorder&) = delete;

  std::vector<std::pair<std::string, std::string>> notices;  // caption, text
  std::vector<RecordedReport> reports;
  std::vector<int> endCodes;
  bool testPlay = false;
};
