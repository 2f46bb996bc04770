// The device objects of a texture piece. The front end keeps, per piece, a small record whose
// first bytes hold the pointer the device back end stored there when it made the texture;
// each back end reads it back as its own objects record.
#pragma once

#include <cstring>

namespace ZeDod {

// The piece's objects record, or null for no piece or a piece the back end has not made.
// The record is raw bytes (no alignment promised), so the pointer is copied out of it.
template <typename Objects, typename Piece>
Objects* TextureObjectsOf(const Piece* piece) {
  if (piece == nullptr || piece->TextureRecord == nullptr) return nullptr;
  Objects* objects = nullptr;
  std::memcpy(&objects, piece->TextureRecord, sizeof objects);
  return objects;
}

}  // namespace ZeDod
