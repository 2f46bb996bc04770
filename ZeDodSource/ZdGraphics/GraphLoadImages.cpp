// The images of a graph load request: decoded from a file or a memory image, converted from
// bitmaps, or the caller's base images; mirrored when the request asks for it.
#include <cstring>

#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace ZeDod {

// Gathers the main image and optional alpha image of a load request behind two pointers in the
// result. The first source present wins, in the order path or memory image, bitmap, the caller's
// base images. Decoded and AlphaDecoded mark images the result owns, and Mirrored marks pixels
// reversed in place; ReleaseRequestImages reads these flags to dispose of owned images and turn
// borrowed ones back. It therefore has to run after the images have been used, with the same
// result record.
int LoadRequestImages(const GraphLoadRequest* request, GraphLoadImages* result) {
  std::memset(result, 0, sizeof *result);
  ImageLoadSettings settings = request->Settings.Image;
  const int noKeying = request->Settings.NoTransparentColour;
  if (request->Path != nullptr || request->MemoryImage != nullptr) {
    const bool file = request->Path != nullptr;
    const bool wantAlpha = file ? request->Settings.Setup.NoAlphaCompanion == 0 : request->AlphaMemoryImage != nullptr;
    // The alpha kind is 2 for no alpha, 0 for a file and 1 for an alpha memory image.
    const int alphaKind = !wantAlpha ? 2 : file ? 0 : 1;
    const int loaded = LoadBaseImageWithAlpha(
        &settings, request->Path, request->MemoryImage,
        request->MemoryImageSize > 0 ? static_cast<std::size_t>(request->MemoryImageSize) : 0, file ? 0 : 1,
        request->AlphaMemoryImage,
        request->AlphaMemoryImageSize > 0 ? static_cast<std::size_t>(request->AlphaMemoryImageSize) : 0, alphaKind,
        &result->DecodedImage, wantAlpha ? &result->DecodedAlpha : nullptr, 0, noKeying);
    result->LoaderResult = loaded;
    if (loaded < 0) return loaded;
    result->Decoded = 1;
    result->Image = &result->DecodedImage;
    // A positive loader result is still a success but brings no alpha image, so AlphaImage stays
    // null.
    if (wantAlpha && loaded == 0) {
      result->AlphaDecoded = 1;
      result->AlphaImage = &result->DecodedAlpha;
    }
  } else if (request->BitmapInfo != nullptr && request->BitmapBits != nullptr) {
    const int converted = ConvertBitmapToBaseImage(static_cast<const BITMAPINFO*>(request->BitmapInfo),
                                                   request->BitmapBits, &result->DecodedImage);
    result->LoaderResult = converted;
    if (converted < 0) return converted;
    result->Decoded = 1;
    result->Image = &result->DecodedImage;
    if (request->AlphaBitmapInfo != nullptr && request->AlphaBitmapBits != nullptr) {
      const int alpha = ConvertBitmapToBaseImage(static_cast<const BITMAPINFO*>(request->AlphaBitmapInfo),
                                                 request->AlphaBitmapBits, &result->DecodedAlpha);
      if (alpha < 0) {
        // The main image is already converted here; it is disposed of and its flag cleared so that
        // a failed load leaves nothing owned.
        DisposeBaseImage(&result->DecodedImage);
        result->Decoded = 0;
        result->Image = nullptr;
        result->LoaderResult = alpha;
        return alpha;
      }
      result->AlphaDecoded = 1;
      result->AlphaImage = &result->DecodedAlpha;
    }
  } else if (request->Image != nullptr) {
    // Borrowed images: Decoded stays 0, so the release does not dispose of them.
    result->Image = request->Image;
    result->AlphaImage = request->AlphaImage;
  } else {
    result->LoaderResult = -1;
    return -1;
  }
  if (request->Mirror) {
    // For borrowed images this changes the caller's own pixels until the release.
    ReverseBaseImageHorizontally(result->Image);
    if (result->AlphaImage != nullptr) ReverseBaseImageHorizontally(result->AlphaImage);
    result->Mirrored = 1;
  }
  return result->LoaderResult < 0 ? result->LoaderResult : 0;
}

void ReleaseRequestImages(const GraphLoadRequest*, GraphLoadImages* result) {
  if (result->Decoded) {
    DisposeBaseImage(&result->DecodedImage);
  } else if (result->Mirrored && result->Image != nullptr) {
    // Reversing a second time restores the caller's pixels.
    ReverseBaseImageHorizontally(result->Image);
  }
  if (result->AlphaDecoded) {
    DisposeBaseImage(&result->DecodedAlpha);
  } else if (result->Mirrored && result->AlphaImage != nullptr) {
    ReverseBaseImageHorizontally(result->AlphaImage);
  }
  // With the flags cleared, a second release does nothing.
  result->Decoded = result->AlphaDecoded = result->Mirrored = 0;
  result->Image = result->AlphaImage = nullptr;
}

}  // namespace ZeDod
