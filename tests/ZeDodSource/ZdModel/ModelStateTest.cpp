// The inherited draw state along a Model's frame tree against a plain recursive computation,
// the change bits of subtrees, the matrix helpers, the physics teardown over Bullet and the
// default images.
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdModel/ModelTestSupport.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;
using zd_test::LoadModel;
using zd_test::ModelOf;

class ModelState : public zd_test::ModelLayerTest {};

// What one frame or mesh should have inherited. `scale` means something only where hasScale is
// true.
struct Expected {
  int visible;
  bool hasScale;
  float scale[16];
  float opacity;
};

// The rule written out plainly: a node's inherited values from its source's.
Expected Inherit(const Expected& source, int visible, int hasScale, const float* scale, float opacity) {
  // Visibility is an AND and opacity a product down the chain: opacity 0.5 under a source of 0.25
  // gives 0.125, and one hidden ancestor hides everything below it.
  Expected e{};
  e.visible = visible && source.visible;
  e.hasScale = source.hasScale || hasScale;
  // The colour scales are multiplied element by element, not as matrices. With a scale on one side
  // only, that one is taken as it is: 0.5 under 1.5 gives 0.75, and 0.5 under a source without a
  // scale stays 0.5.
  for (int i = 0; i < 16; ++i) {
    if (source.hasScale && hasScale) e.scale[i] = scale[i] * source.scale[i];
    else if (source.hasScale) e.scale[i] = source.scale[i];
    else if (hasScale) e.scale[i] = scale[i];
  }
  e.opacity = opacity * source.opacity;
  return e;
}

// Walks a frame and everything below it depth first. A frame's result is the source for its own
// meshes and for its child frames, so it has to be computed before either.
void Recurse(const ModelFrame& frame, const Expected& source, std::vector<Expected>& frames,
             std::vector<Expected>& meshes, const ModelRecord& model) {
  const Expected mine = Inherit(source, frame.Visible, frame.HasColourScale, frame.ColourScale, frame.Opacity);
  // The frames, and likewise the meshes, lie in one array of the Model, so subtracting its start
  // from the address gives the index.
  frames[&frame - model.Frames] = mine;
  for (int i = 0; i < frame.BaseFrame->MeshCount; ++i) {
    const ModelMesh& mesh = frame.Meshes[i];
    meshes[&mesh - model.Meshes] = Inherit(mine, mesh.Visible, mesh.HasColourScale, mesh.ColourScale, mesh.Opacity);
  }
  for (const ModelFrame* child = frame.FirstChild; child != nullptr; child = child->NextSibling)
    Recurse(*child, mine, frames, meshes, model);
}

// Builds the expected state of the whole Model from its own fields and compares it with what the
// layer stored. An ASSERT here returns from this helper only, so the calling test goes on; `when`
// tells which call failed.
void ExpectSameAsRecursive(const ModelRecord& model, const char* when) {
  const int frameCount = model.Base->FrameCount;
  std::vector<Expected> frames(frameCount), meshes(model.MeshCount);
  Expected root{};
  root.visible = model.Visible;
  root.hasScale = model.HasColourScale != 0;
  for (int i = 0; i < 16; ++i) root.scale[i] = model.ColourScale[i];
  root.opacity = model.Opacity;
  // The Model can have several top frames. Each is started from the Model's own values, which act
  // as the source above the tree.
  for (int f = 0; f < frameCount; ++f)
    if (model.Frames[f].Parent == nullptr) Recurse(model.Frames[f], root, frames, meshes, model);
  for (int f = 0; f < frameCount; ++f) {
    const ModelFrame& fr = model.Frames[f];
    ASSERT_EQ(fr.InheritedVisible, frames[f].visible) << when << " frame " << f;
    ASSERT_EQ(fr.InheritedHasColourScale != 0, frames[f].hasScale) << when << " frame " << f;
    // Floats are compared exactly. That holds while the layer multiplies from the top down, one
    // level at a time, as Inherit does; another order of the same factors could round differently.
    ASSERT_EQ(fr.InheritedOpacity, frames[f].opacity) << when << " frame " << f;
    // Without a scale in the chain, the stored sixteen values are not part of the result and are
    // left unchecked.
    if (frames[f].hasScale) {
      for (int i = 0; i < 16; ++i) ASSERT_EQ(fr.InheritedColourScale[i], frames[f].scale[i]) << when << f;
    }
  }
  for (int m = 0; m < model.MeshCount; ++m) {
    const ModelMesh& me = model.Meshes[m];
    ASSERT_EQ(me.DrawFlag, meshes[m].visible) << when << " mesh " << m;
    ASSERT_EQ(me.InheritedOpacity, meshes[m].opacity) << when << " mesh " << m;
    if (meshes[m].hasScale) {
      for (int i = 0; i < 16; ++i) ASSERT_EQ(me.InheritedColourScale[i], meshes[m].scale[i]) << when << m;
    }
  }
}

