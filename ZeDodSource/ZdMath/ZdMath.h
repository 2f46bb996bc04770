// The library's own memory and math functions: byte fills, copies and compares, thin
// wrappers over the standard floating-point routines, truncating conversions, 128-bit
// arithmetic for the clock conversions, the 65536-entry sine table, and the 4 x 4 matrix
// and vector operations of the 2D and 3D transforms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeDod {

// ---------------------------------------------------------------- memory

void MemFill(void* target, int value, std::size_t size);
void FillInts(void* target, std::int32_t value, std::size_t count);
void MemCopy(void* target, const void* source, std::size_t size);
void MemMove(void* target, const void* source, std::size_t size);
// 0 when equal; at the first difference -1 when the first range's byte is the greater and
// 1 when it is the smaller (the reverse of the usual sign; callers only test for 0).
int MemCompare(const void* first, const void* second, std::size_t size);

// ---------------------------------------------------------------- math wrappers

void SinCosF(float angle, float* sine, float* cosine);
void SinCosD(double angle, double* sine, double* cosine);
float PowF(float x, float y);
double Atan2D(double y, double x);
float ExpF(float x);
float AcosF(float x);
double Log10D(double x);
float SqrtF(float x);
double SqrtD(double x);
std::int64_t DoubleToInt64(double value);
void FloatsToInts4(const float* values, std::int32_t* out);
void DoublesToInts4(const double* values, std::int32_t* out);

// The runtime's floating-point classes.
enum FloatClass : int {
  FLOAT_CLASS_SIGNALING_NAN = 0x0001,
  FLOAT_CLASS_QUIET_NAN = 0x0002,
  FLOAT_CLASS_NEGATIVE_INFINITY = 0x0004,
  FLOAT_CLASS_NEGATIVE_NORMAL = 0x0008,
  FLOAT_CLASS_NEGATIVE_DENORMAL = 0x0010,
  FLOAT_CLASS_NEGATIVE_ZERO = 0x0020,
  FLOAT_CLASS_POSITIVE_ZERO = 0x0040,
  FLOAT_CLASS_POSITIVE_DENORMAL = 0x0080,
  FLOAT_CLASS_POSITIVE_NORMAL = 0x0100,
  FLOAT_CLASS_POSITIVE_INFINITY = 0x0200,
};
int GetFloatClass(double value);
// Decimal text of a 32-bit integer in the library's wide char code (UTF-16 here).
char16_t* WideIntToString(std::int32_t value, char16_t* buffer);

// ---------------------------------------------------------------- 128-bit arithmetic

// Values are four 32-bit words, least significant first.
void Mul64To128(std::uint64_t a, std::uint64_t b, std::uint32_t* out);
// The quotient of a 128-bit dividend by a non-zero 64-bit divisor, kept to its low 64 bits
// (written as two words into out).
void Div128By64(const std::uint32_t* dividend, std::uint64_t divisor, std::uint32_t* out);

// ---------------------------------------------------------------- sine table

inline constexpr int SineTableSize = 65536;
inline constexpr float SineTableIndexScale = 10430.378f;  // 65536 / 2 pi
void BuildSineTable();
// The table (built by BuildSineTable during the library start).
const float* GetSineTable();
// Fast sine and cosine through the table.
void TableSinCos(float angle, float* sine, float* cosine);

// ---------------------------------------------------------------- matrices and vectors

// Row-major 4 x 4 matrices ([r][c] at 4r + c); row vectors multiplied from the left; the
// translation in row 3; left-handed, looking along +z.
struct Matrix {
  float m[4][4];
};
struct MatrixD {
  double m[4][4];
};
struct Vector3 {
  float x, y, z;
};
struct Vector3D {
  double x, y, z;
};
struct PlaneD {
  double a, b, c, d;
};
struct RectInt {
  std::int32_t left, top, right, bottom;
};

void MatrixIdentity(Matrix* out);
void MatrixIdentityD(MatrixD* out);
void MatrixFloatToDouble(MatrixD* out, const Matrix* in);
void MatrixDoubleToFloat(Matrix* out, const MatrixD* in);
// out may be a or b.
void MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
void MatrixMultiplyD(MatrixD* out, const MatrixD* a, const MatrixD* b);
void MatrixTranspose(Matrix* out, const Matrix* in);
// -1 (out unchanged) when the determinant is within 0.0000001 of 0.
int MatrixInverse(Matrix* out, const Matrix* in);
int MatrixInverseD(MatrixD* out, const MatrixD* in);
void MatrixLookAtD(MatrixD* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up);
int MatrixPerspectiveD(MatrixD* out, double fov, double nearZ, double farZ, double aspect);
int MatrixOrthoD(MatrixD* out, double size, double nearZ, double farZ, double aspect);
void MatrixViewportD(MatrixD* out, double x, double y, double width, double height);

float VectorDot(const Vector3* a, const Vector3* b);
float VectorLength(const Vector3* v);
void VectorNormalize(Vector3* out, const Vector3* in);
void VectorNormalizeD(Vector3D* out, const Vector3D* in);
void VectorSubtractD(Vector3D* out, const Vector3D* a, const Vector3D* b);
void VectorCrossD(Vector3D* out, const Vector3D* a, const Vector3D* b);
void VectorTransform(Vector3* out, const Vector3* v, const Matrix* m);
void VectorTransformNoTranslation(Vector3* out, const Vector3* v, const Matrix* m);
void VectorTransform4D(Vector3D* out, double* outW, const Vector3D* v, double w, const MatrixD* m);
void MakePlaneFromPointAndNormal(PlaneD* plane, const Vector3D* point, const Vector3D* normal);
int ClipRectToRect(RectInt* rect, const RectInt* clip);

}  // namespace ZeDod
