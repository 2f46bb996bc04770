// The 3D half of the draw state: the world, view, pre-projection and projection matrices with
// their combined forms and the view frustum; the camera; the light table; fog; the user shader
// slots and Shader handles; VertexBuffer, IndexBuffer and ShaderConstantBuffer handles; and
// ShadowMap handles with the three shadow-map slots. The front end keeps all of it and sends
// what changed to the device back end lazily. The 2D path uses only the camera reset that every
// draw target gets; the rest serves model drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

// ---------------------------------------------------------------- matrices and frustum

struct Draw3DMatrices {
  MatrixD World, View, PreProjection, Projection;
  Matrix WorldF, ViewF, PreProjectionF, ProjectionF;
  // world x view; view x pre-projection x projection; the full transform to screen pixels
  // and its inverse; the billboard matrix.
  MatrixD WorldView, ViewProjection, Full, FullInverse, Billboard;
  Matrix FullF, DeviceProjectionF;
  int CombinedUpToDate, WorldSent, ViewSent, InverseValid, TexCoordSent;
  // The texture-coordinate transform: enable (or coordinate count), matrix, stage (-1 all).
  int TexCoordEnable, TexCoordStage;
  Matrix TexCoord;
  Vector3D FrustumPoints[8];
  PlaneD Frustum[6];
};

// ---------------------------------------------------------------- camera

struct CameraState {
  Vector3D Position, Target, Up;
  double VerticalAngle, HorizontalAngle, TwistAngle;
  double ScreenCentreX, ScreenCentreY;
  MatrixD LastView;
  int ProjectionKind;  // 0 perspective, 1 orthographic, 2 user matrix
  double Near, Far, DotAspect, FieldOfView, OrthoSize;
  MatrixD UserProjection;
};

// ---------------------------------------------------------------- lights

inline constexpr int MaxLights = 4096;
inline constexpr int MaxDeviceLights = 256;
inline constexpr int LightHandleType = 11;

// The light as the devices take it (type 1 point, 2 spot, 3 directional).
struct LightDescription {
  int Type;
  float Diffuse[4], Specular[4], Ambient[4];
  float Position[3], Direction[3];
  float Range, Falloff;
  float Attenuation0, Attenuation1, Attenuation2;
  float Theta, Phi;
};

struct LightRecord {
  int CheckId;
  HandleValue Handle;
  LightDescription Light;
  int DeviceIndex;  // -1 none
  int Enabled;
  int Changed;
};

struct LightTable {
  LightRecord* Slots[MaxLights];
  int HighWater;  // highest used slot + 1
  int Count;
  int NextId;     // 0..254, then 0 again
  int Changed, LightingDisabled, ForceResend;
  int DeviceSlots[MaxDeviceLights];
  int DeviceCount;  // device indices in use after the last send
  HandleValue DefaultLight;
};

struct MaterialState {
  float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
  float Power;
  int Changed;
};

// ---------------------------------------------------------------- handle records

// Room for a back end's own part of a handle record (its buffer, shader or texture objects).
inline constexpr std::size_t DevicePartBytes = 256;
struct alignas(16) DevicePart {
  unsigned char Bytes[DevicePartBytes];
};

// "Shader" handles: kind 0 vertex, 1 pixel (2 geometry on devices that have it).
struct ShaderHandleRecord {
  HandleHeader Header;
  int Kind;
  void* Bytes;  // the compiled code as given
  int Size;
  DevicePart Device;
};

// "VertexBuffer" and "IndexBuffer" handles: element size, capacity in elements and the
// system-memory copy the device buffer is refilled from.
struct BufferHandleRecord {
  HandleHeader Header;
  int ElementSize;
  int Capacity;
  void* SystemCopy;
  DevicePart Device;
};

// "ShaderConstantBuffer" handles.
struct ShaderConstantBufferHandleRecord {
  HandleHeader Header;
  int Size;
  DevicePart Device;
};

