#include "engine/core/fkeys/FunctionKeyServices.h"

namespace engine {
namespace {

FunctionKeyServices*& Installed() {
  static FunctionKeyServices* installed = nullptr;
  return installed;
}

}  // namespace

FunctionKeyServices& KeyServices() {
  static FunctionKeyServices base;
  return Installed() != nullptr ? *Installed() : base;
}

void SetFunctionKeyServices(FunctionKeyServices* services) { Installed() = services; }

}  // namespace engine
