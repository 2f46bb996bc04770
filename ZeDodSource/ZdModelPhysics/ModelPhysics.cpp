/*
 * Frees a model's physics in two stages: first what the rigid body and joint records hold, then
 * the world with everything still registered in it. Joint records only drop their pointer, because
 * the world stage deletes the constraints. A null World ends a repeated teardown early.
 */
#include "ZeDodSource/ZdModelPhysics/ModelPhysics.h"

#include <btBulletDynamicsCommon.h>

#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

int MV1_ReleaseRigidBodyState(ModelRigidBodyState* state) {
  if (state->KeptAlive) return 0;
  delete state->Object;
  state->Object = nullptr;
  state->Values[0] = state->Values[1] = 0;
  return 0;
}

int MV1_ReleaseJointState(ModelJointState* state) {
  // The constraint itself leaves with the world.
  if (!state->KeptAlive) state->Constraint = nullptr;
  return 0;
}

int MV1_DestroyPhysicsWorld(ModelPhysicsWorld* world) {
  btDiscreteDynamicsWorld* dynamics = world->World;
  if (dynamics == nullptr) return -1;
  // From the highest index down, so a removal never shifts an element still to be visited.
  for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
    // Removing a constraint also unregisters it from its two bodies, so this loop must finish
    // before any body is deleted.
    btTypedConstraint* constraint = dynamics->getConstraint(i);
    if (constraint == nullptr) continue;
    dynamics->removeConstraint(constraint);
    delete constraint;
  }
  for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = dynamics->getCollisionObjectArray()[i];
    btRigidBody* body = btRigidBody::upcast(object);
    // A Bullet body does not delete its motion state, so that goes first, while the body can still
    // name it.
    if (body != nullptr && body->getMotionState() != nullptr) delete body->getMotionState();
    dynamics->removeCollisionObject(object);
    delete object;
  }
  delete world->HeldObject;
  world->HeldObject = nullptr;
  // The world refers to the solver, broadphase and dispatcher without owning them, so it goes
  // before them.
  delete world->World;
  world->World = nullptr;
  delete world->Solver;
  world->Solver = nullptr;
  delete world->Broadphase;
  world->Broadphase = nullptr;
  delete world->Dispatcher;
  world->Dispatcher = nullptr;
  delete world->Configuration;
  world->Configuration = nullptr;
  return 0;
}

int MV1_TeardownModelPhysics(ModelRecord* model) {
  const ModelBaseRecord* base = model->Base;
  if (base != nullptr) {
    // A null array ends the loop at once, whatever the count says.
    for (int i = 0; i < base->RigidBodyCount && model->RigidBodies != nullptr; ++i) {
      MV1_ReleaseRigidBodyState(&model->RigidBodies[i]);
    }
    for (int i = 0; i < base->JointCount && model->Joints != nullptr; ++i) MV1_ReleaseJointState(&model->Joints[i]);
  }
  MV1_DestroyPhysicsWorld(&model->Physics);
  return 0;
}

}  // namespace ZeDod
