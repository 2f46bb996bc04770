/*
 * Pins down the results of the math routines with small fixed inputs, above all at the edges:
 * overlapping memory, values out of range, degenerate vectors and matrices that can't be inverted.
 * The tests share no variables, but the sine table lives in the library and has to be built before
 * it is read. Matrices are laid out for row vectors, with the translation in row 3. Refused matrix
 * builds return -1, while the vector and plane helpers write -1 into their results instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {
namespace {

TEST(ZdMathMemFunctions, CompareHasTheReversedSignAndMoveHandlesOverlap) {
  // The sign is the opposite of memcmp: the smaller first block gives 1 and the larger gives -1,
  // so a caller that swaps in memcmp would sort backwards. A length of 0 compares equal whatever
  // the bytes are.
  const unsigned char ab[] = {0x61, 0x62}, ac[] = {0x61, 0x63};
  EXPECT_EQ(MemCompare(ab, ac, 2), 1);
  EXPECT_EQ(MemCompare(ac, ab, 2), -1);
  EXPECT_EQ(MemCompare(ab, ab, 2), 0);
  EXPECT_EQ(MemCompare(ab, ac, 0), 0);
  // Read as signed, 0x80 would be -128 and less than 1, and the result would turn into 1.
  const unsigned char high[] = {0x80}, low[] = {0x01};
  EXPECT_EQ(MemCompare(high, low, 1), -1);  // unsigned bytes

  // A forward copy would read bytes it had already overwritten and end as "0123012301".
  char up[] = "0123456789";
  MemMove(up + 4, up, 6);  // target above the source: copied backwards
  EXPECT_STREQ(up, "0123012345");
  // Here the target lies below the source, so the copy must run forwards; run backwards it would
  // give "8967896789".
  char down[] = "0123456789";
  MemMove(down, down + 4, 6);
  EXPECT_STREQ(down, "4567896789");

  std::int32_t ints[3] = {};
  FillInts(ints, -7, 3);
  EXPECT_EQ(ints[2], -7);
  // A length of 0 must write nothing, so the -7 from the fill above survives.
  MemFill(ints, 0, 0);
  EXPECT_EQ(ints[0], -7);
}

TEST(ZdMathTruncation, TowardsZeroAndDefinedOutOfRange) {
  // 1.9 and -1.9 tell truncation from rounding down, which would give -2. 3e10 doesn't fit in 32
  // bits and a not-a-number has no integer value; both come out as INT32_MIN.
  const double values[4] = {1.9, -1.9, 3e10, std::numeric_limits<double>::quiet_NaN()};
  std::int32_t out[4];
  DoublesToInts4(values, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], INT32_MIN);
  EXPECT_EQ(out[3], INT32_MIN);
  EXPECT_EQ(DoubleToInt64(-5e15 - 0.5), -5000000000000000LL);
  // Only a not-a-number differs from itself, so two equal calls that compare unequal prove the
  // result is one.
  EXPECT_EQ(SqrtF(-1.0f) != SqrtF(-1.0f), true);  // not-a-number, no trap
}

// 0.0 and -0.0 compare equal, so the class has to come from the sign bit and not from a
// comparison. 5e-320 lies below the smallest normal double, about 2.2e-308, and is therefore
// denormal.
TEST(ZdMathFloatClass, EveryClass) {
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {1.0, FLOAT_CLASS_POSITIVE_NORMAL},           {-1.0, FLOAT_CLASS_NEGATIVE_NORMAL},
      {0.0, FLOAT_CLASS_POSITIVE_ZERO},             {-0.0, FLOAT_CLASS_NEGATIVE_ZERO},
      {5e-320, FLOAT_CLASS_POSITIVE_DENORMAL},      {-5e-320, FLOAT_CLASS_NEGATIVE_DENORMAL},
      {INFINITY, FLOAT_CLASS_POSITIVE_INFINITY},    {-INFINITY, FLOAT_CLASS_NEGATIVE_INFINITY},
      {std::numeric_limits<double>::quiet_NaN(), FLOAT_CLASS_QUIET_NAN},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFloatClass(c.value), c.expected) << c.value;
}

TEST(ZdMathWide128, ProductAndQuotient) {
  // Words are stored lowest first. (2^64 - 1)^2 = 2^128 - 2^65 + 1, which gives 1, 0, 0xFFFFFFFE,
  // 0xFFFFFFFF and exercises the carries between the words.
  std::uint32_t product[4];
  Mul64To128(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, product);
  EXPECT_EQ(product[0], 1u);
  EXPECT_EQ(product[1], 0u);
  EXPECT_EQ(product[2], 0xFFFFFFFEu);
  EXPECT_EQ(product[3], 0xFFFFFFFFu);

  // The quotient keeps 64 bits although the dividend has 128, so a small divisor under a large
  // dividend loses the upper part.
  struct Case {
    std::uint32_t dividend[4];
    std::uint64_t divisor;
    std::uint64_t quotient;
  } cases[] = {
      {{0, 0, 1, 0}, 2, 0x8000000000000000ull},  // 2^64 / 2
      {{1, 0, 1, 0}, 1, 1},                      // 2^64 + 1: the bit above 63 is dropped
      {{100, 0, 0, 0}, 7, 14},
      {{0, 0, 0, 0}, 5, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t out[2];
    Div128By64(c.dividend, c.divisor, out);
    EXPECT_EQ((std::uint64_t{out[1]} << 32) | out[0], c.quotient) << c.divisor;
  }
  // The product is about 1.2e20, above 2^64, so the round trip works only if the division also
  // uses the upper words.
  Mul64To128(123456789012345ull, 1000000, product);
  std::uint32_t out[2];
  Div128By64(product, 1000000, out);
  EXPECT_EQ((std::uint64_t{out[1]} << 32) | out[0], 123456789012345ull);
}

TEST(ZdMathSineTable, KeyEntries) {
  // The table has to be built before GetSineTable or TableSinCos is used. Index 16384 is a quarter
  // turn, so a full turn takes 65536 steps.
  BuildSineTable();
  const float* table = GetSineTable();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[16384], 1.0f);
  EXPECT_NEAR(table[32768], 0.0f, 1e-6f);
  EXPECT_NEAR(table[49152], -1.0f, 1e-6f);
  float s, c;
  TableSinCos(3.14159265f / 2, &s, &c);
  // The sine is flat at its peak, while the cosine crosses zero at full slope, so a small error in
  // the table index shows far more in c; hence its wider tolerance.
  EXPECT_NEAR(s, 1.0f, 1e-4f);
  EXPECT_NEAR(c, 0.0f, 1e-3f);
  TableSinCos(-3.14159265f / 2, &s, &c);  // negative angles wrap into the table
  EXPECT_NEAR(s, -1.0f, 1e-4f);
}

TEST(ZdMathMatrices, InverseRefusesNearSingularAndLeavesOutput) {
  Matrix m;
  MatrixIdentity(&m);
  m.m[0][0] = 0.00000005f;  // determinant 0.00000005
  Matrix out;
  MatrixIdentity(&out);
  // The 42 is a marker: it proves that a refused inverse leaves the caller's matrix as it was.
  out.m[1][2] = 42;
  EXPECT_EQ(MatrixInverse(&out, &m), -1);
  EXPECT_EQ(out.m[1][2], 42);

  // The determinant is 2 * 4 * 1 * 1 = 8, well away from the refusal limit, and the entries off
  // the diagonal make the inverse more than a set of reciprocals.
  MatrixD a{{{2, 0, 0, 0}, {0, 4, 0, 0}, {1, 0, 1, 0}, {3, 5, 7, 1}}};
  MatrixD inverse, product;
  ASSERT_EQ(MatrixInverseD(&inverse, &a), 0);
  MatrixMultiplyD(&product, &a, &inverse);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12);
  MatrixMultiplyD(&a, &a, &inverse);  // the output may be an input
  EXPECT_NEAR(a.m[3][3], 1.0, 1e-12);
}

TEST(ZdMathMatrices, LookAtPerspectiveOrthoViewport) {
  Vector3D eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
  MatrixD view;
  MatrixLookAtD(&view, &eye, &target, &up);
  // The eye looks along +z, so the axes stay as they are and only the translation is left: the eye
  // maps to the origin and the target to z = 10.
  const double expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(view.m[r][c], expected[r][c], 1e-12) << r << c;

  MatrixD projection;
  MatrixIdentityD(&projection);
  // Equal near and far planes and a zero field of view would both divide by zero; the identity
  // stored before must survive the refusals.
  EXPECT_EQ(MatrixPerspectiveD(&projection, 1.0, 5, 5, 0.75), -1);
  EXPECT_EQ(MatrixPerspectiveD(&projection, 0.0, 1, 100, 0.75), -1);
  EXPECT_EQ(projection.m[0][0], 1.0);
  // With a 90 degree field of view the y scale is 1 / tan(45 degrees) = 1. The depth scale is 101
  // / (101 - 1) = 1.01, and the offset is -1 * 1.01.
  ASSERT_EQ(MatrixPerspectiveD(&projection, 3.14159265358979 / 2, 1, 101, -1), 0);
  EXPECT_NEAR(projection.m[1][1], 1.0, 1e-9);
  EXPECT_NEAR(projection.m[0][0], 0.75, 1e-9);  // a negative aspect means 0.75
  EXPECT_NEAR(projection.m[2][2], 1.01, 1e-9);
  EXPECT_NEAR(projection.m[3][2], -1.01, 1e-9);
  EXPECT_EQ(projection.m[2][3], 1.0);

  MatrixD ortho;
  // A depth range of 0.00001 is refused although it isn't zero. With height 480 and aspect 0.75
  // the width is 480 / 0.75 = 640, hence the scale 2 / 640.
  EXPECT_EQ(MatrixOrthoD(&ortho, 480, 1, 1.00001, 0.75), -1);
  ASSERT_EQ(MatrixOrthoD(&ortho, 480, 0, 100, 0.75), 0);
  EXPECT_NEAR(ortho.m[0][0], 2 / 640.0, 1e-12);
  EXPECT_NEAR(ortho.m[2][2], 0.01, 1e-12);

  MatrixD viewport;
  MatrixViewportD(&viewport, 320, 240, 640, 480);
  // The upper left clip corner lands on pixel (0, 0): x = -1 * 320 + 320 and y = 1 * -240 + 240,
  // so the viewport turns y upside down.
  Vector3D corner{-1, 1, 0.5}, onScreen;
  double w;
  VectorTransform4D(&onScreen, &w, &corner, 1, &viewport);
  EXPECT_EQ(onScreen.x, 0);
  EXPECT_EQ(onScreen.y, 0);
  EXPECT_EQ(w, 1);
}

TEST(ZdMathVectors, GuardsAndTransforms) {
  // A zero vector has no direction, so normalising it answers with -1 components and not with a
  // division by zero.
  Vector3 zero{0, 0, 0}, out;
  VectorNormalize(&out, &zero);
  EXPECT_EQ(out.x, -1);
  EXPECT_EQ(out.z, -1);
  EXPECT_EQ(VectorLength(&zero), 0);
  Vector3 v{3, 4, 0};
  EXPECT_FLOAT_EQ(VectorLength(&v), 5);
  Matrix m;
  MatrixIdentity(&m);
  // Row 3 holds the translation: x becomes 3 + 10 = 13, and stays 3 in the variant that ignores
  // that row.
  m.m[3][0] = 10;
  VectorTransform(&out, &v, &m);
  EXPECT_EQ(out.x, 13);
  VectorTransformNoTranslation(&out, &v, &m);
  EXPECT_EQ(out.x, 3);
  PlaneD plane;
  // The normal is scaled to length 1 first, then d = -(1 * 2) = -2. A flat normal can't be scaled
  // and gives a plane of -1s.
  Vector3D point{0, 2, 0}, normal{0, 5, 0}, flat{0, 0, 0};
  MakePlaneFromPointAndNormal(&plane, &point, &normal);
  EXPECT_EQ(plane.b, 1);
  EXPECT_EQ(plane.d, -2);
  MakePlaneFromPointAndNormal(&plane, &point, &flat);
  EXPECT_EQ(plane.a, -1);
  EXPECT_EQ(plane.d, -1);
}

// An inverted rectangle has its right and bottom raised to its left and top, so it turns empty.
// One wholly outside collapses onto the nearest clip corner.
TEST(ZdMathClipRect, Table) {
  struct Case {
    RectInt rect, clip, expected;
  } cases[] = {
      {{10, 10, 5, 5}, {0, 0, 100, 100}, {10, 10, 10, 10}},
      {{-5, -5, 50, 50}, {0, 0, 20, 30}, {0, 0, 20, 30}},
      {{200, 200, 300, 300}, {0, 0, 100, 100}, {100, 100, 100, 100}},
      {{5, 6, 7, 8}, {0, 0, 100, 100}, {5, 6, 7, 8}},
  };
  // The clip works in place, so the cases are taken by non-const reference.
  for (Case& c : cases) {
    ClipRectToRect(&c.rect, &c.clip);
    EXPECT_EQ(std::memcmp(&c.rect, &c.expected, sizeof(RectInt)), 0)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
}

}  // namespace
}  // namespace ZeDod
