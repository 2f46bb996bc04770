/*
 * Runs the life and the drawing of models: it registers their two handle types, checks handles,
 * frees records, passes device work to the active back end's function table and walks the frames
 * to draw. A base is shared by its models through a reference count and a linked list; a released
 * model leaves the list and gives its reference back, so models must go before bases. Change bits
 * mark frames and meshes whose inherited colour, opacity and visibility are stale, and the draw
 * refreshes those before it sorts meshes into lists for the back end.
 */
#include "ZeDodSource/ZdModel/ZdModel.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

// Built on the first call, so it is ready even for code that runs during static initialisation.
ModelSystemState& GetModelSystemState() {
  static ModelSystemState state;
  return state;
}

namespace {

ModelSystemState& S() { return GetModelSystemState(); }

// Takes the pointer by reference and nulls it, so freeing the same field twice does nothing the
// second time. ReleaseModelRecord relies on this.
void FreeOwned(void*& buffer) {
  if (buffer != nullptr) TaggedFree(buffer);
  buffer = nullptr;
}

int ZeroCreate(HandleHeader*) { return 0; }

bool TypeRegistered(int type) { return HandleTypeTable[type].UsedFlag != 0; }

// The record of a live handle of `type`, its pending load waited for (unless `noWait`); null
// when it fails.
template <typename Record>
Record* ValidRecord(HandleValue handle, int type, int noWait = 0) {
  // The type is checked here because the result is cast to Record with no further test: a model
  // handle asked for as a base gives null.
  if (!S().Initialized || !TypeRegistered(type) || HandleValueType(handle) != type) return nullptr;
  HandleHeader* header = LookupHandleRecord(handle);
  if (header == nullptr) return nullptr;
  // The count and the queued index are read under the type lock: a loader thread ends the load under it.
  if (!noWait && IsHandleLoading(handle) > 0) {
    FinishHandleLoads(handle);
    // The handle may have been deleted during the wait, so the earlier pointer is not reused. A
    // load that is still pending afterwards counts as a failure.
    header = LookupHandleRecord(handle);
    if (header == nullptr || IsHandleLoading(handle) > 0) return nullptr;
  }
  return reinterpret_cast<Record*>(header);
}

}  // namespace

ModelBaseRecord* MV1_GetModelBaseRecord(HandleValue handle, int noWait) {
  return ValidRecord<ModelBaseRecord>(handle, HANDLETYPE_MODELBASE, noWait);
}

ModelRecord* MV1_GetModelRecord(HandleValue handle, int noWait) {
  return ValidRecord<ModelRecord>(handle, HANDLETYPE_MODEL, noWait);
}

// ---------------------------------------------------------------- change bits

void ChangeFlags_Raise(const ChangeFlagRef& ref) {
  // Only the object's own bit is tested. If it is up, the masks are taken to be up as well and the
  // loop is saved.
  const ChangeFlagDescriptor* d = ref.Descriptor;
  if ((*ref.Word & d->Bit) != 0) return;
  if (d->Masks == nullptr) {
    *ref.Word |= d->Bit;
    return;
  }
  for (int i = 0; i < d->MaskWords; ++i) ref.Word[i] |= d->Masks[i];
}

// With masks this clears the bits of everything the masks cover, not just the object's own. The
// caller must then refresh all of that, as MV1_RefreshInheritedDrawState does with its walk.
void ChangeFlags_Clear(const ChangeFlagRef& ref) {
  const ChangeFlagDescriptor* d = ref.Descriptor;
  if (d->Masks == nullptr) {
    *ref.Word &= ~d->Bit;
    return;
  }
  for (int i = 0; i < d->MaskWords; ++i) ref.Word[i] &= ~d->Masks[i];
}

void FreeBlockChain(ModelBlock* first) {
  while (first != nullptr) {
    // Read before the block is freed, since the link lies inside it.
    ModelBlock* next = first->Next;
    TaggedFree(first);
    first = next;
  }
}

// ---------------------------------------------------------------- back-end dispatch

MV1BackendTable& GetMV1BackendTable(int api) {
  // Both tables last as long as the process and are returned by reference, so they can be filled
  // in place. Any api other than 1 gets the second table, so a caller must rule out other values
  // first, as ActiveBackend does.
  static MV1BackendTable direct3D9, direct3D11;
  return api == 1 ? direct3D9 : direct3D11;
}

namespace {

// The table of the device in use; the software path has no model back end: a fresh table's
// answers (0, nothing drawn).
const MV1BackendTable& ActiveBackend() {
  static const MV1BackendTable software;
  const int api = GetGraphicsApi();
  return api == 1 || api == 2 ? GetMV1BackendTable(api) : software;
}

}  // namespace

