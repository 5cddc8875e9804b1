#include <QCoreApplication>

#include <cmath>

#include "ps2icon.h"
#include "qt_surface.h"

CPS2IconScene::CPS2IconScene() : alive_(std::make_shared<bool>(true)) {}

CPS2IconScene::~CPS2IconScene() {
  *alive_ = false;
  StopTimer();
}

CPS2IconScene& CPS2IconScene::operator=(const CPS2IconScene& other) {
  if (this != &other) {
    const int32_t slot = scene_.iconSlot;
    scene_ = other.scene_;
    scene_.iconSlot = slot;
  }
  return *this;
}

void CPS2IconScene::SetPlay(int axis, int32_t enabled, float step, int32_t interval) {
  RotationPlay& play = scene_.rotationPlay[static_cast<std::size_t>(axis)];
  play.enabled = enabled;
  play.step = step;
  play.interval = static_cast<uint32_t>(interval);
}

void CPS2IconScene::Get3(const IconPoint& p, float* x, float* y, float* z) {
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
}

void CPS2IconScene::SetAnimation(int32_t enabled, int32_t interval) {
  scene_.animationEnabled = enabled;
  scene_.animationInterval = static_cast<uint32_t>(interval);
}

void CPS2IconScene::GetAnimation(int32_t* enabled, int32_t* interval) const {
  if (enabled) *enabled = scene_.animationEnabled;
  if (interval) *interval = static_cast<int32_t>(scene_.animationInterval);
}

void CPS2IconScene::CreateVerticeLimit(int32_t n) { scene_.vertexEnable.assign(static_cast<std::size_t>(std::max(n, 0)), 1); }
void CPS2IconScene::CreateTextureXYLimit(int32_t n) {
  scene_.texCoordEnable.assign(static_cast<std::size_t>(std::max(n, 0)), 1);
}

void CPS2IconScene::SetVerticeLimit(int32_t vertex, int32_t flag) {
  if (vertex >= 0 && static_cast<std::size_t>(vertex) < scene_.vertexEnable.size()) {
    scene_.vertexEnable[static_cast<std::size_t>(vertex)] = flag;
  }
}

void CPS2IconScene::SetTextureXYLimit(int32_t vertex, int32_t flag) {
  if (vertex >= 0 && static_cast<std::size_t>(vertex) < scene_.texCoordEnable.size()) {
    scene_.texCoordEnable[static_cast<std::size_t>(vertex)] = flag;
  }
}

uint32_t CPS2IconScene::D3DColor2DWORD(const float c[4]) {
  auto q = [](float f) { return static_cast<uint32_t>(static_cast<int32_t>(f * 255.0f)) & 0xFFu; };
  return 0xFF000000u | (q(c[0]) << 16) | (q(c[1]) << 8) | q(c[2]);
}

void CPS2IconScene::DWORD2D3DColor(uint32_t argb, float c[4]) {
  c[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  c[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  c[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  c[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

void CPS2IconScene::SetBaseBackground(uint32_t colour) {
  scene_.backgroundColour = colour;
  scene_.hintColour = (colour ^ 0x00FFFFFFu) | 0xFF000000u;
}

void CPS2IconScene::StoreLight(int32_t i, int32_t enabled, int32_t type, uint32_t diffuse, uint32_t specular,
                               uint32_t ambient, float px, float py, float pz, float dx, float dy, float dz,
                               float range) {
  if (i < 0 || i >= static_cast<int32_t>(scene_.lights.size())) return;
  LightSlot& light = scene_.lights[static_cast<std::size_t>(i)];
  light.enabled = enabled;
  light.type = type;
  DWORD2D3DColor(diffuse | 0xFF000000u, light.diffuse.data());
  DWORD2D3DColor(specular | 0xFF000000u, light.specular.data());
  DWORD2D3DColor(ambient | 0xFF000000u, light.ambient.data());
  light.position = {px, py, pz};
  light.direction = {dx, dy, dz};
  light.range = range;
}

void CPS2IconScene::ReadLight(int32_t i, int32_t* enabled, int32_t* type, uint32_t* diffuse, uint32_t* specular,
                              uint32_t* ambient, float* px, float* py, float* pz, float* dx, float* dy, float* dz,
                              float* range) const {
  if (i < 0 || i >= static_cast<int32_t>(scene_.lights.size())) return;
  const LightSlot& light = scene_.lights[static_cast<std::size_t>(i)];
  if (enabled) *enabled = light.enabled;
  if (type) *type = light.type;
  if (diffuse) *diffuse = D3DColor2DWORD(light.diffuse.data());
  if (specular) *specular = D3DColor2DWORD(light.specular.data());
  if (ambient) *ambient = D3DColor2DWORD(light.ambient.data());
  Get3(light.position, px, py, pz);
  Get3(light.direction, dx, dy, dz);
  if (range) *range = light.range;
}

int32_t CPS2IconScene::StartTimer(void (*tick)(void*), void* self) {
  if (timer_) return timer_->timer.timerId() > 0 ? timer_->timer.timerId() : 1;
  if (QCoreApplication::instance() == nullptr) return 0;
  timer_ = std::make_unique<glyphbox::RenderTimer>();
  timer_->timer.setInterval(1);
  QObject::connect(&timer_->timer, &QTimer::timeout, [tick, self] { tick(self); });
  timer_->timer.start();
  if (!timer_->timer.isActive()) {
    timer_.reset();
    return 0;
  }
  return timer_->timer.timerId() > 0 ? timer_->timer.timerId() : 1;
}

void CPS2IconScene::StopTimer() { timer_.reset(); }
