// What the graphics module's files share among themselves.
#pragma once

namespace ZeDod {

// 1 when the library has started (no host: 1, as tests run the module alone).
int LibraryInitialised();
// The back end's copies of the screen parameters and the software screens' addresses.
void PushScreenToBackend();
// Waits while the window is inactive and may not run in the background.
void WaitWhileInactiveIfNeeded();
// Puts the software draw target back on the screen image when its draw-target graph is gone.
void EnsureSoftwareDrawTarget();
// The ShadowMap type's record callbacks.
struct HandleHeader;
int ShadowMapRecordInit(HandleHeader* header);
int ShadowMapRecordRelease(HandleHeader* header);

}  // namespace ZeDod
