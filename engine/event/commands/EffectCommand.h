// The effect command (290): picture effects over ID ranges, and the pictures' mask flags.
#pragma once

struct EventContext;

bool RunEffectCommand(EventContext& context);
