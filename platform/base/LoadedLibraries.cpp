/*
 * In address-sanitizer builds, finds the loaded libraries that have a thread-local segment and
 * pins them; in other builds the function is empty.
 */
#include "platform/base/LoadedLibraries.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

void ZdKeepThreadLocalLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  // Names are gathered first, so that dlopen is not called from inside the loader's own walk.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // The main program is reported with an empty name.
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_TLS) {
            static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            break;
          }
        }
        return 0;
      },
      &names);
  // A library already loaded is only marked: never unloaded, and its count is not raised.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
