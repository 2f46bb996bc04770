// The whole-screen commands: tone or flash (151), the transition's set-up (160), the capture
// of the screen for a transition (161) and its start (162). They write the running screen
// state (saved) and system state (not saved).
#pragma once

struct EventContext;

// Installs the four handlers into the interpreter's dispatcher.
void RegisterScreenCommands();

bool RunScreenToneCommand(EventContext& context);       // 151
bool RunTransitionSetupCommand(EventContext& context);  // 160
bool RunScreenCaptureCommand(EventContext& context);    // 161: false to run again next frame
bool RunTransitionCommand(EventContext& context);       // 162: false to run again next frame
