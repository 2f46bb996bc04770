// The device objects of every live graph around a device re-creation.
#pragma once

namespace ZeDod {

// Releases the textures and views of every live graph (each shared image once) and forgets the
// device state's bindings of them. 0.
int Graphics_D3D11_GraphTextures_ReleaseAll();
// Makes the textures and views of every live graph again on the current device, empty: their
// contents come back through the graph restore. 0, or -1 when a graph's texture failed (the
// others are made all the same).
int Graphics_D3D11_GraphTextures_RestoreAll();

}  // namespace ZeDod