// A random tree of `frames` frames (several top frames among them), written as a file of ours
// and read back; each frame has up to two one-triangle meshes.
zd_test::ModelFileData RandomTree(std::mt19937& rng, int frames, const char* name) {
  modeldata::ModelFileSpec spec;
  spec.Materials.resize(1);
  spec.Frames.resize(frames);
  for (int f = 0; f < frames; ++f) {
    // The draw gives -1 to f - 1, so a parent comes before its child, as the file reader demands.
    // For f = 5, rng() % 6 gives 0 to 5 and the result is -1 to 4. The cast comes before the
    // subtraction because the generator's numbers are unsigned and could not hold -1.
    spec.Frames[f].Parent = f == 0 ? -1 : static_cast<int>(rng() % (f + 1)) - 1;
    // Three of four further top frames are given a parent after all, which keeps top frames few
    // and the tree deep enough to be worth walking.
    if (f > 0 && spec.Frames[f].Parent < 0 && rng() % 4 != 0) spec.Frames[f].Parent = static_cast<int>(rng() % f);
    const int meshes = static_cast<int>(rng() % 3);
    for (int m = 0; m < meshes; ++m) modeldata::AddTriangleMesh(spec.Frames[f], modeldata::MeshSpec{});
  }
  return zd_test::WriteAndReadModel(spec, name);
}

// Visible comes out 1 four times in five, scales run from 0 to 1.75 in quarters and opacity from 0
// to 1 in eighths, all exact in a float. The scale is filled even when hasScale is 0, so code that
// ignores the flag gives a wrong result.
void Randomise(std::mt19937& rng, int& visible, int& hasScale, float* scale, float& opacity) {
  visible = rng() % 5 != 0;
  hasScale = rng() % 2;
  for (int i = 0; i < 16; ++i) scale[i] = 0.25f * static_cast<float>(rng() % 8);
  opacity = 0.125f * static_cast<float>(rng() % 9);
}

