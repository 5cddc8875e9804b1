#include "ps2icon.h"

#include <cerrno>

#include "icon_model.h"
#include "save_container.h"

CPS2Icon::CPS2Icon() = default;
CPS2Icon::~CPS2Icon() = default;

int32_t CPS2Icon::Init(int32_t platform, int32_t context, intptr_t window) {
  d3d_ = std::make_unique<CPS2IconD3D>();
  gl_ = std::make_unique<CPS2IconGL>();
  bool haveD3D = false, haveGL = false;
  if (platform == GS_DIRECT3D) {
    haveD3D = d3d_->Init(context, window);
  } else if (platform == GS_OPENGL) {
    haveGL = gl_->Init(context, window);
  }
  if (!haveD3D && !haveGL) {
    haveD3D = platform != GS_DIRECT3D && d3d_->Init(context, window);
    if (!haveD3D) haveGL = platform != GS_OPENGL && gl_->Init(context, window);
  }
  if (haveD3D) {
    platform_ = GS_DIRECT3D;
    gl_.reset();
  } else if (haveGL) {
    platform_ = GS_OPENGL;
    d3d_.reset();
  } else {
    d3d_.reset();
    gl_.reset();
    return -6;
  }
  if (model_) {
    if (d3d_) d3d_->SetIconData(model_.get());
    if (gl_) gl_->SetIconData(model_.get());
  }
  return 0;
}

int32_t CPS2Icon::LoadFile(const char* path) {
  if (path == nullptr) return ENOENT;
  errno = 0;
  auto bytes = glyphbox::ReadWholeFile(path);
  if (!bytes) return errno != 0 ? errno : EIO;
  return LoadData(bytes->data(), bytes->size());
}

int32_t CPS2Icon::LoadData(const uint8_t* data, std::size_t size) {
  if (data == nullptr) return glyphbox::kModelRejected;
  _IconPtr* model = iconInit(data, size);
  if (model == nullptr) return glyphbox::kModelRejected;  // the previous model stays
  // The renderer forgets the old model before it is released.
  std::unique_ptr<_IconPtr> next(model);
  if (platform_ == GS_DIRECT3D && d3d_) {
    d3d_->SetIconData(next.get());
  } else if (platform_ == GS_OPENGL && gl_) {
    gl_->SetIconData(next.get());
  } else {
    return -6;
  }
  model_ = std::move(next);
  return 0;
}

_IconPtr* CPS2Icon::iconInit(const uint8_t* data, std::size_t size) {
  if (data == nullptr) return nullptr;
  auto model = std::make_unique<_IconPtr>();
  if (glyphbox::DecodeIconModel({data, size}, *model) != glyphbox::kModelOk) return nullptr;
  return model.release();
}

void CPS2Icon::iconDestroy(_IconPtr* model) { delete model; }

uint32_t CPS2Icon::TIM2RGBA(uint16_t texel) { return glyphbox::Tim2Rgba(texel); }

uint16_t CPS2Icon::LittleToBig16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t CPS2Icon::LittleToBig32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
