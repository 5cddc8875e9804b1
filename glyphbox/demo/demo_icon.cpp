#include "demo/demo_icon.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kTextureSide = 128;
constexpr int kTexels = kTextureSide * kTextureSide;
constexpr uint32_t kAttrRaw = 0x07;         // gouraud, anti-aliasing, textured
constexpr uint32_t kAttrCompressed = 0x0F;  // the same, texture run-length compressed
constexpr int kFixedOne = 4096;             // 1.0 in the model's fixed-point units

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutS16(std::vector<uint8_t>& out, int v) { Put16(out, static_cast<uint16_t>(static_cast<int16_t>(v))); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(out, bits);
}
void Set32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void SetFloat(std::vector<uint8_t>& out, std::size_t at, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  Set32(out, at, bits);
}

uint16_t Texel(int r, int g, int b) {  // 5 bits each, opaque
  return static_cast<uint16_t>(0x8000 | (b << 10) | (g << 5) | r);
}

// A checkerboard of 32-texel squares in a dark frame: large flat areas that compress well.
std::vector<uint16_t> MakeTexture(int scheme) {
  static constexpr std::array<std::array<int, 6>, 3> kSchemes{{
      {31, 20, 4, 6, 12, 28},   // orange and blue
      {8, 28, 10, 30, 30, 30},  // green and white
      {28, 6, 20, 4, 18, 24},   // magenta and teal
  }};
  const auto& c = kSchemes[static_cast<std::size_t>(scheme) % kSchemes.size()];
  std::vector<uint16_t> tex(kTexels);
  for (int y = 0; y < kTextureSide; ++y) {
    for (int x = 0; x < kTextureSide; ++x) {
      uint16_t t;
      if (x < 4 || y < 4 || x >= kTextureSide - 4 || y >= kTextureSide - 4) {
        t = Texel(3, 3, 4);
      } else if (((x / 32) + (y / 32)) % 2 == 0) {
        t = Texel(c[0], c[1], c[2]);
      } else {
        t = Texel(c[3], c[4], c[5]);
      }
      tex[static_cast<std::size_t>(y * kTextureSide + x)] = t;
    }
  }
  return tex;
}

// Runs of equal texels become a count (below 0xFF00) and one texel; anything else becomes
// literal groups of up to 256 texels introduced by 0x10000 - n.
std::vector<uint8_t> CompressTexture(const std::vector<uint16_t>& tex) {
  std::vector<uint8_t> out;
  std::size_t i = 0;
  while (i < tex.size()) {
    std::size_t run = 1;
    while (i + run < tex.size() && tex[i + run] == tex[i] && run < 0xFEFF) ++run;
    if (run >= 2) {
      Put16(out, static_cast<uint16_t>(run));
      Put16(out, tex[i]);
      i += run;
      continue;
    }
    std::size_t start = i;
    std::size_t n = 0;
    while (i < tex.size() && n < 256 && !(i + 1 < tex.size() && tex[i + 1] == tex[i])) {
      ++i;
      ++n;
    }
    if (n == 0) {  // the next texel starts a run; emit it as a one-texel literal group
      n = 1;
      ++i;
    }
    Put16(out, static_cast<uint16_t>(0x10000 - n));
    for (std::size_t k = start; k < start + n; ++k) Put16(out, tex[k]);
  }
  return out;
}

struct Corner {
  int x, y, z;  // model units, y pointing down as the console stores it
};

}  // namespace

