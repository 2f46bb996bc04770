// The model layer: the ModelBase (13) and Model (14) handle types, their release, the draw of
// one Model through the model back end of the active device, the inherited draw state along
// the frame tree, the translucency test of a mesh, the default textures of model materials
// and the two device hooks. The library has no model loader: records are filled by whoever
// creates the handles (tests read small files of ours), and the player only starts and ends
// the layer, runs the hooks and flushes the (always empty) deferred draw.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdModelPhysics/ModelPhysics.h"

namespace ZeDod {

inline constexpr int ModelBaseMaxCount = 32768;
inline constexpr int ModelMaxCount = 32768;

struct ModelRecord;
struct ModelFrame;
struct ModelMesh;

// ---------------------------------------------------------------- change bits

// The bit of one object, and optionally the bits of it and everything below it in the frame
// tree, laid over the change-flag array from the object's word on.
struct ChangeFlagDescriptor {
  std::uint32_t Bit;
  const std::uint32_t* Masks;  // null: only Bit
  int MaskWords;
};
struct ChangeFlagRef {
  const ChangeFlagDescriptor* Descriptor;
  std::uint32_t* Word;
};
void ChangeFlags_Raise(const ChangeFlagRef& ref);
void ChangeFlags_Clear(const ChangeFlagRef& ref);
inline bool ChangeFlags_IsSet(const ChangeFlagRef& ref) {
  return ref.Word != nullptr && (*ref.Word & ref.Descriptor->Bit) != 0;
}

// ---------------------------------------------------------------- ModelBase

struct ModelBaseMesh;
struct ModelTriangleList;

// A shape: per target mesh of its frame, the vertices it moves at weight 1.
struct ModelShapeEntry {
  std::int32_t Vertex;  // into the target mesh's vertex array
  float PositionDelta[3];
  float NormalDelta[3];
};
struct ModelShapeTarget {
  int Mesh;  // among the frame's meshes
  int EntryCount;
  const ModelShapeEntry* Entries;
};
struct ModelBaseShape {
  int TargetCount;
  const ModelShapeTarget* Targets;
};

struct ModelBaseFrame {
  int MeshCount;
  ModelBaseMesh* Meshes;
  float BoxMin[3], BoxMax[3];
  std::uint8_t NoCulling;
  int BoneCount;
  float* Positions;
  int PositionStride;
  float* Normals;  // normal, tangent, binormal: nine floats an entry
  int ShapeCount;
  const ModelBaseShape* Shapes;
  void* OwnedBuffer;
  int OwnedFlag;
};

struct ModelBaseMaterial {
  int Kind;  // 0 plain lighting, 1 and 2 toon, 3..8 kinds with shaders of their own
  int NormalMapCount;
};

struct ModelBaseTexture {
  int OwnsImages;
  void* Images[2];
  HandleValue Graph;
  int GuardedFlags[2];
  void* Guarded[2][2];
  void* Single[2];
  std::uint8_t HasAlpha;           // of the plain image
  std::uint8_t HasAlphaSeparate;   // of the image with a separate alpha file
  std::uint8_t UseSeparateAlpha;   // which of the two is in use
};

struct ModelTriangleList {
  void* Owned[2];
  int OwnedFlags[2];
  void* Work[2];  // the back ends' CPU work arrays
  int VertexKind;  // 0 rigid, 1 4-bone, 2 8-bone, 3 any number of bones
  int RawStride;   // bytes of one raw vertex
  int VertexCount;
  int IndexCount;
  const void* Vertices;  // the raw vertices
  const std::uint16_t* Indices;
  int OutlineIndexCount;
  const std::uint16_t* OutlineIndices;
  const std::uint32_t* VertexIndices;  // list vertex -> mesh vertex
  const int* BoneTable;
  int BoneCount;
  int MaxBonesPerVertex;  // kind 3
  int InstanceCapacity;   // instances one draw of the list carries
  // Where a device back end put the list: its buffer element (the back end's type), its first
  // vertex in it, its first index and the first index of its outline.
  void* Element;
  int BaseVertex;
  int FirstIndex;
  int OutlineFirstIndex;
  std::uint8_t SkinnedThisDraw;
};

struct ModelBaseMesh {
  ModelBaseFrame* Frame;
  ModelBaseMaterial* Material;
  int MaterialIndex;
  const void* Vertices;
  int VertexStride;
  int VertexCount;
  int TexCoordCount;
  std::uint8_t UseVertexDiffuse, UseVertexSpecular, HasTranslucentVertexColour;
  int TriangleListCount;
  ModelTriangleList* TriangleLists;
  std::uint8_t Culling;  // 0 none, 1 counter-clockwise, 2 clockwise
  std::uint8_t ShapeFlag;
  std::uint8_t LateTranslucent;
  void* OwnedBuffer;
  int OwnedFlag;
};

struct ModelOwnedEntry {
  void* Buffer;
  std::int64_t OwnedFlag;
};

struct ModelFlaggedEntry {
  int Flag;
  void* Buffers[2];
};

// A chain of owned blocks, each linking to the next (freed by FreeBlockChain).
struct ModelBlock {
  ModelBlock* Next;
};
void FreeBlockChain(ModelBlock* first);

struct ModelBaseRecord {
  HandleHeader Header;
  void* DataBlock;  // owned, freed last
  int ModelCount;
  ModelRecord* LastModel;
  ModelRecord* FirstModel;
  int InstancedDraw;
  int InstanceBlockMatrices;
  int MaterialOrder;
  int ReferenceCount;
  int FrameCount;
  ModelBaseFrame* Frames;
  int MaterialCount;
  ModelBaseMaterial* Materials;
  int TextureCount;
  ModelBaseTexture* Textures;
  int OwnsTextureArray;
  int MeshCount;
  ModelBaseMesh* Meshes;
  int FrameMatrixOffset;
  int ShapeCount;
  ModelOwnedEntry* Shapes;
  int RigidBodyCount;
  int JointCount;
  int TriangleListCount;
  ModelTriangleList* TriangleLists;
  void* OwnedBuffer;
  int Counters[5];
  float Values[4];
  int FlaggedCount;
  ModelFlaggedEntry* Flagged;
  int VertexBufferElements;
  int VertexBuffersBuilt;
  // Chains by vertex kind (rigid, 4-bone, 8-bone), normal map and coordinate-set count; the
  // elements are the back end's type.
  int ChainCounts[3][2][9];
  void* ChainFirst[3][2][9];
  void* ChainLast[3][2][9];
  int LastBuildFlag;
  ModelBlock* BlockChain;
};

// ---------------------------------------------------------------- Model

// A frame's local-to-world matrix: three rows of four (translation fourth), in floats or, with
// the double-precision draw setting, in doubles in the same storage.
union ModelAffine {
  float F[3][4];
  double D[3][4];
};

struct ModelAuxSet {
  ModelBlock* Chain;
};

// A frame's weight of one of its shapes: mode 1 the weight alone, mode 0 the weight plus the
// animation slots' shape weights, any other mode none.
struct ModelShapeWeight {
  int Shape;
  int Mode;
  float Weight;
};

// A Model's own data of one triangle list for a device back end: the positions of a list
// skinned on the CPU (three floats a vertex) and its own vertex buffer for shapes.
struct ModelListEntry {
  float* Positions;
  void* DeviceBuffer;
};

struct ModelFrame {
  ModelRecord* Model;
  ModelBaseFrame* BaseFrame;
  ModelFrame* Parent;
  ModelFrame* FirstChild;
  ModelFrame* NextSibling;
  ModelAffine LocalToWorld;
  std::uint8_t MatrixFValid;
  float MatrixF[4][4];
  int TexCoordTransform;
  float TexCoordMatrix[4][4];
  void** BoneMatrices;
  void* Aux[4];
  std::uint8_t AuxReady[4];
  ModelAuxSet* AuxChain;
  ModelMesh* Meshes;
  ModelShapeWeight* ShapeWeights;  // one a shape of the frame
  std::uint8_t ShapeChanged;
  ChangeFlagRef Change;
  int Visible;
  int HasColourScale;
  float ColourScale[16];
  float Opacity;
  int InheritedVisible;
  int InheritedHasColourScale;
  float InheritedColourScale[16];
  float InheritedOpacity;
};

struct ModelMaterial {
  ModelBaseMaterial* BaseMaterial;
  float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
  float Power;
  int BlendMode;
  int BlendParam;
  int AddColour[3];
  int AlphaTestEnable, AlphaFunc, AlphaRef;
  int DiffuseTextureCount;
  int DiffuseTexture;  // first index, or -1
  int SecondDiffuseBlend;
  int NormalMapTexture;
  int SpecularMapTexture;
  int ToonGradation[2];  // -1/-2 a default ramp
  int ToonGradationBlend[2];
  int ExtraTexture;
  int ExtraCombine;
  float OutlineColour[4];
  float OutlineWidth;
  float OutlineMinWidth;
};

struct ModelMesh {
  ModelFrame* Frame;
  ModelBaseMesh* BaseMesh;
  ModelMaterial* Material;
  ChangeFlagRef Change;
  int Visible;
  int HasColourScale;
  float ColourScale[16];
  float Opacity;
  int DrawFlag;  // inherited visible
  int InheritedHasColourScale;
  float InheritedColourScale[16];
  float InheritedOpacity;
  std::uint8_t TranslucencyComputed;
  std::uint8_t Translucent;
  float* ShapeVertices;  // six floats a vertex: position, normal
  ModelListEntry* TriangleListEntries;  // the Model's entries of the mesh's lists
  int BlendModeOverride;   // -1: the material's
  int BlendParamOverride;  // -1: the material's
  void* Aux[2];
  std::uint8_t AuxReady[2];
  ModelAuxSet* AuxChain;
};

struct ModelTexture {
  ModelBaseTexture* BaseTexture;
  int UserGraphFlag;
  HandleValue UserGraph;
  int UserGraphHasAlpha;
  int ReplacedFlag;
  int ReplacedHasAlpha;
  int OwnsReplaced;
  void* Owned[6];
  HandleValue Graph;
  // Sampling: address modes u and v (Direct3D numbering, 0 as wrap) and the filter mode (0 to 7).
  int AddressU, AddressV;
  int FilterMode;
};

struct ModelAnimTarget {
  std::uint8_t* Applied;
  ChangeFlagRef* Change;
};
struct ModelAnimAttached {
  int TargetCount;
  ModelAnimTarget* Targets;
};
struct ModelAnimSlot {
  std::uint8_t Used;
  ModelAnimAttached* Attached;  // owned (ZD_MALLOC, targets in the same block)
  // In the per-frame blend table: the slot's blend weight and its weights of the frame's
  // shapes (null or excluded: none).
  float BlendWeight;
  std::uint8_t ExcludeShapes;
  const float* ShapeWeights;
};

struct ModelRecord {
  HandleHeader Header;
  void* DataBlock;  // owned, freed last
  ModelRecord* Prev;
  ModelRecord* Next;
  HandleValue BaseHandle;
  ModelBaseRecord* Base;  // null until set up
  std::uint32_t* ChangeFlags;
  int ChangeFlagsSize;  // bytes
  ModelFrame* Frames;
  void* FrameMatrixBase;
  int InstanceCount;
  float* InstanceMatrices;
  std::uint8_t NeedsVertexUpdate;
  std::uint8_t ShapeDisabled;
  ModelRigidBodyState* RigidBodies;
  ModelJointState* Joints;
  ModelListEntry* TriangleListEntries;  // one a triangle list of the ModelBase
  ModelMesh* Meshes;
  int MeshCount;
  ModelTexture* Textures;
  int TextureCount;
  int OwnsTextureArray;
  void* Aux[4];
  std::uint8_t AuxReady[4];
  ModelAuxSet* AuxChain;
  int AttachedAnimCount;
  int AnimSlotCount;
  ModelAnimSlot* AnimSlots;  // owned (ZD_MALLOC)
  ModelAnimSlot* BlendTable;  // frame count x slot count
  int AnimFlags[2];
  int Visible;
  int HasColourScale;
  float ColourScale[16];
  float Opacity;
  std::uint8_t AlphaTest;
  std::uint8_t MainPassOff, OutlineOff, OutlineOffWithUserShaders;
  int DepthEnable, DepthWrite, DepthFunc, DepthBias;
  std::uint8_t Wireframe;
  int MaxAnisotropy;
  ModelPhysicsWorld Physics;
};

// ---------------------------------------------------------------- the model back end

// The ten operations of a device's model back end. The Direct3D 11 and 9 model back ends fill
// their table when they are built; every slot starts at the answer of a device without a model
// back end (0; the draw of a mesh does nothing), so callers never test a slot.
struct MV1BackendTable {
  int (*Terminate)() = [] { return 0; };
  int (*ReleaseTriangleListWork)(ModelTriangleList* list) = [](ModelTriangleList*) { return 0; };
  int (*BuildBaseVertexBuffers)(HandleValue base, int async) = [](HandleValue, int) { return 0; };
  int (*BuildModelVertexBuffers)(HandleValue model, int async) = [](HandleValue, int) { return 0; };
  int (*ReleaseBaseVertexBuffers)(HandleValue base) = [](HandleValue) { return 0; };
  int (*ReleaseModelVertexBuffers)(HandleValue model) = [](HandleValue) { return 0; };
  int (*UpdateShapeVertices)(HandleValue model) = [](HandleValue) { return 0; };
  int (*BeginDraw)(ModelRecord* model) = [](ModelRecord*) { return 0; };
  int (*EndDraw)() = [] { return 0; };
  void (*DrawMesh)(ModelMesh* mesh) = [](ModelMesh*) {};
};
// api 1: Direct3D 9, 2: Direct3D 11.
MV1BackendTable& GetMV1BackendTable(int api);

int MV1_Backend_Terminate();
int MV1_Backend_ReleaseTriangleListWork(ModelTriangleList* list);
int MV1_Backend_BuildBaseVertexBuffers(HandleValue base, int async);
int MV1_Backend_BuildModelVertexBuffers(HandleValue model, int async);
int MV1_Backend_ReleaseBaseVertexBuffers(HandleValue base);
int MV1_Backend_ReleaseModelVertexBuffers(HandleValue model);
// The models of a base whose loading has ended follow the base's buffers: every back end's
// base build and release end with these.
void MV1_Backend_BuildVertexBuffersOfModels(ModelBaseRecord* base, int async);
void MV1_Backend_ReleaseVertexBuffersOfModels(ModelBaseRecord* base);
int MV1_Backend_UpdateShapeVertices(HandleValue model);
int MV1_Backend_BeginDraw(ModelRecord* model);
int MV1_Backend_EndDraw();
void MV1_Backend_DrawMesh(ModelMesh* mesh);

// ---------------------------------------------------------------- the layer's state

struct ModelSystemState {
  std::uint8_t Initialized = 0;
  ModelMesh** MeshLists = nullptr;  // three lists of MeshListCapacity entries
  int MeshListCapacity = 0;
  int WhiteTexture = -1;
  int BlackTexture = -1;
  int StepRampTexture = -1;
  int SmoothRampTexture = -1;
  ModelRecord* DeferredDraw = nullptr;
  int SavedAddColour[3] = {0, 0, 0};
  int TranslucentDrawSelector = 0;  // 0 all, 1 translucent lists only, 2 opaque list only
  int DrawModeSelector = 0;
  int UserShaderSelector = 0;
  int WorldIdentity = 0;
  void* OwnedBlock = nullptr;
  int DepthReported = 0;  // a frame tree too deep for the walk has been logged
  // The mesh-list allocation (tests make it fail); null: the heap.
  void* (*AllocateWork)(std::size_t size) = nullptr;
};
ModelSystemState& GetModelSystemState();

int InitializeModelSystem();
int TerminateModelSystem();
int DeleteAllModelBases();
int DeleteAllModels();
int MV1_RestoreModelVertexBuffers();
int MV1_ReleaseModelDeviceResources();
int MV1_FlushPendingModelDraw();
int MV1_DrawModelRecord(ModelRecord* model);
int MV1_IsMeshTranslucent(HandleValue model, int meshIndex);
// The record of a live ModelBase or Model handle with the layer started; without `noWait` a
// pending load is waited for first. Null for a bad handle or a failed wait.
ModelBaseRecord* MV1_GetModelBaseRecord(HandleValue handle, int noWait);
ModelRecord* MV1_GetModelRecord(HandleValue handle, int noWait);
void MV1_RefreshInheritedDrawState(ModelFrame* frame, ModelMesh* mesh);
int MV1_ReleaseAnimSlot(HandleValue model, int slot);
int MV1_FreeAuxChain(HandleValue model, int frameIndex, int meshIndex);
int MV1_FreeAuxBuffers(HandleValue model, int frameIndex, int first, int second, int meshIndex);
int GetDefaultRampTexture(int code);
void CreateDefaultModelTextures();
int CreateSmoothRampTexture();
int ReleaseModelBaseRecord(HandleHeader* header);
int ReleaseModelRecord(HandleHeader* header);
// The frame tree depth the inherited-state walk descends to.
inline constexpr int ModelWalkStackSize = 1023;

// The embedded default images (run-length TGA): 0 white, 1 black, 2 the stepped ramp.
const unsigned char* GetDefaultModelImage(int which, int* size);

// ---------------------------------------------------------------- matrices

void MatrixMultiply3x4D(double out[3][4], const double a[3][4], const double b[3][4]);
// A 4x4 matrix of row vectors (translation in the last row) to the 3x4 form.
void MatrixToAffine3x4D(double out[3][4], const double m[4][4]);
void Affine3x4FToMatrix(float out[4][4], const float a[3][4]);
void Affine3x4DToMatrixF(float out[4][4], const double a[3][4]);
void Affine3x4DToF(float out[3][4], const double a[3][4]);
void AffineToMatrixF(float out[4][4], const ModelAffine& a);

// ---------------------------------------------------------------- shared by the back ends

// The vertex-buffer chain a list's vertices go to: rigid (4-bone when instanced) 0, 4-bone 1,
// 8-bone 2; kind 3 goes with the rigid lists; -1 for a kind no back end knows.
int MV1_VertexChainKind(const ModelBaseRecord& base, const ModelTriangleList& list);
// 1 when the mesh's material has normal maps (its vertices carry tangents), else 0.
int MV1_MeshNormalMapped(const ModelBaseMesh& mesh);

// The weight of shape `shape` of a frame: the entry's in mode 1; in mode 0 the entry's plus
// every used animation slot's weight of the shape times the slot's blend weight; 0 otherwise.
float MV1_ShapeWeight(const ModelRecord& model, int frameIndex, const ModelShapeWeight& entry, int shape);
// The shape work arrays of the frame's meshes with shapes made again from the frame's tables,
// then every shape of at least 1e-7 added (unless the Model's shapes are disabled).
void MV1_FillShapeWork(ModelRecord& model, int frameIndex);
// A frame or bone matrix as 12 floats for the device: copied in float mode; in double mode
// converted (`keepView`) or with the view matrix applied in doubles first.
void MV1_DeviceAffineRows(const ModelAffine& matrix, int keepView, float out[12]);
// A shape update of a Model: when its vertices need it, for each frame whose shapes changed
// the work arrays are made again (MV1_FillShapeWork) and `update` is called for every
// triangle list of the frame's meshes with shapes, with the list's entry of the Model and the
// mesh's work array (six floats a mesh vertex). -1 for a bad handle, else 0.
using ModelShapeListUpdate = void (*)(const ModelBaseRecord& base, const ModelBaseMesh& mesh,
                                      const ModelTriangleList& list, ModelListEntry& entry, const float* work);
int MV1_UpdateShapeLists(HandleValue model, ModelShapeListUpdate update);
// The outline of a toon mesh (material kind 1 or 2): false when none is drawn (outlines off
// for the Model in the current shader mode, a shadow-map draw, neither width set); else its
// width in world units: the material's, widened so that the outline shows at least the
// minimum width in pixels (1.125 when none is set) at the frame's origin, measured along the
// view's x axis.
bool MV1_OutlineWidth(const ModelMesh& mesh, double* width);
// The instances of a rigid or skinned list of the frame's Model, packed into draws of at most
// the list's capacity and of what `slots` matrix constants hold: for each draw,
// `write(slot, matrix)` for every matrix its instances use (12 floats from the Model's
// instance array: a rigid list's frame matrix, a skinned list's bones in the order its vertex
// copies name them; a matrix outside the instance block is left out), then `draw(instances)`.
// Nothing is drawn without the instance array, nor for a skinned list without its bone table.
template <class WriteMatrix, class DrawInstances>
void MV1_DrawInstanceBatches(const ModelFrame& frame, const ModelTriangleList& list, int slots,
                             WriteMatrix write, DrawInstances draw) {
  const ModelRecord& model = *frame.Model;
  const ModelBaseRecord& base = *model.Base;
  if (model.InstanceMatrices == nullptr || (list.VertexKind != 0 && list.BoneTable == nullptr))
    return;
  const int frameIndex = static_cast<int>(&frame - model.Frames);
  const int perInstance = list.VertexKind == 0 ? 1 : std::max(list.BoneCount, 1);
  const int capacity = std::clamp(std::min(list.InstanceCapacity, slots / perInstance), 1, slots);
  const int block = std::max(base.InstanceBlockMatrices, 1);
  int next = 0;
  for (int remaining = model.InstanceCount; remaining > 0;) {
    const int batch = std::min(capacity, remaining);
    for (int k = 0; k < batch; ++k) {
      const float* instance =
          model.InstanceMatrices + static_cast<std::size_t>(next + k) * block * 12;
      for (int j = 0; j < perInstance; ++j) {
        const int matrix =
            base.FrameMatrixOffset + (list.VertexKind == 0 ? frameIndex : list.BoneTable[j]);
        if (matrix >= 0 && matrix < block) write(k * perInstance + j, instance + matrix * 12);
      }
    }
    draw(batch);
    next += batch;
    remaining -= batch;
  }
}

// Tests: back to a fresh process (state and back-end tables).
void ResetModelSystemForTest();

}  // namespace ZeDod
