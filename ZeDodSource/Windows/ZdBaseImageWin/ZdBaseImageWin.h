// The loading pipeline's platform loader: formats no built-in loader reads (GIF, WebP) are
// decoded through the imaging component. LoadImageWithWic is declared with the pipeline
// (ZdBaseImage.h); the factory lives from the base-image start to its end.
#pragma once

namespace ZeDod {

// Creates the imaging factory (it may fail: the loader then refuses everything) and puts the
// platform loader after the built-in ones either way; 0.
int StartImagingFactory();
// Releases the factory; 0.
int ReleaseImagingFactory();

}  // namespace ZeDod