int MV1_Backend_Terminate() { return ActiveBackend().Terminate(); }
int MV1_Backend_ReleaseTriangleListWork(ModelTriangleList* list) {
  return ActiveBackend().ReleaseTriangleListWork(list);
}
int MV1_Backend_BuildBaseVertexBuffers(HandleValue base, int async) {
  return ActiveBackend().BuildBaseVertexBuffers(base, async);
}
int MV1_Backend_BuildModelVertexBuffers(HandleValue model, int async) {
  return ActiveBackend().BuildModelVertexBuffers(model, async);
}
int MV1_Backend_ReleaseBaseVertexBuffers(HandleValue base) { return ActiveBackend().ReleaseBaseVertexBuffers(base); }
int MV1_Backend_ReleaseModelVertexBuffers(HandleValue model) {
  return ActiveBackend().ReleaseModelVertexBuffers(model);
}
void MV1_Backend_BuildVertexBuffersOfModels(ModelBaseRecord* base, int async) {
  // Models still loading are passed over, so a caller cannot count on every model having its
  // buffers afterwards.
  for (ModelRecord* model = base->FirstModel; model != nullptr; model = model->Next)
    if (IsHandleLoading(model->Header.Handle) == 0) MV1_Backend_BuildModelVertexBuffers(model->Header.Handle, async);
}
void MV1_Backend_ReleaseVertexBuffersOfModels(ModelBaseRecord* base) {
  for (ModelRecord* model = base->FirstModel; model != nullptr; model = model->Next)
    if (IsHandleLoading(model->Header.Handle) == 0) MV1_Backend_ReleaseModelVertexBuffers(model->Header.Handle);
}
int MV1_Backend_UpdateShapeVertices(HandleValue model) { return ActiveBackend().UpdateShapeVertices(model); }
int MV1_Backend_BeginDraw(ModelRecord* model) { return ActiveBackend().BeginDraw(model); }
int MV1_Backend_EndDraw() { return ActiveBackend().EndDraw(); }
void MV1_Backend_DrawMesh(ModelMesh* mesh) { ActiveBackend().DrawMesh(mesh); }

// ---------------------------------------------------------------- start and end

int InitializeModelSystem() {
  ModelSystemState& s = S();
  if (s.Initialized) return 0;
  const GraphicsBackendState& backend = GetGraphicsBackendState();
  // Without hardware rendering this still reports success, but Initialized stays 0 and ValidRecord
  // then turns down every handle.
  if (!backend.HardwareRenderingFlag || backend.SoftwareOnlyFlag) return 0;
  RegisterHandleType(HANDLETYPE_MODELBASE, sizeof(ModelBaseRecord), ModelBaseMaxCount, ZeroCreate,
                     ReleaseModelBaseRecord, nullptr, "ModelBase");
  RegisterHandleType(HANDLETYPE_MODEL, sizeof(ModelRecord), ModelMaxCount, ZeroCreate, ReleaseModelRecord, nullptr,
                     "Model");
  // -1 means not made yet; the default textures are created on first need by code that tests for a
  // negative handle.
  s.WhiteTexture = s.BlackTexture = -1;
  s.StepRampTexture = s.SmoothRampTexture = -1;
  s.Initialized = 1;
  return 0;
}

// The order matters. Records are deleted while their types are still registered, because the
// delete functions return at once for an unregistered type, and while the back end is still up,
// because releasing a record calls into it.
int TerminateModelSystem() {
  ModelSystemState& s = S();
  if (!s.Initialized) return 0;
  // Models go first: each one unlinks itself from its base and gives back a reference, so the base
  // must still exist.
  DeleteAllModels();
  DeleteAllModelBases();
  if (s.MeshLists != nullptr) TaggedFree(s.MeshLists);
  s.MeshLists = nullptr;
  s.MeshListCapacity = 0;
  MV1_Backend_Terminate();
  UnregisterHandleType(HANDLETYPE_MODEL);
  UnregisterHandleType(HANDLETYPE_MODELBASE);
  FreeOwned(s.OwnedBlock);
  s.DeferredDraw = nullptr;
  s.Initialized = 0;
  return 0;
}

int DeleteAllModelBases() {
  if (!TypeRegistered(HANDLETYPE_MODELBASE)) return 0;
  return DeleteAllHandles(HANDLETYPE_MODELBASE, nullptr);
}

int DeleteAllModels() {
  if (!TypeRegistered(HANDLETYPE_MODEL)) return 0;
  return DeleteAllHandles(HANDLETYPE_MODEL, nullptr);
}

// ---------------------------------------------------------------- release

