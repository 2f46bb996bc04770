// A recording stand-in for the two device back ends: every entry records "D3D9_<name>" or
// "D3D11_<name>" with its arguments and answers a configurable result (7 unless set).
#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace zd_test {

struct BackendCall {
  std::string name;
  std::vector<double> args;
};

inline std::vector<BackendCall>& BackendCalls() {
  static std::vector<BackendCall> calls;
  return calls;
}
inline std::map<std::string, int>& BackendResults() {
  static std::map<std::string, int> results;
  return results;
}

struct BackendRecorder {
  const char* name;
  template <typename T>
  static double Number(T value) {
    if constexpr (std::is_pointer_v<T>) {
      return value != nullptr ? 1 : 0;
    } else {
      return static_cast<double>(value);
    }
  }
  template <typename... A>
  int operator()(A... args) const {
    BackendCalls().push_back({name, {Number(args)...}});
    auto it = BackendResults().find(name);
    return it != BackendResults().end() ? it->second : 7;
  }
};

// Installs the recording back ends (and clears the record).
inline void InstallRecordingBackends() {
  BackendCalls().clear();
  BackendResults().clear();
  ZeDod::GraphicsDeviceBackend nine{}, eleven{};
#define ZD_FAKE_ENTRY(name, params, args)                                                     \
  nine.name = [] params -> int { return BackendRecorder{"D3D9_" #name} args; };               \
  eleven.name = [] params -> int { return BackendRecorder{"D3D11_" #name} args; };
  ZD_GRAPHICS_DEVICE_ENTRIES(ZD_FAKE_ENTRY)
#undef ZD_FAKE_ENTRY
  ZeDod::Direct3D9Backend() = nine;
  ZeDod::Direct3D11Backend() = eleven;
}

inline std::vector<std::string> BackendCallNames() {
  std::vector<std::string> names;
  for (const auto& c : BackendCalls()) names.push_back(c.name);
  return names;
}

}  // namespace zd_test
