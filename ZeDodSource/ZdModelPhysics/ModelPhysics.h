// The physics world a Model owns, torn down when the Model goes. Nothing here builds or steps
// a world: a loader that gives Models physics fills these records, and the teardown only
// relies on every object being deletable through its own destructor.
#pragma once

#include <cstdint>

class btCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionShape;
class btTypedConstraint;

namespace ZeDod {

struct ModelRecord;

struct ModelPhysicsWorld {
  btCollisionConfiguration* Configuration;
  btCollisionDispatcher* Dispatcher;
  btBroadphaseInterface* Broadphase;
  btConstraintSolver* Solver;
  btDiscreteDynamicsWorld* World;
  btCollisionShape* HeldObject;  // kept beside the world (a shape the bodies share)
};

struct ModelRigidBodyState {
  std::int32_t KeptAlive;
  btCollisionShape* Object;  // owned
  std::int32_t Values[2];
};

struct ModelJointState {
  std::int32_t KeptAlive;
  btTypedConstraint* Constraint;  // owned by the world
};

int MV1_TeardownModelPhysics(ModelRecord* model);
int MV1_ReleaseRigidBodyState(ModelRigidBodyState* state);
int MV1_ReleaseJointState(ModelJointState* state);
// 0, or -1 when the record has no dynamics world (left unchanged).
int MV1_DestroyPhysicsWorld(ModelPhysicsWorld* world);

}  // namespace ZeDod
