// Joins the network layer to the library's per-frame pass, its end and the window's socket
// message.
#pragma once

#include "ZeDodSource/Windows/ZdLibrary/Parts/NetworkParts.h"

namespace ZeDod {
void ConnectNetworkParts(NetworkParts& parts);
}