std::vector<uint8_t> MakeDemoIconModel(int variant) {
  const bool compressed = variant % 2 == 0;
  const int scheme = (variant < 0 ? -variant : variant) / 2;
  constexpr int kShapes = 2;

  // Cube corners: x and z in [-1.5, 1.5], y from 0 (floor) to -3 (top).
  auto corner = [](int shape, int ix, int iy, int iz) {
    const int half = 6144;  // 1.5
    int x = ix ? half : -half;
    int z = iz ? half : -half;
    int y = iy ? -3 * kFixedOne : 0;
    if (shape == 1) {  // squashed and bulging: the second animation shape
      y = y * 3 / 4;
      x = x * 23 / 20;
      z = z * 23 / 20;
    }
    return Corner{x, y, z};
  };
  struct Face {
    int c[4][3];  // four corners as (ix, iy, iz), counter-clockwise seen from outside
    int nx, ny, nz;
  };
  static constexpr Face kFaces[6] = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0, 0, -1},
      {{{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, 0, 0, 1},
      {{{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, -1, 0, 0},
      {{{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}}, 1, 0, 0},
      {{{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, 0, -1, 0},
      {{{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}}, 0, 1, 0},
  };
  static constexpr int kQuadUv[4][2] = {{0, 4096}, {4096, 4096}, {4096, 0}, {0, 0}};
  static constexpr int kTriangles[6] = {0, 1, 2, 0, 2, 3};

  std::vector<uint8_t> out;
  Put32(out, 0x00010000);
  Put32(out, kShapes);
  Put32(out, compressed ? kAttrCompressed : kAttrRaw);
  PutFloat(out, 1.0f);  // back-face clipping reference
  Put32(out, 6 * 6);    // vertex count
  for (const Face& f : kFaces) {
    for (int k : kTriangles) {
      for (int s = 0; s < kShapes; ++s) {
        Corner p = corner(s, f.c[k][0], f.c[k][1], f.c[k][2]);
        PutS16(out, p.x);
        PutS16(out, p.y);
        PutS16(out, p.z);
        PutS16(out, 0);
      }
      PutS16(out, f.nx * kFixedOne);
      PutS16(out, -f.ny * kFixedOne);  // stored y points down
      PutS16(out, f.nz * kFixedOne);
      PutS16(out, 0);
      PutS16(out, kQuadUv[k][0]);
      PutS16(out, kQuadUv[k][1]);
      Put32(out, 0x80808080);  // vertex colour
    }
  }
  // Animation: header (id, frame length, speed, play offset, frame count), one frame per shape.
  Put32(out, 1);
  Put32(out, 60);
  PutFloat(out, 1.0f);
  Put32(out, 0);
  Put32(out, kShapes);
  for (int s = 0; s < kShapes; ++s) {
    Put32(out, static_cast<uint32_t>(s));
    Put32(out, 2);  // keys: (time, weight)
    PutFloat(out, 0.0f);
    PutFloat(out, s == 0 ? 1.0f : 0.0f);
    PutFloat(out, 30.0f);
    PutFloat(out, s == 0 ? 0.0f : 1.0f);
  }
  const std::vector<uint16_t> tex = MakeTexture(scheme);
  if (compressed) {
    std::vector<uint8_t> packed = CompressTexture(tex);
    Put32(out, static_cast<uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    for (uint16_t t : tex) Put16(out, t);
  }
  return out;
}

std::vector<uint8_t> MakeIconSys(std::string_view titleShiftJis, std::size_t line2Offset,
                                 std::string_view iconFileName) {
  constexpr std::size_t kSize = 964;
  constexpr std::size_t kTitleAt = 0xC0, kTitleMax = 67;
  constexpr std::size_t kNameMax = 63;
  if (titleShiftJis.size() > kTitleMax) throw std::invalid_argument("icon.sys title longer than 67 bytes");
  if (line2Offset > titleShiftJis.size()) throw std::invalid_argument("icon.sys line break past the title");
  if (iconFileName.empty() || iconFileName.size() > kNameMax ||
      iconFileName.find('/') != std::string_view::npos || iconFileName.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("icon file name must be 1 to 63 bytes without '/'");
  }
  std::vector<uint8_t> out(kSize, 0);
  std::memcpy(out.data(), "PS2D", 4);
  out[6] = static_cast<uint8_t>(line2Offset & 0xFF);
  out[7] = static_cast<uint8_t>(line2Offset >> 8);
  Set32(out, 0x0C, 0);  // background opacity
  // Background colours of the four corners (r, g, b, a as 32-bit values, 0-128 scale).
  static constexpr uint32_t kBackground[4][3] = {{30, 40, 90}, {30, 40, 90}, {10, 10, 40}, {10, 10, 40}};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 3; ++k) Set32(out, 0x10 + i * 16 + k * 4, kBackground[i][k]);
    Set32(out, 0x10 + i * 16 + 12, 0);
  }
  static constexpr float kLightDir[3][3] = {{0.5f, 0.5f, 0.5f}, {0.0f, -0.4f, -0.1f}, {-0.5f, -0.5f, 0.5f}};
  static constexpr float kLightColour[3][3] = {{0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.2f, 0.2f, 0.2f}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      SetFloat(out, 0x50 + i * 16 + k * 4, kLightDir[i][k]);
      SetFloat(out, 0x80 + i * 16 + k * 4, kLightColour[i][k]);
    }
  }
  for (std::size_t k = 0; k < 3; ++k) SetFloat(out, 0xB0 + k * 4, 0.4f);
  std::memcpy(out.data() + kTitleAt, titleShiftJis.data(), titleShiftJis.size());
  for (std::size_t at : {std::size_t{0x104}, std::size_t{0x144}, std::size_t{0x184}}) {
    std::memcpy(out.data() + at, iconFileName.data(), iconFileName.size());
  }
  return out;
}
