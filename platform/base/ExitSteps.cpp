#include "platform/base/ExitSteps.h"

#include <mutex>
#include <vector>

namespace {

struct ExitStepList {
  std::mutex mutex;
  std::vector<void (*)()> steps;
};

ExitStepList& Steps() {
  static ExitStepList* list = new ExitStepList;  // outlives every static destructor
  return *list;
}

}  // namespace

void ZdAddExitStep(void (*step)()) {
  ExitStepList& list = Steps();
  std::lock_guard lock(list.mutex);
  list.steps.push_back(step);
}

void ZdRunExitSteps() {
  std::vector<void (*)()> steps;
  {
    ExitStepList& list = Steps();
    std::lock_guard lock(list.mutex);
    steps = list.steps;
  }
  for (void (*step)() : steps) step();
}
