// Shared-library loads that the program's own threads run beside the main thread: the GL
// driver's early load and the libraries linked on first use. A process must not begin its exit
// while another of its threads is inside the dynamic loader: the exit's leak check (sanitizer
// builds) holds the allocator's lock and waits for the loader's, which the loading thread holds
// while a library's constructor waits for the allocator, and the process spins for ever
// (seen when a game folder vanished during the start, whose failure ended the program at once).
// The exit waits here for the loads under way.
#pragma once

// Brackets one load (on the thread that runs it, or on the one that starts a thread for it).
void ZdLibraryLoadBegins();
void ZdLibraryLoadEnds();
// Waits until every load begun so far has ended.
void ZdWaitForLibraryLoads();
// Whether a thread waits in ZdWaitForLibraryLoads now (tests watch the exit's wait with it).
bool ZdLibraryLoadsAwaited();
