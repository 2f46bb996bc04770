/*
 * Plugs the network layer into the library's parts table; the per-frame slot passes 1, so finished
 * connections are closed there.
 */
#include "ZeDodSource/ZdNetwork/NetworkConnect.h"

#include "ZeDodSource/ZdNetwork/ZdNetwork.h"

namespace ZeDod {

void ConnectNetworkParts(NetworkParts& parts) {
  parts.NetworkProcess = [] { return ProcessNetworkMessages(1); };
  parts.NetworkEnd = TerminateNetwork;
  parts.OnSocketMessage = OnSocketMessage;
}

}  // namespace ZeDod
