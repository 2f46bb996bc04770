// 4 x 4 matrices, 3-vectors, planes and the rectangle clip.
#include <cmath>

#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

namespace {

// One body serves Matrix and MatrixD; the integers 1 and 0 convert to the element type.
template <typename M>
void Identity(M* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1 : 0;
}

// With row vectors multiplied from the left, the product applies a first and then b, so swapping
// the arguments changes the transform.
template <typename M>
void Multiply(M* out, const M* a, const M* b) {
  M result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      result.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                       a->m[r][3] * b->m[3][c];
  *out = result;  // written only after every input was read, so out may alias a or b
}

// The inverse by cofactors over the determinant, computed in T.
template <typename T, typename M>
int Inverse(M* out, const M* in) {
  // Element [r][c] becomes a[4r + c]. Working from this copy also lets out and in be the same
  // matrix.
  T a[16];
  for (int i = 0; i < 16; ++i) a[i] = in->m[i / 4][i % 4];
  T inv[16];
  // The cofactors are stored already transposed: inv[4], in row 1 column 0, is the signed minor of
  // a[1], in row 0 column 1. No separate transpose follows, so the index pattern and signs of each
  // block must stay together.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along row 0, using the cofactors of a[0] to a[3], which the transposed layout puts at
  // inv[0], inv[4], inv[8] and inv[12].
  const T determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // The limit is absolute, not relative to the matrix's scale: a uniform scale of 0.004 has
  // determinant 0.000000064 and is refused. The test must come before the division and before the
  // first write to out.
  if (determinant > static_cast<T>(-0.0000001) && determinant < static_cast<T>(0.0000001)) return -1;
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = inv[i] / determinant;
  return 0;
}

}  // namespace

void MatrixIdentity(Matrix* out) { Identity(out); }
void MatrixIdentityD(MatrixD* out) { Identity(out); }

void MatrixFloatToDouble(MatrixD* out, const Matrix* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
}

// Narrowing rounds each element to float, so a trip through Matrix does not give back the exact
// doubles.
void MatrixDoubleToFloat(Matrix* out, const MatrixD* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
}

void MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) { Multiply(out, a, b); }
void MatrixMultiplyD(MatrixD* out, const MatrixD* a, const MatrixD* b) { Multiply(out, a, b); }

void MatrixTranspose(Matrix* out, const Matrix* in) {
  // The local result allows transposing in place; otherwise [0][1] would be overwritten before
  // [1][0] had read it.
  Matrix result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result.m[r][c] = in->m[c][r];
  *out = result;
}

// Cofactors and determinant are computed in float here, so near the limit this can decide
// differently from MatrixInverseD.
int MatrixInverse(Matrix* out, const Matrix* in) { return Inverse<float>(out, in); }
int MatrixInverseD(MatrixD* out, const MatrixD* in) { return Inverse<double>(out, in); }