int ReleaseModelBaseRecord(HandleHeader* header) {
  auto* base = reinterpret_cast<ModelBaseRecord*>(header);
  // Each call drops one reference. With a count of 3 it becomes 2 and the function returns 1 with
  // nothing freed; only the last reference goes on to the release below.
  if (--base->ReferenceCount > 0) return 1;
  // Device buffers go first, while the triangle lists that point at their elements are still
  // there.
  MV1_Backend_ReleaseBaseVertexBuffers(header->Handle);
  FreeOwned(base->OwnedBuffer);
  std::memset(base->Counters, 0, sizeof base->Counters);
  std::memset(base->Values, 0, sizeof base->Values);
  for (int i = 0; i < base->TextureCount && base->Textures != nullptr; ++i) {
    ModelBaseTexture& t = base->Textures[i];
    if (t.OwnsImages) {
      FreeOwned(t.Images[0]);
      FreeOwned(t.Images[1]);
    }
    if (t.Graph > 0) ReleaseHandle(t.Graph, IsASyncLoadEnabled(), 0);
    t.Graph = 0;
    for (int g = 0; g < 2; ++g) {
      if (t.GuardedFlags[g]) {
        FreeOwned(t.Guarded[g][0]);
        FreeOwned(t.Guarded[g][1]);
      }
    }
    FreeOwned(t.Single[0]);
    FreeOwned(t.Single[1]);
  }
  // The array is freed by itself only when the base owns it separately, and only after the loop
  // above has read its entries.
  if (base->OwnsTextureArray && base->Textures != nullptr) TaggedFree(base->Textures);
  base->Textures = nullptr;
  for (int i = 0; i < base->ShapeCount && base->Shapes != nullptr; ++i) {
    if (base->Shapes[i].OwnedFlag) FreeOwned(base->Shapes[i].Buffer);
  }
  for (int i = 0; i < base->FrameCount && base->Frames != nullptr; ++i) {
    // Here and in the loops below, a flag tells a buffer that must be freed by itself from one
    // that must be left alone.
    if (base->Frames[i].OwnedFlag) FreeOwned(base->Frames[i].OwnedBuffer);
  }
  for (int i = 0; i < base->MeshCount && base->Meshes != nullptr; ++i) {
    if (base->Meshes[i].OwnedFlag) FreeOwned(base->Meshes[i].OwnedBuffer);
  }
  for (int i = 0; i < base->TriangleListCount && base->TriangleLists != nullptr; ++i) {
    ModelTriangleList& list = base->TriangleLists[i];
    for (int b = 0; b < 2; ++b) {
      if (list.OwnedFlags[b]) FreeOwned(list.Owned[b]);
    }
    MV1_Backend_ReleaseTriangleListWork(&list);
  }
  for (int i = 0; i < base->FlaggedCount && base->Flagged != nullptr; ++i) {
    if (base->Flagged[i].Flag) {
      FreeOwned(base->Flagged[i].Buffers[0]);
      FreeOwned(base->Flagged[i].Buffers[1]);
    }
  }
  FreeBlockChain(base->BlockChain);
  base->BlockChain = nullptr;
  // Freed after the last read of the base's arrays. Apart from the texture array, none of those
  // arrays is freed by itself here.
  FreeOwned(base->DataBlock);
  return 0;
}

namespace {
int ReleaseAnimSlotOf(ModelRecord* model, int slot);
int FreeAuxChainOf(ModelRecord* model, int frameIndex, int meshIndex);
int FreeAuxBuffersOf(ModelRecord* model, int frameIndex, int first, int second, int meshIndex);
}  // namespace

int ReleaseModelRecord(HandleHeader* header) {
  auto* model = reinterpret_cast<ModelRecord*>(header);
  ModelBaseRecord* base = model->Base;
  // A model that never got a base has nothing linked or attached, so only its data block is freed.
  if (base != nullptr) {
    // The record variants: the handle is on its way out and may no longer be looked up.
    const HandleValue handle = header->Handle;
    // Slots are released while the frames, the blend table and the base can still be read, and
    // before the slot array is freed.
    for (int i = 0; i < model->AnimSlotCount; ++i) ReleaseAnimSlotOf(model, i);
    MV1_Backend_ReleaseModelVertexBuffers(handle);
    if (model->AnimSlots != nullptr) TaggedFree(model->AnimSlots);
    model->AnimSlots = nullptr;
    // The pairs reach aux buffers 0, 1, 2 and 3 of the model and of each frame. A mesh has only
    // two, chosen by the first value, so it is visited twice for each; the second visit finds
    // null.
    static constexpr int kPairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& pair : kPairs) {
      FreeAuxBuffersOf(model, -1, pair[0], pair[1], -1);
      for (int f = 0; f < base->FrameCount; ++f) FreeAuxBuffersOf(model, f, pair[0], pair[1], -1);
      for (int m = 0; m < model->MeshCount; ++m) FreeAuxBuffersOf(model, -1, pair[0], pair[1], m);
    }
    FreeAuxChainOf(model, -1, -1);
    for (int f = 0; f < base->FrameCount; ++f) FreeAuxChainOf(model, f, -1);
    for (int m = 0; m < model->MeshCount; ++m) FreeAuxChainOf(model, -1, m);
    if (base->RigidBodyCount > 0) MV1_TeardownModelPhysics(model);
    for (int i = 0; i < model->TextureCount && model->Textures != nullptr; ++i) {
      ModelTexture& t = model->Textures[i];
      // Only textures that own a replacement are cleaned up; the others are left untouched.
      if (!t.OwnsReplaced) continue;
      for (void*& buffer : t.Owned) FreeOwned(buffer);
      if (t.Graph > 0) ReleaseHandle(t.Graph, 0, 0);
      t.Graph = -1;
      t.OwnsReplaced = 0;
    }
    if (model->OwnsTextureArray && model->Textures != nullptr) TaggedFree(model->Textures);
    model->Textures = nullptr;
    // Takes the model out of the base's doubly linked list; the first and last pointers move only
    // when the model stood at that end.
    if (model->Prev != nullptr) model->Prev->Next = model->Next;
    if (model->Next != nullptr) model->Next->Prev = model->Prev;
    if (base->FirstModel == model) base->FirstModel = model->Next;
    if (base->LastModel == model) base->LastModel = model->Prev;
    --base->ModelCount;
    model->Base = nullptr;
    // Must come last of the work on the base: if this was the final reference, the base is freed
    // by this call and the local pointer may not be used again.
    ReleaseHandle(model->BaseHandle, IsASyncLoadEnabled(), 0);
  }
  FreeOwned(model->DataBlock);
  return 0;
}

