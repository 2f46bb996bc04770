// Joins the devices' mask screens to the mask module, and the on-screen log to the device check
// and the drawing it needs.
#pragma once

namespace ZeDod {

// Fills the mask module's device slots with the switches, the Direct3D 9 draw targets' mask
// surface, the on-screen log's device check and draw parts, and the graphics module's log
// slots. After the back ends' own connect steps.
void ConnectMaskScreenBackEnds();

}  // namespace ZeDod
