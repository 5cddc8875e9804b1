#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "demo/demo_icon.h"
#include "icon_model.h"
#include "save_container.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(DemoIcon, ModelsDecodeWithTwoShapesAndMatchingTextures) {
  _IconPtr compressed, raw;
  const auto packed = MakeDemoIconModel(0);
  const auto plain = MakeDemoIconModel(1);
  ASSERT_EQ(glyphbox::DecodeIconModel(packed, compressed), glyphbox::kModelOk);
  ASSERT_EQ(glyphbox::DecodeIconModel(plain, raw), glyphbox::kModelOk);
  EXPECT_EQ(Word(packed, 8), 0x0Fu);
  EXPECT_EQ(Word(plain, 8), 0x07u);
  EXPECT_LT(packed.size(), plain.size());
  EXPECT_GE(compressed.shapeCount, 2);
  EXPECT_EQ(compressed.vertexCount % 3, 0);
  EXPECT_EQ(compressed.frames.size(), static_cast<std::size_t>(compressed.shapeCount));
  // Variants 0 and 1 share a colour scheme: the run-length stream must give back the raw texels.
  EXPECT_EQ(compressed.texture, raw.texture);
  // The shapes differ: the animation moves something.
  bool moved = false;
  for (int i = 0; i < compressed.vertexCount; ++i) {
    moved |= compressed.positions[static_cast<std::size_t>(i)].y !=
             compressed.positions[static_cast<std::size_t>(compressed.vertexCount + i)].y;
  }
  EXPECT_TRUE(moved);
  _IconPtr other;
  ASSERT_EQ(glyphbox::DecodeIconModel(MakeDemoIconModel(2), other), glyphbox::kModelOk);
  EXPECT_NE(other.texture, compressed.texture);  // another scheme
}

TEST(DemoIcon, IconSysLayout) {
  const std::string title = "\x82\x71\x82\x85\x82\x9A" "Demo";
  const auto sys = MakeIconSys(title, 6, "demo.ico");
  ASSERT_EQ(sys.size(), 964u);
  EXPECT_EQ(std::memcmp(sys.data(), "PS2D", 4), 0);
  EXPECT_EQ(sys[6] | (sys[7] << 8), 6);
  glyphbox::SaveContainer save;
  glyphbox::ReadIconSysFields(sys, save);
  EXPECT_EQ(save.title, title);
  for (const auto& name : save.iconNames) EXPECT_EQ(name, "demo.ico");
}

TEST(DemoIcon, IconSysRefusesWhatDoesNotFit) {
  struct Case {
    std::string title;
    std::size_t line2;
    std::string name;
  };
  const Case cases[] = {
      {std::string(68, 'x'), 0, "a.ico"},
      {"abc", 4, "a.ico"},
      {"abc", 0, ""},
      {"abc", 0, std::string(64, 'n')},
      {"abc", 0, "dir/a.ico"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(MakeIconSys(c.title, c.line2, c.name), std::invalid_argument) << c.title << " " << c.name;
  }
  EXPECT_NO_THROW(MakeIconSys(std::string(67, 'x'), 67, std::string(63, 'n')));
}

}  // namespace
