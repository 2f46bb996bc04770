/*
 * Routes picture-name and clipboard requests to the installed object, not owned here, or to a
 * static base.
 */
#include "engine/event/EventOutsideServices.h"

namespace {
EventOutsideServices* g_installed = nullptr;
}  // namespace

void SetEventOutsideServices(EventOutsideServices* services) { g_installed = services; }

EventOutsideServices& GetEventOutsideServices() {
  static EventOutsideServices base;
  return g_installed ? *g_installed : base;
}
