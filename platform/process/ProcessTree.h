// The processes this process started, and the ones they started, as the system lists them: a
// wait that gives up on what it started must not leave any of them behind.
#pragma once

#include <sys/types.h>

#include <vector>

// Every living descendant of this process, children before their own children.
std::vector<pid_t> ZdDescendantProcesses();

// Ends (SIGKILL) every descendant of this process that is not in `keep`; how many were
// signalled.
int ZdKillDescendantsExcept(const std::vector<pid_t>& keep);
