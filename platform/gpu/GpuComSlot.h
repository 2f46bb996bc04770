// Inside platform/gpu: a slot of a device or context that holds a counted object (a bound
// buffer, shader, view, target or state). Both facades keep their bindings so.
#pragma once

namespace zd_gpu {

// Puts `object` into the slot: the slot takes a reference to the new object and gives back the
// one it held (null empties the slot). Setting the object already held changes nothing.
template <typename T>
void Hold(T*& slot, T* object) {
  if (object == slot) return;
  if (object != nullptr) object->AddRef();
  if (slot != nullptr) slot->Release();
  slot = object;
}

}  // namespace zd_gpu
