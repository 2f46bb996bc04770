// Whether nobody can answer the player's message boxes: a run that says so
// (ZD_HEADLESS=1), or one on a video driver that shows nothing (dummy, offscreen).
// Such runs print every box to the standard error stream and take its default answer,
// instead of waiting for a click that never comes.
#pragma once

// The environment's two values (null when unset).
bool MessagesAnsweredHeadless(const char* headlessMessages, const char* videoDriver);
// Reads the environment and sets the message boxes up accordingly.
void SetUpHeadlessMessages();