TEST_F(ModelState, InheritedStateEqualsAPlainRecursiveWalk) {
  StartOnDevice();
  // The seed is fixed, and numbers are taken with % and not through a distribution, so the same
  // tree and values come out with any standard library.
  std::mt19937 rng(20261213);
  const auto tree = RandomTree(rng, 300, "random_300");
  const HandleValue handle = LoadModel(tree).Model;
  ASSERT_GT(handle, 0);
  ModelRecord& model = *ModelOf(handle);
  Randomise(rng, model.Visible, model.HasColourScale, model.ColourScale, model.Opacity);
  // The Model itself stays visible. Hidden, it would make every inherited flag 0 and the
  // visibility checks would prove nothing.
  model.Visible = 1;
  for (int f = 0; f < 300; ++f) {
    ModelFrame& fr = model.Frames[f];
    Randomise(rng, fr.Visible, fr.HasColourScale, fr.ColourScale, fr.Opacity);
  }
  for (int m = 0; m < model.MeshCount; ++m) {
    ModelMesh& me = model.Meshes[m];
    Randomise(rng, me.Visible, me.HasColourScale, me.ColourScale, me.Opacity);
  }
  // The whole-model bit: everything from the first frame and its siblings.
  MV1_RefreshInheritedDrawState(&model.Frames[0], nullptr);
  ExpectSameAsRecursive(model, "whole model");
  // ChangeFlagsSize is in bytes, hence the division by 4. The refresh must leave no bit set
  // anywhere, or a later raise on such an object would be ignored.
  for (int w = 0; w < model.ChangeFlagsSize / 4; ++w) EXPECT_EQ(model.ChangeFlags[w], 0u) << w;

  // Changes in a few subtrees, raised as a loader would; refreshing from any changed frame
  // climbs to its highest changed ancestor.
  for (int round = 0; round < 20; ++round) {
    const int f = static_cast<int>(rng() % 300);
    ModelFrame& fr = model.Frames[f];
    Randomise(rng, fr.Visible, fr.HasColourScale, fr.ColourScale, fr.Opacity);
    ChangeFlags_Raise(fr.Change);
    // Follows the first children down to a leaf, or stays at the changed frame if it has none.
    // Starting the refresh there shows that it climbs to the changed frame and does not treat the
    // leaf alone.
    ModelFrame* deepest = &fr;
    while (deepest->FirstChild != nullptr) deepest = deepest->FirstChild;
    MV1_RefreshInheritedDrawState(deepest, nullptr);
    ExpectSameAsRecursive(model, "subtree");
    EXPECT_FALSE(ChangeFlags_IsSet(fr.Change));
  }
  // A mesh alone, with its frame unchanged.
  ModelMesh* mesh = nullptr;
  // Takes the first mesh, or leaves the pointer null if the random tree has none, which the ASSERT
  // reports.
  for (int m = 0; m < model.MeshCount && mesh == nullptr; ++m) mesh = &model.Meshes[m];
  ASSERT_NE(mesh, nullptr);
  mesh->Opacity = 0.5f;
  // Set by hand as if the translucency had already been worked out. The refresh must drop that
  // stored answer, since it depends on the opacity just changed.
  mesh->TranslucencyComputed = 1;
  ChangeFlags_Raise(mesh->Change);
  MV1_RefreshInheritedDrawState(nullptr, mesh);
  ExpectSameAsRecursive(model, "mesh");
  EXPECT_FALSE(ChangeFlags_IsSet(mesh->Change));
  EXPECT_EQ(mesh->TranslucencyComputed, 0);
}

TEST_F(ModelState, ChangeBitsCoverExactlyTheSubtree) {
  StartOnDevice();
  std::mt19937 rng(7);
  const auto tree = RandomTree(rng, 120, "random_120");
  const HandleValue handle = LoadModel(tree).Model;
  ASSERT_GT(handle, 0);
  ModelRecord& model = *ModelOf(handle);
  // The expected bit numbers are computed from the file's data, apart from the descriptors that
  // ChangeFlags_Raise uses.
  const zd_test::ModelLayout layout = zd_test::LayOutBits(tree);
  const int words = model.ChangeFlagsSize / 4;
  // Frame 0 is a top frame, and 119 is the last one and so has no children, because parents come
  // first. The other two lie in between.
  for (int f : {0, 5, 37, 119}) {
    // Loading leaves bits set, and a raise does nothing for an object whose own bit is set.
    // Without this the raise below could be skipped.
    std::memset(model.ChangeFlags, 0, static_cast<std::size_t>(model.ChangeFlagsSize));
    ChangeFlags_Raise(model.Frames[f].Change);
    // Expected: the bits of f and of every frame whose parent chain reaches f, with their meshes.
    std::vector<std::uint32_t> expected(words);
    for (int g = 0; g < 120; ++g) {
      int up = g;
      while (up != -1 && up != f) up = tree.Frames[up].Parent;
      // The climb ended above a top frame without meeting f, so g is outside the subtree. For g
      // equal to f the climb stops at once, so f itself is included.
      if (up != f) continue;
      // Bit b is bit b % 32 of word b / 32: bit 37 is bit 5 of word 1.
      expected[layout.FrameBit[g] / 32] |= 1u << (layout.FrameBit[g] % 32);
      for (int i = 0; i < tree.Frames[g].MeshCount; ++i) {
        const int b = layout.MeshBit[tree.Frames[g].FirstMesh + i];
        expected[b / 32] |= 1u << (b % 32);
      }
    }
    for (int w = 0; w < words; ++w) EXPECT_EQ(model.ChangeFlags[w], expected[w]) << "frame " << f << " word " << w;
    // Clearing must take away the same bits that the raise set, with nothing left of the subtree.
    ChangeFlags_Clear(model.Frames[f].Change);
    for (int w = 0; w < words; ++w) EXPECT_EQ(model.ChangeFlags[w], 0u) << "frame " << f << " word " << w;
  }
  // Raising an object whose own bit is already set does nothing.
  std::memset(model.ChangeFlags, 0, static_cast<std::size_t>(model.ChangeFlagsSize));
  *model.Frames[0].Change.Word |= model.Frames[0].Change.Descriptor->Bit;
  // Only the frame's own bit is set here, not those below it. An unchanged copy shows that the
  // raise stops at the own bit and takes it to mean that the subtree is already marked.
  const std::vector<std::uint32_t> before(model.ChangeFlags, model.ChangeFlags + words);
  ChangeFlags_Raise(model.Frames[0].Change);
  EXPECT_EQ(std::vector<std::uint32_t>(model.ChangeFlags, model.ChangeFlags + words), before);
}

