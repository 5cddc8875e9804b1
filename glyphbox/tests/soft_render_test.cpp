#include <gtest/gtest.h>

#include <cmath>

#include "d3d_math.h"
#include "demo/demo_icon.h"
#include "fixtures.h"
#include "icon_model.h"
#include "scene_timing.h"
#include "soft_scene.h"

namespace {

_IconPtr Decode(const std::vector<uint8_t>& bytes) {
  _IconPtr m;
  EXPECT_EQ(glyphbox::DecodeIconModel(bytes, m), glyphbox::kModelOk);
  return m;
}

std::size_t CountNot(const std::vector<uint32_t>& px, uint32_t colour) {
  std::size_t n = 0;
  for (uint32_t p : px) n += (p | 0xFF000000u) != (colour | 0xFF000000u);
  return n;
}

TEST(D3DMath, LookAtAndPerspectiveProjectTheTargetToTheCentre) {
  using namespace glyphbox;
  const IconPoint eye{0, 5, -9}, at{0, 2.5f, 0};
  const Mat4 vp = MatrixMultiply(MatrixLookAtLH(eye, at, {0, 1, 0}), MatrixPerspectiveFovLH(0.785398f, 4.0f / 3, 1, 100));
  float c[4];
  TransformPoint(vp, at, c);
  EXPECT_NEAR(c[0] / c[3], 0, 1e-5);
  EXPECT_NEAR(c[1] / c[3], 0, 1e-5);
  const float dist = std::sqrt(2.5f * 2.5f + 81.0f);
  EXPECT_NEAR(c[3], dist, 1e-4);  // w is the view depth
  EXPECT_NEAR(c[2] / c[3], (100.0f / 99.0f) * (1 - 1 / dist), 1e-5);
  // Rotation about Y by 90 degrees takes +x to -z (left-handed, row vectors).
  TransformPoint(MatrixRotationY(static_cast<float>(M_PI / 2)), {1, 0, 0}, c);
  EXPECT_NEAR(c[0], 0, 1e-6);
  EXPECT_NEAR(c[2], -1, 1e-6);
  const IconPoint n = Vec3Normalize({10, 10, -10});
  EXPECT_NEAR(n.x, 1 / std::sqrt(3.0f), 1e-6);
  EXPECT_EQ(Vec3Normalize({0, 0, 0}).x, 0.0f);
}

TEST(SoftRender, FillModesAndInvalidValues) {
  const _IconPtr model = Decode(MakeDemoIconModel(0));
  struct Case {
    int32_t fill;
    std::size_t min, max;  // pixels differing from the background
  };
  const Case cases[] = {{1, 1, 40}, {2, 100, 2500}, {3, 3000, 30000}, {99, 3000, 30000}, {0, 3000, 30000}};
  for (const Case& c : cases) {
    glyphbox::SoftView view(200, 150);
    SceneState scene = glyphbox::StillScene(model, 0);
    scene.fillMode = c.fill;
    glyphbox::FillVertexBuffer(view, scene, &model, 0);
    glyphbox::DrawScene(view, scene, &model, 0);
    const std::size_t drawn = CountNot(view.device.Pixels(), scene.backgroundColour);
    EXPECT_GE(drawn, c.min) << "fill " << c.fill;
    EXPECT_LE(drawn, c.max) << "fill " << c.fill;
  }
}

TEST(SoftRender, TextureLightsAndHint) {
  // A red triangle facing the camera fills the centre.
  fixtures::Model tri = fixtures::Triangle(0x001F);
  tri.positions = {{-8192, 0, 0}, {8192, 0, 0}, {0, -16384, 0}};
  const _IconPtr model = Decode(tri.Bytes());
  glyphbox::SoftView view(200, 150);
  SceneState scene = glyphbox::StillScene(model, 0);
  scene.projectionAspect = 4.0f / 3;
  glyphbox::FillVertexBuffer(view, scene, &model, 0);
  glyphbox::DrawScene(view, scene, &model, 0);
  const auto centre = [&] { return view.device.Pixels()[75 * 200 + 100] & 0xFFFFFF; };
  EXPECT_EQ(centre(), 0xF80000u);  // full brightness from light 0's white ambient
  EXPECT_EQ(view.device.Pixels()[0] & 0xFFFFFF, scene.backgroundColour & 0xFFFFFF);

  // Without light 0 only the global ambient (0x20) lights it.
  scene.lights[0].enabled = 0;
  glyphbox::ApplyLights(view, scene);
  glyphbox::DrawScene(view, scene, &model, 0);
  EXPECT_EQ(centre(), 0x1F0000u);

  // The eighth light lights as well.
  scene.lights[7] = scene.lights[0];
  scene.lights[7].enabled = 1;
  scene.lights[7].type = 3;
  scene.lights[7].ambient = {1, 1, 1, 0};
  glyphbox::ApplyLights(view, scene);
  glyphbox::DrawScene(view, scene, &model, 0);
  EXPECT_EQ(centre(), 0xF80000u);

  // Texture off: the lit white of the vertices.
  scene.textureEnabled = 0;
  glyphbox::FillVertexBuffer(view, scene, &model, 0);
  glyphbox::DrawScene(view, scene, &model, 0);
  EXPECT_EQ(centre(), 0xFFFFFFu);

  // The frame-rate text is drawn in the hint colour inside its rectangle.
  scene.showHint = 1;
  scene.frameRate = 88.0;
  scene.hintColour = 0xFF123456;
  glyphbox::DrawScene(view, scene, &model, 0);
  std::size_t hint = 0, outside = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      if ((view.device.Pixels()[static_cast<std::size_t>(y * 200 + x)] & 0xFFFFFF) != 0x123456) continue;
      (x >= 3 && x < 100 && y >= 3 && y < 20 ? hint : outside)++;
    }
  EXPECT_GT(hint, 20u);
  EXPECT_EQ(outside, 0u);
}