namespace {

int ReleaseAnimSlotOf(ModelRecord* model, int slot) {
  if (slot < 0 || slot >= model->AnimSlotCount) return -1;
  ModelAnimSlot& entry = model->AnimSlots[slot];
  if (entry.Used) {
    if (entry.Attached != nullptr) {
      for (int i = 0; i < entry.Attached->TargetCount; ++i) {
        ModelAnimTarget& target = entry.Attached->Targets[i];
        // Zeroes the flag the target points at and raises its change bits, so that what the slot
        // drove counts as changed. This has to happen before the attached block, which holds the
        // targets, is freed.
        if (target.Applied != nullptr) *target.Applied = 0;
        if (target.Change != nullptr) ChangeFlags_Raise(*target.Change);
      }
      TaggedFree(entry.Attached);
    }
    entry.Attached = nullptr;
    entry.Used = 0;
    const int frames = model->Base != nullptr ? model->Base->FrameCount : 0;
    if (model->BlendTable != nullptr) {
      // Resets this slot's entry in each frame's row of the table and leaves the other slots as
      // they are.
      for (int f = 0; f < frames; ++f) model->BlendTable[f * model->AnimSlotCount + slot] = ModelAnimSlot{};
    }
    model->NeedsVertexUpdate = 1;
    for (int f = 0; f < frames; ++f) {
      // Both marks are needed: MV1_UpdateShapeLists returns at once without NeedsVertexUpdate and
      // skips a frame without ShapeChanged. Frames without shapes are left out.
      if (model->Frames[f].BaseFrame->ShapeCount > 0) model->Frames[f].ShapeChanged = 1;
    }
    --model->AttachedAnimCount;
  }
  // Cleared even when the slot was not in use.
  model->AnimFlags[0] = model->AnimFlags[1] = 0;
  return 0;
}

// The aux data of the Model (both indices -1), one frame or one mesh; false for a bad index.
bool AuxTarget(ModelRecord* model, int frameIndex, int meshIndex, ModelFrame** frame, ModelMesh** mesh) {
  *frame = nullptr;
  *mesh = nullptr;
  // The mesh index means different things: with a frame it counts within that frame, without one
  // it counts over the whole model. Frame 2 with mesh 0 is the first mesh of frame 2, while frame
  // -1 with mesh 0 is the model's first mesh.
  if (frameIndex >= 0) {
    if (model->Base == nullptr || frameIndex >= model->Base->FrameCount) return false;
    *frame = &model->Frames[frameIndex];
    if (meshIndex >= 0) {
      if (meshIndex >= (*frame)->BaseFrame->MeshCount) return false;
      *mesh = &(*frame)->Meshes[meshIndex];
    }
  } else if (meshIndex >= 0) {
    if (meshIndex >= model->MeshCount) return false;
    *mesh = &model->Meshes[meshIndex];
  }
  return true;
}

void FreeAuxSet(ModelAuxSet*& set) {
  if (set == nullptr) return;
  // The chain goes first because its head is stored in the set.
  FreeBlockChain(set->Chain);
  TaggedFree(set);
  set = nullptr;
}


int FreeAuxChainOf(ModelRecord* model, int frameIndex, int meshIndex) {
  ModelFrame* frame;
  ModelMesh* mesh;
  if (!AuxTarget(model, frameIndex, meshIndex, &frame, &mesh)) return -1;
  // The mesh is preferred to the frame and the frame to the model. The expression yields the field
  // itself, so FreeAuxSet nulls the owner's pointer.
  FreeAuxSet(mesh != nullptr ? mesh->AuxChain : frame != nullptr ? frame->AuxChain : model->AuxChain);
  return 0;
}

int FreeAuxBuffersOf(ModelRecord* model, int frameIndex, int first, int second, int meshIndex) {
  ModelFrame* frame;
  ModelMesh* mesh;
  if (!AuxTarget(model, frameIndex, meshIndex, &frame, &mesh)) return -1;
  if (mesh != nullptr) {
    const int i = first ? 1 : 0;
    FreeOwned(mesh->Aux[i]);
    mesh->AuxReady[i] = 0;
    return 0;
  }
  // The first choice adds 1 and the second adds 2, so first without second is buffer 1 and both
  // together are buffer 3. The ready mark is cleared with the buffer, so it never vouches for
  // freed memory.
  const int i = (first ? 1 : 0) + (second ? 2 : 0);
  void*& buffer = frame != nullptr ? frame->Aux[i] : model->Aux[i];
  std::uint8_t& ready = frame != nullptr ? frame->AuxReady[i] : model->AuxReady[i];
  FreeOwned(buffer);
  ready = 0;
  return 0;
}

}  // namespace

int MV1_ReleaseAnimSlot(HandleValue handle, int slot) {
  auto* model = ValidRecord<ModelRecord>(handle, HANDLETYPE_MODEL);
  // The handle forms return -1 both for a handle that fails the check and for an index out of
  // range.
  return model != nullptr ? ReleaseAnimSlotOf(model, slot) : -1;
}

int MV1_FreeAuxChain(HandleValue handle, int frameIndex, int meshIndex) {
  auto* model = ValidRecord<ModelRecord>(handle, HANDLETYPE_MODEL);
  return model != nullptr ? FreeAuxChainOf(model, frameIndex, meshIndex) : -1;
}