TEST_F(ModelState, ATreeDeeperThanTheWalkStopsThereAndSaysSoOnce) {
  StartOnDevice();
  const int levels = 1100;  // as make_test_models writes it
  const HandleValue handle = LoadModel(zd_test::ReadTestModel("deep_tree")).Model;
  ASSERT_GT(handle, 0);
  ModelRecord& model = *ModelOf(handle);
  // The spine has 1100 frames and every spine frame but the first has a leaf beside it, so there
  // are 1100 + 1099 = 2199.
  ASSERT_EQ(model.Base->FrameCount, 2 * levels - 1);
  const int frames = model.Base->FrameCount;
  model.Frames[0].Opacity = 0.5f;
  // A product of these opacities is never negative, so -1 marks a frame the walk did not reach.
  for (int f = 0; f < frames; ++f) model.Frames[f].InheritedOpacity = -1.0f;  // "never computed"
  // Frame k of the spine is at index 2k - 1, with its leaf at 2k, except for the first at 0. Spine
  // frame 1000 is frame 1999 and its leaf frame 2000.
  const auto spine = [&](int k) -> ModelFrame& { return model.Frames[k == 0 ? 0 : 2 * k - 1]; };
  MV1_RefreshInheritedDrawState(&model.Frames[0], nullptr);
  EXPECT_EQ(spine(0).InheritedOpacity, 0.5f);
  EXPECT_EQ(spine(1000).InheritedOpacity, 0.5f);
  EXPECT_EQ(model.Frames[2000].InheritedOpacity, 0.5f);  // the leaf beside spine frame 1000
  EXPECT_EQ(spine(1050).InheritedOpacity, -1.0f);
  EXPECT_EQ(spine(levels - 1).InheritedOpacity, -1.0f);
  EXPECT_EQ(GetModelSystemState().DepthReported, 1);
  // The deepest frame the walk reached: everything above it is done, everything below not.
  int reached = 0;
  while (reached + 1 < levels && spine(reached + 1).InheritedOpacity == 0.5f) ++reached;
  // The limit is checked as a narrow range, so a small change in how the walk counts its levels
  // does not break the test. What matters is that it stops cleanly: no frame of the spine past
  // that point is touched.
  EXPECT_GE(reached, 1020);
  EXPECT_LE(reached, 1023);
  for (int k = reached + 1; k < levels; ++k) ASSERT_EQ(spine(k).InheritedOpacity, -1.0f) << k;
  // Marks the tree as changed once more so that the second refresh has work to do. DepthReported
  // staying at 1 shows that the message is not repeated.
  model.ChangeFlags[0] |= 1u;
  ChangeFlags_Raise(model.Frames[0].Change);
  MV1_RefreshInheritedDrawState(&model.Frames[0], nullptr);
  EXPECT_EQ(GetModelSystemState().DepthReported, 1);
}

