// The temporary files the program writes beside a file before they take its place (replacing
// writes, the writes behind the frame, file copies). Each carries a name of the program's own
// making: "<name>.~zd<owner>-<check>.tmp", where <owner> is the writing process's number in
// hexadecimal and <check> eight hexadecimal digits computed from the rest of the name, so a
// file of anyone else's that merely looks like one is never taken for one. A name too long
// for the folder keeps the start of the file's name and a mark of the whole.
//
// While one is written it is registered (FileQueues.h): the end of the process removes those
// still in progress (a final exit step, after the writes handed over have landed). A process
// that was killed leaves its own behind; the next start removes them (ZdRemoveLeftoverTemporaries).
#pragma once

#include <sys/types.h>

#include <string>

// The temporary's name for a file's last name, for this process.
std::string ZdTemporaryNameFor(const std::string& leaf);
// Whether a last name is one of the program's temporaries; `owner` takes the number of the
// process that made it.
bool ZdIsTemporaryName(const std::string& name, pid_t* owner = nullptr);
// Removes the temporaries this process has in progress (their writes are lost; the files they
// were to replace stay as they were). From any thread; never waits long for another.
void ZdRemoveTemporariesInProgress();
// Removes, in the folder (not below it), the temporaries that processes which no longer run
// left there; a regular file only, never one of a running copy of the program and never a
// file whose name is not the program's own. The number removed.
int ZdRemoveLeftoverTemporaries(const std::string& folder);