int MV1_FreeAuxBuffers(HandleValue handle, int frameIndex, int first, int second, int meshIndex) {
  auto* model = ValidRecord<ModelRecord>(handle, HANDLETYPE_MODEL);
  return model != nullptr ? FreeAuxBuffersOf(model, frameIndex, first, second, meshIndex) : -1;
}

// ---------------------------------------------------------------- device hooks

namespace {

// Runs `step` for every used slot of `type`, re-reading the highest index after each call (a
// step may delete handles).
template <typename Step>
void ForEachUsedSlot(int type, Step step) {
  HandleTypeInfo& info = HandleTypeTable[type];
  for (int i = info.LowestIndex; info.UsedFlag && i <= info.HighestIndex; ++i) {
    // Slots without a live record are null and are skipped.
    HandleHeader* record = info.Slots != nullptr ? info.Slots[i] : nullptr;
    if (record != nullptr) step(record->Handle);
  }
}

}  // namespace

int MV1_ReleaseModelDeviceResources() {
  Graphics_Backend_VertexBatch_Flush(0);
  // A model whose draw was put off still needs its vertex buffers, so it is drawn before they are
  // released below.
  if (S().DeferredDraw != nullptr) MV1_FlushPendingModelDraw();
  if (TypeRegistered(HANDLETYPE_MODELBASE)) {
    ForEachUsedSlot(HANDLETYPE_MODELBASE, [](HandleValue h) {
      // Waits for the load to end, so no loader is still filling the record when its buffers are
      // taken away.
      WaitHandleLoad(h);
      MV1_Backend_ReleaseBaseVertexBuffers(h);
    });
  }
  if (TypeRegistered(HANDLETYPE_MODEL)) {
    ForEachUsedSlot(HANDLETYPE_MODEL, [](HandleValue h) {
      WaitHandleLoad(h);
      MV1_Backend_ReleaseModelVertexBuffers(h);
    });
  }
  return 0;
}

// Answers -1 when the model system was never started. Pending vertices and a put-off model draw
// are flushed before any buffer is rebuilt.
int MV1_RestoreModelVertexBuffers() {
  if (!TypeRegistered(HANDLETYPE_MODELBASE)) return -1;
  Graphics_Backend_VertexBatch_Flush(0);
  if (S().DeferredDraw != nullptr) MV1_FlushPendingModelDraw();
  ForEachUsedSlot(HANDLETYPE_MODELBASE, [](HandleValue h) { MV1_Backend_BuildBaseVertexBuffers(h, 0); });
  return 0;
}

int MV1_FlushPendingModelDraw() {
  ModelRecord* model = S().DeferredDraw;
  if (model == nullptr) return 0;
  // Cleared first: the draw's own flushes must not draw it again.
  S().DeferredDraw = nullptr;
  return MV1_DrawModelRecord(model);
}

// ---------------------------------------------------------------- inherited draw state

namespace {

// Rule for one object against its source: colour scale, opacity.
void InheritColourAndOpacity(int srcHas, const float* srcScale, float srcOpacity, int ownHas, const float* ownScale,
                             float ownOpacity, int* outHas, float* outScale, float* outOpacity) {
  // When neither side has a colour scale, outScale is left unwritten, so readers must test outHas
  // first. Opacity is always multiplied: 0.5 on the source and 0.8 on the object give 0.4.
  if (srcHas) {
    if (ownHas) {
      for (int i = 0; i < 16; ++i) outScale[i] = ownScale[i] * srcScale[i];
    } else {
      std::memcpy(outScale, srcScale, 16 * sizeof(float));
    }
  } else if (ownHas) {
    std::memcpy(outScale, ownScale, 16 * sizeof(float));
  }
  *outHas = (srcHas || ownHas) ? 1 : 0;
  *outOpacity = ownOpacity * srcOpacity;
}

void ProcessMesh(ModelMesh& mesh, const ModelFrame& frame) {
  InheritColourAndOpacity(frame.InheritedHasColourScale, frame.InheritedColourScale, frame.InheritedOpacity,
                          mesh.HasColourScale, mesh.ColourScale, mesh.Opacity, &mesh.InheritedHasColourScale,
                          mesh.InheritedColourScale, &mesh.InheritedOpacity);
  mesh.DrawFlag = (mesh.Visible && frame.InheritedVisible) ? 1 : 0;
  // The cached answer depends on the inherited opacity and colour scale just written, so
  // MV1_IsMeshTranslucent has to work it out again.
  mesh.TranslucencyComputed = 0;
}

// Combines the frame with its parent's inherited values, or with the model's own values for a top
// frame. The parent must already be up to date, which is why the walk visits parents before
// children.
void ProcessFrame(ModelFrame& frame) {
  const ModelRecord& model = *frame.Model;
  int srcHas, srcVisible;
  const float* srcScale;
  float srcOpacity;
  if (frame.Parent != nullptr) {
    srcHas = frame.Parent->InheritedHasColourScale;
    srcScale = frame.Parent->InheritedColourScale;
    srcOpacity = frame.Parent->InheritedOpacity;
    srcVisible = frame.Parent->InheritedVisible;
  } else {
    srcHas = model.HasColourScale;
    srcScale = model.ColourScale;
    srcOpacity = model.Opacity;
    srcVisible = model.Visible;
  }
  InheritColourAndOpacity(srcHas, srcScale, srcOpacity, frame.HasColourScale, frame.ColourScale, frame.Opacity,
                          &frame.InheritedHasColourScale, frame.InheritedColourScale, &frame.InheritedOpacity);
  frame.InheritedVisible = (frame.Visible && srcVisible) ? 1 : 0;
  for (int i = 0; i < frame.BaseFrame->MeshCount; ++i) ProcessMesh(frame.Meshes[i], frame);
}

// A frame waiting to be visited; Siblings is 0 for the start of a partial walk, whose siblings are
// not part of what is being refreshed.
struct WalkEntry {
  ModelFrame* Frame;
  std::uint8_t Siblings;
};

}  // namespace

