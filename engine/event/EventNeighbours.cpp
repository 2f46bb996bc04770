/*
 * Holds the process-wide links between the interpreter and its surroundings. Map access, picture
 * lookup and clipboard sink are plain pointers that their setters replace, with a fallback while
 * null; system state, screen settings and text input are single static objects shared by
 * reference.
 */
#include "engine/event/EventNeighbours.h"

namespace {
EventMapAccess& EmptyMap() {
  // Static because the base object keeps the page-refresh flag between calls.
  static EventMapAccess map;
  return map;
}
EventMapAccess* g_map = nullptr;
std::string (*g_pictureLookup)(std::int32_t) = nullptr;
void (*g_clipboardSink)(const std::string&) = nullptr;
}  // namespace

void SetEventMapAccess(EventMapAccess* access) { g_map = access; }
EventMapAccess& GetEventMapAccess() { return g_map ? *g_map : EmptyMap(); }

EventSystemState& GetEventSystemState() {
  static EventSystemState state;
  return state;
}

EventScreenSettings& GetEventScreenSettings() {
  static EventScreenSettings settings;
  return settings;
}

std::string PictureFileName(std::int32_t pictureId) {
  return g_pictureLookup ? g_pictureLookup(pictureId) : std::string("<<NotFound>>");
}
void SetPictureFileNameLookup(std::string (*lookup)(std::int32_t)) { g_pictureLookup = lookup; }

void SetMessageClipboardSink(void (*sink)(const std::string&)) { g_clipboardSink = sink; }
void PutMessageOnClipboard(const std::string& text) {
  // With no sink installed the text is dropped.
  if (g_clipboardSink) g_clipboardSink(text);
}

EventTextInputAccess& GetEventTextInput() {
  static EventTextInputAccess access;
  return access;
}
