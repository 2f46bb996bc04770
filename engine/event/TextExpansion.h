// Expansion of an author's text: value references become values, display notations become
// internal control codes, escapes become literal-backslash codes.
#pragma once

#include <cstdint>
#include <string>

struct EventContext;

std::string ExpandTextValues(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                             bool valuesOnly, bool wrap, const std::string* head,
                             const std::string* tail, bool atLine, std::string text);

// The plain form the command handlers use: the context's map event, common event and map,
// no options. The text is taken by value so that a temporary is moved in, not copied.
std::string ExpandForContext(const EventContext& context, std::string text);
// Whether ExpandForContext could change the text: false for a text with no notation in it,
// which every expansion gives back as it is.
bool TextMayExpand(const std::string& text);

// Expansion reads and writes the running game's state, so it belongs to the thread that runs
// the game. The first call (or this one) binds it; a call from any other thread gets its text
// back unexpanded.
void BindTextExpansionToThisThread();

// The leading integer of text from pos: blanks, one sign, digits (none give 0), saturated.
std::int32_t ReadLeadingInteger(const std::string& text, std::size_t pos);