// "ShadowMap" handles: size, depth format, the two texture handles, the biases, the light's
// basis and direction in two view records, the fitted light camera and the blur request.
struct ShadowMapViewRecord {
  Vector3D Side, Up, Direction;
  MatrixD View;
};
struct ShadowMapHandleRecord {
  HandleHeader Header;
  int Width, Height;
  int FloatFlag, BitDepth;
  int Textures[2];  // -1 none
  float Biases[3];  // depth bias, slope bias, a further 0
  int SetUp;        // the device objects exist (its matrices follow the light)
  int Lost;
  int Drawing;
  int BlurStrength;  // 0: no blur after drawing
  double AreaMin[3], AreaMax[3];
  ShadowMapViewRecord Views[2];
  MatrixD LightViewProjection, LightView, LightProjection;
  Matrix LightViewProjectionF;
  DevicePart Device;
};

inline constexpr int ShadowMapSlotCount = 3;
inline constexpr int ShaderTextureSlotCount = 16;

struct UserShaderState {
  int Vertex, Middle, Pixel;  // Shader handles or 0
  int TextureSlots[ShaderTextureSlotCount];  // graph or ShadowMap handles, or 0
  int ShadowMapSlots[ShadowMapSlotCount];    // ShadowMap handles, or 0
  int ShadowMapsInUse;
};

// A shadow-map draw in progress: what it changed, to be put back at its end.
struct ShadowMapDrawSetup {
  int Active;
  HandleValue ShadowMap;
  int RenderTargets[8], Surfaces[8], MipLevels[8];
  int MaskUse, FogEnable;
  Vector3D Position, Target, Up;
  MatrixD View;
  double ScreenCentreX, ScreenCentreY;
  int ProjectionKind;
  double FieldOfView, OrthoSize, Near, Far, DotAspect;
  MatrixD UserProjection, PreProjection;
};

// ---------------------------------------------------------------- the state as a whole

struct Draw3DState {
  Draw3DMatrices Matrices;
  CameraState Camera;
  MaterialState Material;
  UserShaderState Shaders;
  ShadowMapDrawSetup ShadowDraw;
};
// Inline with the projection below, which model and picking code call per point.
inline Draw3DState& GetDraw3DState() {
  static Draw3DState state{};
  return state;
}
LightTable& GetLightTable();

// Called by ResetDrawSettings after the draw screen and the clip are set: the default light,
// identity matrices, the camera projection's reset values and the material.
void ResetDraw3DState();
// The camera record back to zero (the first step of ResetDrawSettings).
void ClearCameraRecord();
// Called by EndGraphicsModule: every light goes, the default one last.
void EndDraw3DState();
// Registers the handle types of this file with their record callbacks (graphics start), and
// unregisters them (graphics end).
void RegisterDraw3DHandleTypes();
void UnregisterDraw3DHandleTypes();

// ---------------------------------------------------------------- matrices

int SetWorldMatrix(const Matrix* matrix);
int SetWorldMatrixD(const MatrixD* matrix);
int SetViewMatrix(const Matrix* matrix);
int SetViewMatrixD(const MatrixD* matrix);
int SetProjectionMatrixD(const MatrixD* matrix);
int SetPreProjectionMatrixD(const MatrixD* matrix);
int SetCameraProjectionMatrix(const Matrix* matrix);
int SetCameraProjectionMatrixD(const MatrixD* matrix);
void UpdateCombinedMatrices();
int ApplyPendingTransforms();
int SetTextureCoordTransform(int enable, const Matrix* matrix, int stage);
int SetDeviceWorldTransform(const Matrix* matrix);
// The point (w = 1) through the full transform, divided by the resulting w.
inline Vector3D ProjectToScreen(Vector3D point) {
  Draw3DMatrices& m = GetDraw3DState().Matrices;
  if (!m.CombinedUpToDate) UpdateCombinedMatrices();
  const double(&f)[4][4] = m.Full.m;
  const double x = point.x * f[0][0] + point.y * f[1][0] + point.z * f[2][0] + f[3][0];
  const double y = point.x * f[0][1] + point.y * f[1][1] + point.z * f[2][1] + f[3][1];
  const double z = point.x * f[0][2] + point.y * f[1][2] + point.z * f[2][2] + f[3][2];
  const double w = point.x * f[0][3] + point.y * f[1][3] + point.z * f[2][3] + f[3][3];
  return {x / w, y / w, z / w};
}
Vector3D UnprojectFromScreen(Vector3D screen);
// corners: eight points of three floats. 1 when the box lies wholly outside the frustum.
int TestBoxInViewFrustum(const float corners[8][3]);