// Either argument may be null. A frame, or a mesh whose frame is stale, refreshes a whole subtree
// or the whole model; otherwise only the mesh is brought up to date.
void MV1_RefreshInheritedDrawState(ModelFrame* frame, ModelMesh* mesh) {
  if (frame == nullptr) {
    if (mesh == nullptr) return;
    frame = mesh->Frame;
  }
  // With the frame's own bit down, its inherited values are current and the mesh can be refreshed
  // from them alone.
  if (!ChangeFlags_IsSet(frame->Change)) {
    if (mesh == nullptr) return;
    ProcessMesh(*mesh, *frame);
    *mesh->Change.Word &= ~mesh->Change.Descriptor->Bit;
    mesh->TranslucencyComputed = 0;
    return;
  }
  ModelRecord* model = frame->Model;
  WalkEntry stack[ModelWalkStackSize];
  int depth = 0;
  // Bit 0 of the first word stands for the whole model: all the words are cleared at once and
  // every top frame is walked.
  if (model->ChangeFlags[0] & 1u) {
    std::memset(model->ChangeFlags, 0, static_cast<std::size_t>(model->ChangeFlagsSize));
    stack[depth++] = {&model->Frames[0], 1};
    // The first frame of the array is the first top frame; the walk takes its siblings too.
  } else {
    ModelFrame* start = frame;
    // The search goes on past clean ancestors to the topmost stale one. If a frame and its
    // grandparent are stale but the parent is not, the walk starts at the grandparent, so the
    // values passed down are right.
    for (ModelFrame* up = frame->Parent; up != nullptr; up = up->Parent) {
      if (ChangeFlags_IsSet(up->Change)) start = up;
    }
    ChangeFlags_Clear(start->Change);
    stack[depth++] = {start, 0};
  }
  // Depth first, children before later siblings. The stack holds one entry a level, so a
  // tree deeper than the stack (it comes from loaded data) stops descending there: the frames
  // below keep their previous state, and the log says so once.
  while (depth > 0) {
    WalkEntry entry = stack[--depth];
    ProcessFrame(*entry.Frame);
    // Needs no test for room, because the entry just popped left a place free. It is pushed before
    // the child so that the child comes off first.
    if (entry.Siblings && entry.Frame->NextSibling != nullptr) stack[depth++] = {entry.Frame->NextSibling, 1};
    if (entry.Frame->FirstChild != nullptr) {
      if (depth < ModelWalkStackSize) {
        stack[depth++] = {entry.Frame->FirstChild, 1};
      } else if (!S().DepthReported) {
        S().DepthReported = 1;
        WriteLogText(u"モデルのフレーム階層が深すぎるため、一部のフレームの描画状態を更新できません\n");
      }
    }
  }
}

// ---------------------------------------------------------------- translucency

int MV1_IsMeshTranslucent(HandleValue handle, int meshIndex) {
  // Gives 1 for translucent, 0 for opaque and -1 for a bad handle or index. The answer is kept in
  // the mesh until its inherited state is refreshed.
  auto* model = ValidRecord<ModelRecord>(handle, HANDLETYPE_MODEL);
  if (model == nullptr || model->Base == nullptr || meshIndex < 0 || meshIndex >= model->MeshCount) return -1;
  ModelMesh& mesh = model->Meshes[meshIndex];
  // Comes before the look at the cached answer, since the refresh is what clears an outdated one.
  if (ChangeFlags_IsSet(mesh.Change) || ChangeFlags_IsSet(mesh.Frame->Change)) {
    MV1_RefreshInheritedDrawState(nullptr, &mesh);
  }
  if (mesh.TranslucencyComputed) return mesh.Translucent;
  const ModelMaterial& material = *mesh.Material;
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  // An override of -1 means the material's own setting applies.
  const int blendMode = mesh.BlendModeOverride != -1 ? mesh.BlendModeOverride : material.BlendMode;
  const int blendParam = mesh.BlendParamOverride != -1 ? mesh.BlendParamOverride : material.BlendParam;
  // The comparison is exact, so even an opacity of 0.999 makes the mesh translucent.
  bool opaque = blendMode == 1 && blendParam == 255 && mesh.InheritedOpacity == 1.0f;
  if (opaque) {
    // With vertex colours the material's alpha and the inherited colour scale are not consulted;
    // the flag kept with the base mesh decides.
    if (baseMesh.UseVertexDiffuse) {
      opaque = !baseMesh.HasTranslucentVertexColour;
    } else {
      opaque = material.Diffuse[3] == 1.0f && (!mesh.InheritedHasColourScale || mesh.InheritedColourScale[3] == 1.0f);
    }
  }
  // The texture matters only while the mesh still counts as opaque. A texture index outside the
  // model's range leaves it so.
  if (opaque && material.DiffuseTextureCount > 0 && material.DiffuseTexture >= 0 &&
      material.DiffuseTexture < model->TextureCount) {
    const ModelTexture& texture = model->Textures[material.DiffuseTexture];
    int hasAlpha;
    // A user graph wins over a replaced texture, and that wins over the base's own, so the alpha
    // flag comes from the image that takes precedence.
    if (texture.UserGraphFlag) {
      hasAlpha = texture.UserGraphHasAlpha;
    } else if (texture.ReplacedFlag) {
      hasAlpha = texture.ReplacedHasAlpha;
    } else {
      const ModelBaseTexture& b = *texture.BaseTexture;
      hasAlpha = b.UseSeparateAlpha ? b.HasAlphaSeparate : b.HasAlpha;
    }
    opaque = hasAlpha == 0;
  }
  mesh.Translucent = opaque ? 0 : 1;
  mesh.TranslucencyComputed = 1;
  return mesh.Translucent;
}

