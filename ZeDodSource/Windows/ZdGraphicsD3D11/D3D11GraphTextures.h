// The device objects of every live graph around a device re-creation.
#pragma once

namespace ZeDod {

// Releases the textures and views of every live graph (each shared image once), and the device
// parts of buffer, shader and shadow-map handles, and forgets the device state's bindings. 0.
int Graphics_D3D11_GraphTextures_ReleaseAll();
// Makes the textures and views of every live graph again on the current device, empty: their
// contents come back through the graph restore; buffers are refilled from their system copies
// and shaders made from their code. 0, or -1 when one failed (the others are made all the same).
int Graphics_D3D11_GraphTextures_RestoreAll();

}  // namespace ZeDod
