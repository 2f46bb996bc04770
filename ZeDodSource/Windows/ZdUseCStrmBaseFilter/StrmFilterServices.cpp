/*
 * Keeps one shared set of function pointers for the filters, built on first use with the graphics
 * back end's shader model query; a reset puts that default back.
 */
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"

namespace ZeDod {

namespace {

StrmFilterServices& Services() {
  static StrmFilterServices services{&Graphics_Backend_GetShaderModelVersion};
  return services;
}

}  // namespace

StrmFilterServices& GetStrmFilterServices() { return Services(); }

void ResetStrmFilterServices() { Services() = StrmFilterServices{&Graphics_Backend_GetShaderModelVersion}; }

void DeleteDirectShowObject(D_CBaseObject* object) { delete object; }

}  // namespace ZeDod