// ---------------------------------------------------------------- the draw

namespace {

void TransformCorner(const ModelAffine& m, int useDouble, float x, float y, float z, float out[3]) {
  for (int r = 0; r < 3; ++r) {
    if (useDouble) {
      out[r] = static_cast<float>(m.D[r][0] * x + m.D[r][1] * y + m.D[r][2] * z + m.D[r][3]);
    } else {
      out[r] = m.F[r][0] * x + m.F[r][1] * y + m.F[r][2] * z + m.F[r][3];
    }
  }
}

// 1 when the frame's box lies wholly outside the view frustum.
int FrameOutsideView(const ModelFrame& frame) {
  const ModelBaseFrame& b = *frame.BaseFrame;
  float corners[8][3];
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks the maximum or minimum on one axis: i = 5 takes the maximum x, the
    // minimum y and the maximum z.
    TransformCorner(frame.LocalToWorld, 0, (i & 1) ? b.BoxMax[0] : b.BoxMin[0], (i & 2) ? b.BoxMax[1] : b.BoxMin[1],
                    (i & 4) ? b.BoxMax[2] : b.BoxMin[2], corners[i]);
  }
  return TestBoxInViewFrustum(corners);
}

}  // namespace

int MV1_DrawModelRecord(ModelRecord* model) {
  ModelSystemState& s = S();
  if (!s.Initialized || model == nullptr || model->Base == nullptr) return -1;
  ModelBaseRecord& base = *model->Base;
  // A user graph that plays a movie shows its current frame (through the graphics module's
  // movie slot, which the movie layer fills; it does nothing while there is none).
  const GraphicsModuleHost& graphics = GetGraphicsModuleHost();
  for (int i = 0; i < model->TextureCount && model->Textures != nullptr; ++i) {
    const ModelTexture& t = model->Textures[i];
    if (t.UserGraphFlag && t.UserGraph > 0) {
      graphics.UpdateMovieFrame(t.UserGraph);
    }
  }
  UpdateShaderTextureMovies();
  const int capacity = base.MeshCount;
  // The lists are reused by later draws and grow only when a model has more meshes than they hold.
  if (s.MeshListCapacity < capacity || s.MeshLists == nullptr) {
    if (s.MeshLists != nullptr) TaggedFree(s.MeshLists);
    // Pointer and capacity are reset before the new allocation, so a failed one leaves no freed
    // block behind for the next draw.
    s.MeshLists = nullptr;
    s.MeshListCapacity = 0;
    // Three lists of pointers a mesh; kept between draws and only grown.
    const std::size_t bytes = static_cast<std::size_t>(capacity > 0 ? capacity : 1) * 3 * sizeof(ModelMesh*);
    // Whichever allocator is used, the block must be one TaggedFree can release, since that is how
    // it is freed on growth and at the end.
    void* work = s.AllocateWork != nullptr ? s.AllocateWork(bytes) : ZD_MALLOC(bytes);
    if (work == nullptr) return -1;
    s.MeshLists = static_cast<ModelMesh**>(work);
    s.MeshListCapacity = capacity;
  }
  // The three lists are spaced by the capacity, not by this model's mesh count: a capacity of 10
  // puts them at 0, 10 and 20. Each could therefore hold all the meshes.
  ModelMesh** lists[3] = {s.MeshLists, s.MeshLists + s.MeshListCapacity, s.MeshLists + 2 * s.MeshListCapacity};
  int counts[3] = {0, 0, 0};
  if (base.ShapeCount > 0) MV1_Backend_UpdateShapeVertices(model->Header.Handle);
  // Kept so that the colour can be put back after EndDraw, whatever the meshes set in between.
  GetAdditiveColourRGB(&s.SavedAddColour[0], &s.SavedAddColour[1], &s.SavedAddColour[2]);
  MV1_Backend_BeginDraw(model);
  const bool shadowDraw = GetDraw3DState().ShadowDraw.Active != 0;
  for (int f = 0; f < base.FrameCount; ++f) {
    ModelFrame& frame = model->Frames[f];
    if (frame.BaseFrame->MeshCount <= 0) continue;
    // Must precede the visibility test, which reads the inherited value.
    if (ChangeFlags_IsSet(frame.Change)) MV1_RefreshInheritedDrawState(&frame, nullptr);
    if (!frame.InheritedVisible) continue;
    // Only an answer of 1 drops the frame. Instanced models, shadow draws and frames marked
    // NoCulling are drawn without the box test.
    if (!base.InstancedDraw && !shadowDraw && !frame.BaseFrame->NoCulling && FrameOutsideView(frame) == 1) continue;
    for (int m = 0; m < frame.BaseFrame->MeshCount; ++m) {
      ModelMesh& mesh = frame.Meshes[m];
      if (ChangeFlags_IsSet(mesh.Change)) MV1_RefreshInheritedDrawState(nullptr, &mesh);
      if (!mesh.DrawFlag) continue;
      if (base.MaterialOrder) {
        // Inserts the mesh so that list 0 stays ordered by material. Equal keys keep their frame
        // order: a new 1 among 1, 3, 3 goes in at index 1. These meshes are not sorted by
        // translucency, so the translucent lists stay empty.
        const int key = mesh.BaseMesh->MaterialIndex;
        int at = counts[0];
        while (at > 0 && lists[0][at - 1]->BaseMesh->MaterialIndex > key) --at;
        std::memmove(&lists[0][at + 1], &lists[0][at], static_cast<std::size_t>(counts[0] - at) * sizeof(ModelMesh*));
        lists[0][at] = &mesh;
        ++counts[0];
        continue;
      }
      if (!mesh.TranslucencyComputed) {
        // The index is the mesh's distance from the start of the model's array, so the frames'
        // mesh pointers must point into that same array. The answer is read from the mesh
        // afterwards.
        MV1_IsMeshTranslucent(model->Header.Handle, static_cast<int>(&mesh - model->Meshes));
      }
      const int list = !mesh.Translucent ? 0 : mesh.BaseMesh->LateTranslucent ? 2 : 1;
      lists[list][counts[list]++] = &mesh;
    }
  }
  const int selector = s.TranslucentDrawSelector;
  // 0 draws everything, 2 only list 0 and 1 only the translucent lists. List 0 comes first, so
  // translucent meshes are blended over what is already drawn.
  if (selector == 0 || selector == 2) {
    for (int i = 0; i < counts[0]; ++i) MV1_Backend_DrawMesh(lists[0][i]);
  }
  if (selector == 0 || selector == 1) {
    for (int i = 0; i < counts[1]; ++i) MV1_Backend_DrawMesh(lists[1][i]);
    for (int i = 0; i < counts[2]; ++i) MV1_Backend_DrawMesh(lists[2][i]);
  }
  MV1_Backend_EndDraw();
  SetAdditiveColourRGB(s.SavedAddColour[0], s.SavedAddColour[1], s.SavedAddColour[2]);
  // The count lasts for one draw and must be set again before the next instanced one.
  model->InstanceCount = 0;
  return 0;
}

