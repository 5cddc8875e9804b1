// Time-driven steps shared by both renderers: rotation play, shape animation, frame rate.
#pragma once

#include <cstdint>

#include "icon_types.h"

namespace glyphbox {

uint32_t SceneNow(const SceneState& scene);

// Advances each axis whose play is on by its step once its interval has passed.
void StepRotation(SceneState& scene, uint32_t now);

// Moves to the next shape when the animation interval has passed; true when it moved.
bool StepAnimation(SceneState& scene, const _IconPtr* model, uint32_t now);

// Counts one frame and refreshes the rate every 200 ms.
void CountFrame(SceneState& scene, uint32_t now);

// Resets what a new model resets: enable flags for its vertices, shape 0, rotation angles 0.
void ResetForModel(SceneState& scene, const _IconPtr& model);

}  // namespace glyphbox
