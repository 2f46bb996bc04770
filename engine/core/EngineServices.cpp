#include "engine/core/EngineServices.h"

namespace engine {
namespace {

EngineServices*& Installed() {
  static EngineServices* installed = nullptr;
  return installed;
}

}  // namespace

EngineServices& Services() {
  static EngineServices base;
  return Installed() != nullptr ? *Installed() : base;
}

void SetEngineServices(EngineServices* services) { Installed() = services; }

}  // namespace engine
