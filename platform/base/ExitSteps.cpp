/*
 * Keeps two mutex-guarded lists of callbacks, ordinary and final, and calls them in one pass, the
 * final ones last.
 */
#include "platform/base/ExitSteps.h"

#include <mutex>
#include <vector>

namespace {

struct ExitStepList {
  std::mutex mutex;
  std::vector<void (*)()> steps;
  std::vector<void (*)()> finalSteps;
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

void ZdAddFinalExitStep(void (*step)()) {
  ExitStepList& list = Steps();
  std::lock_guard lock(list.mutex);
  list.finalSteps.push_back(step);
}

void ZdRunExitSteps() {
  // The steps run from a copy after the lock is released, so a step may add another without
  // deadlock; that one waits for a later run.
  std::vector<void (*)()> steps;
  {
    ExitStepList& list = Steps();
    std::lock_guard lock(list.mutex);
    steps = list.steps;
    steps.insert(steps.end(), list.finalSteps.begin(), list.finalSteps.end());
  }
  for (void (*step)() : steps) step();
}
