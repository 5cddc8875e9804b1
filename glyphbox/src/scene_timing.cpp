#include "scene_timing.h"

#include <chrono>

namespace glyphbox {

uint32_t SceneNow(const SceneState& scene) {
  if (scene.clock != nullptr) return scene.clock();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void StepRotation(SceneState& scene, uint32_t now) {
  float* angles[3] = {&scene.rotation.x, &scene.rotation.y, &scene.rotation.z};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!scene.rotationStarted[axis]) {
      scene.rotationStarted[axis] = true;
      scene.rotationLast[axis] = now;
    }
    const RotationPlay& play = scene.rotationPlay[axis];
    if (!play.enabled || play.step == 0.0f || play.interval == 0) continue;
    if (now - scene.rotationLast[axis] > play.interval) {
      *angles[axis] += play.step;
      scene.rotationLast[axis] = now;
    }
  }
}

bool StepAnimation(SceneState& scene, const _IconPtr* model, uint32_t now) {
  if (!scene.animationStarted) {
    scene.animationStarted = true;
    scene.animationLast = now;
  }
  if (model == nullptr || !scene.animationEnabled || model->shapeCount <= 1) return false;
  if (static_cast<int32_t>(now - scene.animationLast) < static_cast<int32_t>(scene.animationInterval)) return false;
  scene.animationLast = now;
  scene.shapeIndex = scene.shapeIndex + 1 >= model->shapeCount ? 0 : scene.shapeIndex + 1;
  return true;
}

void CountFrame(SceneState& scene, uint32_t now) {
  if (!scene.rateStarted) {
    scene.rateStarted = true;
    scene.rateLast = now;
  }
  ++scene.frameCounter;
  const uint32_t elapsed = now - scene.rateLast;
  if (elapsed >= 200) {
    scene.frameRate = static_cast<double>(scene.frameCounter) / static_cast<double>(elapsed) * 1000.0;
    scene.frameCounter = 0;
    scene.rateLast = now;
  }
}

void ResetForModel(SceneState& scene, const _IconPtr& model) {
  const auto n = static_cast<std::size_t>(model.vertexCount);
  scene.vertexEnable.assign(n, 1);
  scene.texCoordEnable.assign(n, 1);
  scene.shapeIndex = 0;
  scene.rotation = {0, 0, 0};
}

}  // namespace glyphbox