// ---------------------------------------------------------------- camera

int ResetCameraForDrawTarget(int width, int height);
int RebuildCameraProjection();
void ComputeCameraAnglesFromView();
int SetCameraNearFarD(double nearZ, double farZ);
int SetCameraNearFar(float nearZ, float farZ);
int SetCameraPositionAndTargetD(Vector3D position, Vector3D target, Vector3D up);
int SetCameraPositionAndTarget(Vector3 position, Vector3 target, Vector3 up);
int SetCameraScreenCenterD(double x, double y);
int SetCameraPerspectiveD(double fieldOfView);
int SetCameraPerspective(float fieldOfView);
int SetCameraOrthoD(double size);
int SetCameraUserProjectionD(const double matrix[16]);
int SetCameraUserProjectionF(const float matrix[16]);
int SetCameraDotAspectD(double aspect);
int SetCameraDotAspect(float aspect);

// ---------------------------------------------------------------- lights and material

HandleValue CreateLightRecord();
HandleValue CreateDirectionalLight(double x, double y, double z);
int DeleteLight(HandleValue light);
int DeleteAllLightsButDefault();
int EnableLightRecord(HandleValue light);
// The record of a live light, or null.
LightRecord* GetLightRecord(HandleValue light);
int SetLightingEnable(int flag);
int ApplyLightsToDevice();
int ApplyLightsAndShadowMaps();

// ---------------------------------------------------------------- fog

int SetFogEnable(int flag);
int SetFogMode(int mode);
int SetFogColour(int colour);
int SetFogRange(float start, float end);
int RefreshDeviceRenderStates();
// The stored fog mode, colour and range sent to the device as they stand: the setters above
// send only changes, so values stored while the device held its own defaults (the draw-state
// reset, a device made anew) reach it here.
int SendFogStateToDevice();

// ---------------------------------------------------------------- user shaders and buffers

HandleValue CreateShaderHandle(int shaderType, const void* bytes, int size, int asyncFlag);
ShaderHandleRecord* GetShaderRecord(HandleValue shader);
int SetUserVertexShader(int shader);
int SetUserPixelShader(int shader);
int ClearUserMiddleShader();
int SetShaderTextureSlot(int slot, int handle);
int UpdateShaderTextureMovies();

// The record of a live VertexBuffer or IndexBuffer (load waited for), or null.
BufferHandleRecord* GetBufferRecord(HandleValue buffer);
// Gives a new buffer handle its element size and capacity with a zeroed system copy; the
// device buffer is made on the first upload. 0 or -1.
int PrepareBufferRecord(HandleValue buffer, int elementSize, int capacity);
int SetVertexBufferData(const void* data, int count, HandleValue buffer);
int SetIndexBufferData(const void* data, int count, HandleValue buffer);
ShaderConstantBufferHandleRecord* GetShaderConstantBufferRecord(HandleValue buffer);
int DeleteAllVertexBuffers();
int DeleteAllIndexBuffers();
int DeleteAllShaders();
int DeleteAllShaderConstantBuffers();

// ---------------------------------------------------------------- shadow maps

ShadowMapHandleRecord* GetShadowMapRecord(HandleValue shadowMap);
int SetShadowMapLightDirection(Vector3D direction, HandleValue shadowMap);
int SetShadowMapSlot(int slot, HandleValue shadowMap);
int ClearShadowMapSlot(int slot);
int EndShadowMapDrawSetup();
int FitShadowMapCamera(ShadowMapHandleRecord* record);
int UpdateShadowMapParams();

}  // namespace ZeDod