TEST(ModelMatrices, MultiplyAppliesAThenB) {
  // a: scale x by 2 and move by (1, 0, 0); b: a quarter turn about z (x -> y) and move by (0, 0, 5).
  const double a[3][4] = {{2, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const double b[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 5}};
  double out[3][4];
  // The result comes first among the arguments, then the matrix applied first. With column vectors
  // this is b times a. In the other order the first row would be (0, -2, 0, 1) and the point (1,
  // 2, 3) would land on (-3, 1, 8).
  MatrixMultiply3x4D(out, a, b);
  // The point (1, 2, 3): a gives (3, 2, 3); b gives (-2, 3, 8).
  const double p[3] = {1, 2, 3};
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = out[i][0] * p[0] + out[i][1] * p[1] + out[i][2] * p[2] + out[i][3];
  EXPECT_EQ(r[0], -2);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(r[2], 8);
  const double expected[3][4] = {{0, -1, 0, 0}, {2, 0, 0, 1}, {0, 0, 1, 5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out[i][j], expected[i][j]) << i << j;

  // Row vectors with the translation in the last row, to the 3x4 form and back.
  const double rows[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
  double affine[3][4];
  // The conversion transposes: affine[i][j] is rows[j][i]. The 10 at rows[3][0] lands in
  // affine[0][3] and the 6 at rows[1][2] in affine[2][1].
  MatrixToAffine3x4D(affine, rows);
  EXPECT_EQ(affine[0][3], 10);
  EXPECT_EQ(affine[2][1], 6);
  float back[4][4];
  // The 3x4 form does not store the column 0, 0, 0, 1, so the way back has to supply it. The
  // values are small whole numbers, so the step to float loses nothing.
  Affine3x4DToMatrixF(back, affine);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(back[i][j], static_cast<float>(rows[i][j])) << i << j;
}

// ---------------------------------------------------------------- physics

// Deletions seen by the test: every object here records its name when it goes.
std::vector<std::string>& Deleted() {
  static std::vector<std::string> names;
  return names;
}

// Wraps a Bullet class so that deleting it through a pointer to that class records the name. The
// `override` on the destructor fails to compile for a base without a virtual one. The name is kept
// as a bare pointer, so it must be a string literal or outlive the object.
template <typename Base>
struct Named : Base {
  template <typename... A>
  explicit Named(const char* n, A&&... args) : Base(std::forward<A>(args)...), name(n) {}
  ~Named() override { Deleted().push_back(name); }
  const char* name;
};

// Keeps a std::string, unlike Named, because the names of motions and bodies are put together at
// run time.
struct NamedMotion : btDefaultMotionState {
  explicit NamedMotion(std::string n) : name(std::move(n)) {}
  ~NamedMotion() override { Deleted().push_back(name); }
  std::string name;
};

// The mass of 1 makes the body dynamic. Bullet does not delete a body's motion state or shape with
// the body, so the teardown has to do so, and the separate names show it.
struct NamedBody : btRigidBody {
  NamedBody(std::string n, btMotionState* motion, btCollisionShape* shape)
      : btRigidBody(1.0, motion, shape), name(std::move(n)) {}
  ~NamedBody() override { Deleted().push_back(name); }
  std::string name;
};

TEST_F(ModelState, PhysicsWorldIsEmptiedFromTheTopDownThenDeletedInOrder) {
  StartOnDevice();
  auto spec = modeldata::CubeModel();
  spec.RigidBodies = 3;
  spec.Joints = 2;
  const HandleValue handle = LoadModel(zd_test::WriteAndReadModel(spec, "cube_physics")).Model;
  ASSERT_GT(handle, 0);
  ModelRecord& model = *ModelOf(handle);
  ModelPhysicsWorld& w = model.Physics;
  // Bullet keeps plain pointers to the parts passed in and does not own them. They are made from
  // the configuration up to the world and have to be deleted the other way round.
  w.Configuration = new Named<btDefaultCollisionConfiguration>("configuration");
  w.Dispatcher = new Named<btCollisionDispatcher>("dispatcher", w.Configuration);
  w.Broadphase = new Named<btDbvtBroadphase>("broadphase");
  w.Solver = new Named<btSequentialImpulseConstraintSolver>("solver");
  w.World = new Named<btDiscreteDynamicsWorld>("world", w.Dispatcher, w.Broadphase, w.Solver, w.Configuration);
  // The three bodies share this shape, so it may go only after the last of them. The box shapes in
  // the rigid body records are separate objects and are not used by the world.
  w.HeldObject = new Named<btSphereShape>("held", 1.0f);
  NamedBody* bodies[3];
  for (int i = 0; i < 3; ++i) {
    model.RigidBodies[i].Object = new Named<btBoxShape>(i == 1 ? "kept shape" : "shape", btVector3(1, 1, 1));
    // Values other than 0, so that the teardown's clearing of the record can be seen, and its
    // absence for the record kept alive.
    model.RigidBodies[i].Values[0] = model.RigidBodies[i].Values[1] = 7;
    bodies[i] = new NamedBody("body " + std::to_string(i), new NamedMotion("motion " + std::to_string(i)),
                              w.HeldObject);
    w.World->addRigidBody(bodies[i]);
  }
  model.RigidBodies[1].KeptAlive = 1;
  btCollisionShape* kept = model.RigidBodies[1].Object;
  for (int j = 0; j < 2; ++j) {
    // Constraint j ties body j to body j + 1. Each constraint refers to both bodies, so the
    // constraints must leave the world before any body is deleted.
    auto* c = new Named<btPoint2PointConstraint>(j == 0 ? "constraint 0" : "constraint 1", *bodies[j],
                                                 *bodies[j + 1], btVector3(0, 0, 0), btVector3(0, 0, 0));
    w.World->addConstraint(c);
    model.Joints[j].Constraint = c;
  }
  model.Joints[1].KeptAlive = 1;

  EXPECT_EQ(MV1_TeardownModelPhysics(&model), 0);
  // First the shapes of records 0 and 2, as record 1 is kept alive. Then the world is emptied from
  // its last entry: constraints 1 and 0, then bodies 2 to 0, each after its motion state. The held
  // shape follows, and then the world and its parts in the reverse of their making.
  const std::vector<std::string> expected = {"shape", "shape", "constraint 1", "constraint 0", "motion 2", "body 2",
                                             "motion 1", "body 1", "motion 0", "body 0", "held", "world", "solver",
                                             "broadphase", "dispatcher", "configuration"};
  EXPECT_EQ(Deleted(), expected);
  EXPECT_EQ(model.RigidBodies[0].Object, nullptr);
  EXPECT_EQ(model.RigidBodies[0].Values[0], 0);
  EXPECT_EQ(model.RigidBodies[1].Object, kept);
  EXPECT_EQ(model.RigidBodies[1].Values[0], 7);
  EXPECT_EQ(model.Joints[0].Constraint, nullptr);
  // KeptAlive leaves the record's pointer as it was, but constraint 1 itself was deleted with the
  // rest of the world. The pointer may be compared with null here, not followed.
  EXPECT_NE(model.Joints[1].Constraint, nullptr);
  EXPECT_EQ(w.World, nullptr);
  EXPECT_EQ(w.Configuration, nullptr);
  // A second teardown finds nothing; a record without a world answers -1.
  Deleted().clear();
  // With the mark taken off, the second teardown deletes the kept shape, the one thing still left.
  // It answers 0 although the world is gone, while MV1_DestroyPhysicsWorld on its own answers -1.
  model.RigidBodies[1].KeptAlive = 0;
  model.Joints[1].Constraint = nullptr;
  EXPECT_EQ(MV1_DestroyPhysicsWorld(&w), -1);
  EXPECT_EQ(MV1_TeardownModelPhysics(&model), 0);
  EXPECT_EQ(Deleted(), (std::vector<std::string>{"kept shape"}));
  Deleted().clear();
  // The Model's release runs the teardown (nothing is left here; the leak check sees the rest).
  EXPECT_EQ(ReleaseHandle(handle, 0, 0), 0);
}

// ---------------------------------------------------------------- default images

struct ImageCase {
  int which;
  int width, height;
  std::string (*pixel)(int x);  // RGBA of column x
};

std::string Rgba(int r, int g, int b, int a) {
  // The string is built from a list of four characters, so bytes of 0 are kept. Built from a C
  // string it would end at the first of them.
  return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
}

TEST(ModelDefaultImages, DecodeWithImageMagickAndTheLibraryToTheSamePixels) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const ImageCase cases[] = {
      {0, 8, 8, [](int) { return Rgba(255, 255, 255, 255); }},
      {1, 8, 8, [](int) { return Rgba(0, 0, 0, 255); }},
      {2, 256, 8, [](int x) {
         // Four bands of 64 columns: x / 64 gives 0 to 3 and the levels 0, 85, 170 and 255. Column
         // 130 is in band 2 and has 170.
         const int level = (x / 64) * 0x55;
         return Rgba(level, level, level, 255);
       }},
  };
  const int sizes[] = {84, 76, 172};
  const std::string dir = "/tmp/zd-model-images-" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  for (const ImageCase& c : cases) {
    int size = 0;
    const unsigned char* data = GetDefaultModelImage(c.which, &size);
    ASSERT_EQ(size, sizes[c.which]);
    const std::string path = dir + "/" + std::to_string(c.which) + ".tga";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data, 1, static_cast<std::size_t>(size), f), static_cast<std::size_t>(size));
    // Closed before the converter starts, since buffered bytes would otherwise not be in the file
    // it reads.
    std::fclose(f);
    FILE* pipe = ::popen(("convert " + path + " rgba:-").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string decoded;
    char buffer[4096];
    // Appends by count, because the raw pixels contain bytes of 0. The loop ends when a read gives
    // nothing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) decoded.append(buffer, n);
    ::pclose(pipe);
    std::string expected;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) expected += c.pixel(x);
    EXPECT_EQ(decoded, expected) << path;

    BaseImage image{};
    // No path is given, so the library decodes the same bytes from memory. Both decoders are thus
    // held against one table of expected pixels.
    ASSERT_EQ(LoadBaseImageByPath(nullptr, data, static_cast<std::size_t>(size), 1, 0, &image, nullptr, nullptr), 0);
    ASSERT_EQ(image.Width, c.width);
    ASSERT_EQ(image.Height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        int r, g, b, a;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        if (c.which != 0) a = 255;  // 24-bit images have no alpha of their own
        ASSERT_EQ(Rgba(r, g, b, a), c.pixel(x)) << c.which << " at " << x << "," << y;
      }
    }
    DisposeBaseImage(&image);
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(ModelState, DefaultTexturesAreMadeOnceAndAgainAfterADeviceLoss) {
  StartOnDevice();
  // A reference, not a copy: the checks after the device loss must see the handles as they are
  // then.
  ModelSystemState& s = GetModelSystemState();
  CreateDefaultModelTextures();
  EXPECT_GT(s.WhiteTexture, 0);
  EXPECT_GT(s.BlackTexture, 0);
  const int step = GetDefaultRampTexture(-1);
  const int smooth = GetDefaultRampTexture(-2);
  EXPECT_GT(step, 0);
  EXPECT_GT(smooth, 0);
  // The second request must answer with the handle already made; a new texture for each call would
  // pile up. Only -1 and -2 name a ramp here, so -3 and 0 answer -1.
  EXPECT_EQ(GetDefaultRampTexture(-1), step);
  EXPECT_EQ(GetDefaultRampTexture(-2), smooth);
  EXPECT_EQ(GetDefaultRampTexture(-3), -1);
  EXPECT_EQ(GetDefaultRampTexture(0), -1);
  // Deleting the graphs also has to set the stored handles back to -1. A stale number would count
  // as already made, and the requests below would return a texture that is gone.
  EXPECT_EQ(DeleteGraphsMarkedForDeviceLoss(), 0);
  EXPECT_EQ(s.WhiteTexture, -1);
  EXPECT_EQ(s.BlackTexture, -1);
  EXPECT_EQ(s.StepRampTexture, -1);
  EXPECT_EQ(s.SmoothRampTexture, -1);
  EXPECT_GT(GetDefaultRampTexture(-2), 0);
  CreateDefaultModelTextures();
  EXPECT_GT(s.WhiteTexture, 0);
}

}  // namespace