// Builds the view matrix from three perpendicular axes. The target must differ from the eye, and
// up must not be parallel to the line between them; otherwise a zero-length axis is divided by 0
// in VectorNormalizeD.
void MatrixLookAtD(MatrixD* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up) {
  Vector3D z, x, y;
  VectorSubtractD(&z, target, eye);
  // The operand order fixes the handedness: x = up × z, then y = z × x. Lengths do not matter
  // until the axes are normalized afterwards.
  VectorCrossD(&x, up, &z);
  VectorCrossD(&y, &z, &x);
  VectorNormalizeD(&x, &x);
  VectorNormalizeD(&y, &y);
  VectorNormalizeD(&z, &z);
  // The axes stand in the columns, and the last row moves the eye to the origin. An eye at (0, 0,
  // -5) looking at the origin with up (0, 1, 0) gives unit axes and a last row of (0, 0, 5, 1), so
  // the target lands 5 ahead.
  const double rows[4][4] = {
      {x.x, y.x, z.x, 0},
      {x.y, y.y, z.y, 0},
      {x.z, y.z, z.z, 0},
      {-(x.x * eye->x + x.y * eye->y + x.z * eye->z), -(y.x * eye->x + y.y * eye->y + y.z * eye->z),
       -(z.x * eye->x + z.y * eye->y + z.z * eye->z), 1},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = rows[r][c];
}

int MatrixPerspectiveD(MatrixD* out, double fov, double nearZ, double farZ, double aspect) {
  // Aspect is height over width, so a negative value selects a 4:3 screen.
  if (aspect < 0) aspect = 0.75;
  const double s = std::sin(fov / 2), c = std::cos(fov / 2);
  // Guards the two divisions below, by the depth range and by the sine of half the angle (in
  // radians). On -1 out has not been written.
  if (std::fabs(farZ - nearZ) < 0.0001 || std::fabs(s) < 0.0001) return -1;
  MatrixD result{};
  // Depth runs from 0 at nearZ to 1 at farZ after the division by w. With 1 and 101, q is 1.01: z
  // = 1 gives 0, and z = 101 gives 101 / 101.
  const double q = farZ / (farZ - nearZ);
  result.m[1][1] = c / s;
  result.m[0][0] = (c / s) * aspect;
  result.m[2][2] = q;
  result.m[3][2] = -q * nearZ;
  // Copies the view z into w, which makes the later division by w shrink distant points; [3][3]
  // must stay 0 for this.
  result.m[2][3] = 1;
  *out = result;
  return 0;
}

int MatrixOrthoD(MatrixD* out, double size, double nearZ, double farZ, double aspect) {
  if (aspect < 0) aspect = 0.75;
  if (std::fabs(nearZ - farZ) < 0.0001) return -1;
  MatrixD result{};
  // Size is the visible height and must not be 0. With 480 and aspect 0.75 the visible width is
  // 640.
  result.m[0][0] = 2 / (size / aspect);
  result.m[1][1] = 2 / size;
  result.m[2][2] = 1 / (farZ - nearZ);
  // With [2][2] this maps nearZ to 0 and farZ to 1; w stays 1, so distance does not change size.
  result.m[3][2] = nearZ / (nearZ - farZ);
  result.m[3][3] = 1;
  *out = result;
  return 0;
}

void MatrixViewportD(MatrixD* out, double x, double y, double width, double height) {
  MatrixD result{};
  result.m[0][0] = width / 2;
  // The minus turns y upwards into screen y downwards.
  result.m[1][1] = -height / 2;
  result.m[2][2] = 1;
  result.m[3][3] = 1;
  // x and y are the viewport's centre, not its corner. For 640 x 480 centred at (320, 240), the
  // clip point (-1, 1) lands on (0, 0).
  result.m[3][0] = x;
  result.m[3][1] = y;
  result.m[3][2] = 0;
  *out = result;
}

float VectorDot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

float VectorLength(const Vector3* v) {
  const float squared = VectorDot(v, v);
  // The limit applies to the square, so lengths below about 0.0003 count as 0.
  if (squared < 0.0000001f) return 0;
  return SqrtF(squared);
}

void VectorNormalize(Vector3* out, const Vector3* in) {
  const float squared = VectorDot(in, in);
  // A vector too short to have a direction gives (-1, -1, -1), which is not of unit length.
  if (squared < 0.0000001f) {
    *out = {-1, -1, -1};
    return;
  }
  const float length = SqrtF(squared);
  *out = {in->x / length, in->y / length, in->z / length};
}

// Has no short-vector case like VectorNormalize, so the input must not have length 0. All three
// quotients are formed before out is assigned, which MatrixLookAtD relies on when it normalizes in
// place.
void VectorNormalizeD(Vector3D* out, const Vector3D* in) {
  const double length = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
  *out = {in->x / length, in->y / length, in->z / length};
}

void VectorSubtractD(Vector3D* out, const Vector3D* a, const Vector3D* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
}

// The whole result is formed before the assignment, so out may be a or b. Swapping a and b
// reverses its direction.
void VectorCrossD(Vector3D* out, const Vector3D* a, const Vector3D* b) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

// Treats v as a point with w = 1 and drops the resulting w, so it does not divide for perspective.
void VectorTransform(Vector3* out, const Vector3* v, const Matrix* m) {
  const Vector3 in = *v;
  *out = {in.x * m->m[0][0] + in.y * m->m[1][0] + in.z * m->m[2][0] + m->m[3][0],
          in.x * m->m[0][1] + in.y * m->m[1][1] + in.z * m->m[2][1] + m->m[3][1],
          in.x * m->m[0][2] + in.y * m->m[1][2] + in.z * m->m[2][2] + m->m[3][2]};
}

// Leaves out row 3, as suits directions, which must not move with the origin.
void VectorTransformNoTranslation(Vector3* out, const Vector3* v, const Matrix* m) {
  const Vector3 in = *v;
  *out = {in.x * m->m[0][0] + in.y * m->m[1][0] + in.z * m->m[2][0],
          in.x * m->m[0][1] + in.y * m->m[1][1] + in.z * m->m[2][1],
          in.x * m->m[0][2] + in.y * m->m[1][2] + in.z * m->m[2][2]};
}

void VectorTransform4D(Vector3D* out, double* outW, const Vector3D* v, double w, const MatrixD* m) {
  const Vector3D in = *v;
  double result[4];
  // The caller's w scales the translation row: 1 for a point, 0 for a direction. The division by
  // the resulting w is left to the caller.
  for (int c = 0; c < 4; ++c) result[c] = in.x * m->m[0][c] + in.y * m->m[1][c] + in.z * m->m[2][c] + w * m->m[3][c];
  *out = {result[0], result[1], result[2]};
  if (outW != nullptr) *outW = result[3];
}

void MakePlaneFromPointAndNormal(PlaneD* plane, const Vector3D* point, const Vector3D* normal) {
  const double squared = normal->x * normal->x + normal->y * normal->y + normal->z * normal->z;
  if (squared < 0.000000001) {
    *plane = {-1, -1, -1, -1};
    return;
  }
  const double length = std::sqrt(squared);
  plane->a = normal->x / length;
  plane->b = normal->y / length;
  plane->c = normal->z / length;
  // Makes ax + by + cz + d equal 0 at the given point. Normal (0, 2, 0) through (5, 3, 1) gives
  // the plane (0, 1, 0, -3).
  plane->d = -(plane->a * point->x + plane->b * point->y + plane->c * point->z);
}

int ClipRectToRect(RectInt* rect, const RectInt* clip) {
  // A reversed rectangle collapses to zero width at its left side; the sides are not swapped.
  if (rect->left > rect->right) rect->right = rect->left;
  if (rect->top > rect->bottom) rect->bottom = rect->top;
  auto clamp = [](std::int32_t& value, std::int32_t low, std::int32_t high) {
    if (value > high) {
      value = high;
    } else if (value < low) {
      value = low;
    }
  };
  // Each side is clamped separately, so a rectangle wholly outside becomes empty on the nearest
  // edge: 700 to 800 against 0 to 640 gives 640 to 640. The clip rectangle itself must be ordered.
  clamp(rect->bottom, clip->top, clip->bottom);
  clamp(rect->top, clip->top, clip->bottom);
  clamp(rect->right, clip->left, clip->right);
  clamp(rect->left, clip->left, clip->right);
  // The answer is 0 even for an empty result, so callers have to compare the sides themselves.
  return 0;
}

}  // namespace ZeDod