// ---------------------------------------------------------------- matrices

void MatrixMultiply3x4D(double out[3][4], const double a[3][4], const double b[3][4]) {
  double r[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Applies a first and then b, with an implied last row of 0, 0, 0, 1. If a moves x by 2 and
      // b scales x by 3, the result moves x by 3 * 2 = 6. The sums go to a local array, so out may
      // be a or b.
      double sum = b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j];
      if (j == 3) sum += b[i][3];
      r[i][j] = sum;
    }
  }
  std::memcpy(out, r, sizeof r);
}

void MatrixToAffine3x4D(double out[3][4], const double m[4][4]) {
  for (int i = 0; i < 3; ++i) {
    // Transposes: the 4 x 4 form keeps the translation in its last row, the 3 x 4 form in its last
    // column. The fourth column of m is dropped, so m must be affine.
    for (int j = 0; j < 4; ++j) out[i][j] = m[j][i];
  }
}

void Affine3x4FToMatrix(float out[4][4], const float a[3][4]) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) out[j][i] = a[i][j];
    // Restores the column the 3 x 4 form leaves out: 0, 0, 0, 1.
    out[j][3] = j == 3 ? 1.0f : 0.0f;
  }
}

void Affine3x4DToMatrixF(float out[4][4], const double a[3][4]) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) out[j][i] = static_cast<float>(a[i][j]);
    out[j][3] = j == 3 ? 1.0f : 0.0f;
  }
}

void Affine3x4DToF(float out[3][4], const double a[3][4]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) out[i][j] = static_cast<float>(a[i][j]);
  }
}

void AffineToMatrixF(float out[4][4], const ModelAffine& a) {
  // The double-precision draw setting is never on in this build: the float form.
  Affine3x4FToMatrix(out, a.F);
}

// Only overwrites the state and the tables: no memory is freed and no handle type is unregistered,
// so a running system should be ended with TerminateModelSystem first.
void ResetModelSystemForTest() {
  GetModelSystemState() = ModelSystemState{};
  GetMV1BackendTable(1) = MV1BackendTable{};
  GetMV1BackendTable(2) = MV1BackendTable{};
}

}  // namespace ZeDod
