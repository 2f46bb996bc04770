// The common base of the engine's per-subsystem service interfaces. Every default operation
// of an interface reports its own name to the recorder of the services holder it is installed
// in (EngineServices), so that a recording holder sees the exact call order across all
// subsystems, whichever of them a test or the player replaces.
#pragma once

namespace engine {

// Where the names of the default operations go: the services holder.
class ServiceRecorder {
 public:
  virtual void Note(const char* name) = 0;

 protected:
  ~ServiceRecorder() = default;
};

class SubsystemServices {
 public:
  SubsystemServices() = default;
  SubsystemServices(const SubsystemServices&) = delete;
  SubsystemServices& operator=(const SubsystemServices&) = delete;
  virtual ~SubsystemServices() = default;

  // The holder calls this when it installs the implementation.
  void ReportTo(ServiceRecorder* recorder) { recorder_ = recorder; }

 protected:
  // Every default operation calls this with its own name.
  void Note(const char* name) {
    if (recorder_ != nullptr) recorder_->Note(name);
  }

 private:
  ServiceRecorder* recorder_ = nullptr;
};

}  // namespace engine
