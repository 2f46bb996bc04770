// Draws the text being typed into the string command's text input, for the event that has it
// open (the innermost called event of the given context).
#pragma once

struct EventContext;

namespace engine {

void DrawEventTextInput(const EventContext& context);

}  // namespace engine
