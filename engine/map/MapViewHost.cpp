// The installed map-view host and the view's screen-state values.
#include "engine/map/MapViewHost.h"

namespace engine {

namespace {
MapViewHost baseHost;
MapViewHost* installed = nullptr;
MapViewValues values;
}  // namespace

MapViewHost& ViewHost() { return installed ? *installed : baseHost; }
void SetMapViewHost(MapViewHost* host) { installed = host; }
MapViewValues& ViewValues() { return values; }

}  // namespace engine