TEST(SoftRender, VertexBufferFollowsTheModelAndFlags) {
  const _IconPtr small = Decode(fixtures::Triangle().Bytes());
  const _IconPtr big = Decode(MakeDemoIconModel(0));
  glyphbox::SoftView view(64, 48);
  SceneState scene = glyphbox::StillScene(small, 0);
  ASSERT_EQ(glyphbox::FillVertexBuffer(view, scene, &small, 0), 0);
  EXPECT_EQ(view.vertexBuffer.size(), 3u);
  scene = glyphbox::StillScene(big, 0);
  ASSERT_EQ(glyphbox::FillVertexBuffer(view, scene, &big, 1), 0);
  EXPECT_EQ(view.vertexBuffer.size(), 36u);  // grown, not overrun
  EXPECT_EQ(glyphbox::FillVertexBuffer(view, scene, &big, 2), glyphbox::kEFail);
  EXPECT_EQ(glyphbox::FillVertexBuffer(view, scene, nullptr, 0), glyphbox::kEFail);
  // A cleared flag freezes the vertex at its last position.
  const float before = view.vertexBuffer[5].y;
  scene.vertexEnable[5] = 0;
  glyphbox::FillVertexBuffer(view, scene, &big, 0);
  EXPECT_EQ(view.vertexBuffer[5].y, before);
  EXPECT_EQ(view.vertexBuffer[6].y, big.positions[6].y);
}

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

TEST(SceneTiming, RotationAnimationAndRate) {
  const _IconPtr model = Decode(MakeDemoIconModel(0));
  SceneState scene;
  scene.clock = FakeClock;
  g_now = 1000;
  glyphbox::StepRotation(scene, g_now);  // first use starts the clock
  EXPECT_EQ(scene.rotation.y, 0.0f);
  glyphbox::StepRotation(scene, 1001);  // not more than the 1 ms interval
  EXPECT_EQ(scene.rotation.y, 0.0f);
  glyphbox::StepRotation(scene, 1002);
  EXPECT_FLOAT_EQ(scene.rotation.y, 0.003f);
  scene.rotationPlay[1].step = 0;
  glyphbox::StepRotation(scene, 2000);
  EXPECT_FLOAT_EQ(scene.rotation.y, 0.003f);

  EXPECT_FALSE(glyphbox::StepAnimation(scene, &model, 1000));
  EXPECT_FALSE(glyphbox::StepAnimation(scene, &model, 1199));
  EXPECT_TRUE(glyphbox::StepAnimation(scene, &model, 1200));
  EXPECT_EQ(scene.shapeIndex, 1);
  scene.animationInterval = 0;
  EXPECT_TRUE(glyphbox::StepAnimation(scene, &model, 1200));
  EXPECT_EQ(scene.shapeIndex, 0);  // wraps
  const _IconPtr single = Decode(fixtures::Triangle().Bytes());
  EXPECT_FALSE(glyphbox::StepAnimation(scene, &single, 5000));

  for (uint32_t t = 0; t < 10; ++t) glyphbox::CountFrame(scene, 1000 + t * 10);
  EXPECT_EQ(scene.frameRate, 0.0);  // under 200 ms
  glyphbox::CountFrame(scene, 1200);
  EXPECT_NEAR(scene.frameRate, 55.0, 1e-9);  // 11 frames in 200 ms
}

}  // namespace
