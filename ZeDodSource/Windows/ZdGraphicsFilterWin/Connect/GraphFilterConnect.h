// Joins the graph filters' device switches to the front end's filter device record, so that a
// filter on Direct3D 11 or Direct3D 9 runs on the device instead of in software.
#pragma once

namespace ZeDod {
void ConnectGraphFilterBackEnds();
}
