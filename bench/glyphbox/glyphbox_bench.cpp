// glyphbox_bench [SAVE.psu]
// 1. Icon model decoding in MB/s, beside a plain copy of the same model bytes.
// 2. Software rendering of the save's icon at 200 x 150 in frames per second on one core
//    (draw + present copy), beside clearing and presenting an empty frame.
// The save defaults to the real sample; without it the demo icon model is used.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo_icon.h"
#include "icon_model.h"
#include "save_container.h"
#include "scene_timing.h"
#include "soft_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `step` repeatedly for about `seconds`; returns runs per second.
template <typename F>
double Rate(double seconds, F&& step) {
  const auto start = Clock::now();
  long runs = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) step();
    runs += 16;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(runs) / elapsed;
}

volatile uint32_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : std::string(MEMDECK_SAMPLES_DIR) + "/BESCES-50501REZ.psu";
  std::vector<uint8_t> model;
  glyphbox::SaveContainer save;
  glyphbox::LoadPsuFile(path, save);
  if (auto icon = glyphbox::IconFileData(save, 0)) {
    model = *icon;
  } else {
    std::printf("%s has no icon; using the demo icon model\n", path.c_str());
    path = "demo icon";
    model = MakeDemoIconModel(0);
  }
  _IconPtr decoded;
  if (glyphbox::DecodeIconModel(model, decoded) != glyphbox::kModelOk) {
    std::fprintf(stderr, "the icon model of %s does not decode\n", path.c_str());
    return 1;
  }
  std::printf("icon: %s, %zu bytes, %d shapes, %d vertices\n", path.c_str(), model.size(), decoded.shapeCount,
              decoded.vertexCount);

  // 1. Decoding.
  const double mb = static_cast<double>(model.size()) / 1e6;
  std::vector<uint8_t> copy;
  const double copyRate = Rate(1.0, [&] {
    copy.assign(model.begin(), model.end());
    g_sink = g_sink + copy[copy.size() / 2];
  });
  const double decodeRate = Rate(1.0, [&] {
    _IconPtr m;
    glyphbox::DecodeIconModel(model, m);
    g_sink = g_sink + m.texture[100];
  });
  std::printf("decode: %.1f MB/s; baseline copy %.1f MB/s; decode / copy = %.4f\n", decodeRate * mb,
              copyRate * mb, decodeRate / copyRate);

  // 2. Rendering at 200 x 150.
  constexpr int kWidth = 200, kHeight = 150;
  std::vector<uint32_t> presented(static_cast<std::size_t>(kWidth) * kHeight);
  auto present = [&](const glyphbox::SoftDevice& device) {
    std::memcpy(presented.data(), device.Pixels().data(), presented.size() * 4);
    g_sink = g_sink + presented[presented.size() / 2];
  };
  glyphbox::SoftView empty(kWidth, kHeight);
  const double emptyFps = Rate(1.0, [&] {
    empty.device.Clear(0xFFD4D0C8, 1.0f);
    present(empty.device);
  });
  glyphbox::SoftView view(kWidth, kHeight);
  SceneState scene = glyphbox::StillScene(decoded, 0);
  scene.projectionAspect = 4.0f / 3;
  glyphbox::FillVertexBuffer(view, scene, &decoded, 0);
  uint32_t frame = 0;
  const double iconFps = Rate(2.0, [&] {
    scene.rotation.y += 0.003f;  // the default rotation play, one step per frame
    if (++frame % 50 == 0 && decoded.shapeCount > 1) {
      scene.shapeIndex = (scene.shapeIndex + 1) % decoded.shapeCount;
      glyphbox::FillVertexBuffer(view, scene, &decoded, scene.shapeIndex);
    }
    glyphbox::DrawScene(view, scene, &decoded, 0);
    present(view.device);
  });
  std::printf("render 200x150: %.0f frames/s; baseline clear+present %.0f frames/s; render / baseline = %.4f%s\n",
              iconFps, emptyFps, iconFps / emptyFps, iconFps >= 500 ? "" : " (below the 500 frames/s aim)");
  return 0;
}
