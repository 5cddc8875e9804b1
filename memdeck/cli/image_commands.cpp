#include "memdeck/cli/image_commands.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "cardlink/src/image_codec.h"
#include "memdeck/cli/cli_host.h"  // Failure
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/saves/ps1_save_file.h"  // PS1 frame sizes

namespace memdeck::cli {
namespace fs = std::filesystem;

namespace {

using cardlink::ImageContainer;
using cardlink::ImageFileReader;
using cardlink::ImageFileWriter;
using cardlink::ImageFormat;

// A path that exists (or is a dangling link) is never replaced by an image command.
bool Taken(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// format-image PATH --kind ps2 [--size 8|16|32|64] [--no-ecc]: written page by page, so a
// 64 MB card never sits in memory.
int FormatPs2Image(const std::string& path, int sizeClass, bool withEcc) {
  auto fail = [](const std::string& line) { return Failure("format-image", line); };
  const uint32_t pages = 16384u << (sizeClass - 1);
  const auto stamp = Ps2TimeNow();
  ImageFileWriter writer;
  std::string error;
  if (!writer.Begin(path, cardlink::Ps2Format(pages, withEcc), {}, false, &error)) return fail(error);
  std::array<uint8_t, kPs2PageSize> page;
  for (uint32_t p = 0; p < pages; ++p) {
    FormattedPs2Page(sizeClass, p, stamp, page);
    if (!writer.Add(page, &error)) return fail(error);
  }
  if (!writer.Finish(&error)) return fail(error);
  return 0;
}

// format-image PATH --kind ps1 [--container raw|gme|vgs].
int FormatPs1Image(const std::string& path, ImageContainer container) {
  auto fail = [](const std::string& line) { return Failure("format-image", line); };
  const std::vector<uint8_t> card = FormatPs1CardImage();
  ImageFileWriter writer;
  std::string error;
  if (!writer.Begin(path, cardlink::Ps1Format(container), {}, false, &error)) return fail(error);
  for (std::size_t f = 0; f < kPs1CardFrames; ++f) {
    if (!writer.Add(std::span(card).subspan(f * kPs1FrameBytes, kPs1FrameBytes), &error)) return fail(error);
  }
  if (!writer.Finish(&error)) return fail(error);
  return 0;
}

int FormatImage(const std::vector<std::string>& args) {
  auto fail = [](const std::string& line) { return Failure("format-image", line); };
  std::string path;
  std::string kind;
  std::string size;
  std::string container;
  bool ecc = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind" && i + 1 < args.size()) {
      kind = args[++i];
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      size = args[++i];
    } else if (args[i] == "--container" && i + 1 < args.size()) {
      container = args[++i];
    } else if (args[i] == "--no-ecc") {
      ecc = false;
    } else if (path.empty() && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      return fail("unexpected argument \"" + args[i] + "\"");
    }
  }
  if (path.empty() || kind.empty()) {
    return fail("usage: format-image PATH --kind ps2 [--size 8|16|32|64] [--no-ecc] | --kind ps1 [--container raw|gme|vgs]");
  }
  if (Taken(path)) return fail(path + " exists; not replaced");
  if (kind == "ps2") {
    if (!container.empty()) return fail("--container is for PS1 images");
    int sizeClass = 1;
    if (size.empty() || size == "8") {
      sizeClass = 1;
    } else if (size == "16") {
      sizeClass = 2;
    } else if (size == "32") {
      sizeClass = 3;
    } else if (size == "64") {
      sizeClass = 4;
    } else {
      return fail("--size must be 8, 16, 32 or 64 (MB)");
    }
    return FormatPs2Image(path, sizeClass, ecc);
  }
  if (kind == "ps1") {
    if (!ecc) return fail("--no-ecc is for PS2 images");
    if (!size.empty()) return fail("--size is for PS2 images");
    ImageContainer c = ImageContainer::Ps1Raw;
    if (container == "gme") {
      c = ImageContainer::Ps1Gme;
    } else if (container == "vgs") {
      c = ImageContainer::Ps1Vgs;
    } else if (!container.empty() && container != "raw") {
      return fail("--container must be raw, gme or vgs");
    }
    return FormatPs1Image(path, c);
  }
  return fail("--kind must be ps2 or ps1");
}

// convert-image IN OUT [--no-ecc]: the same card in another container, unit by unit.
int ConvertImage(const std::vector<std::string>& args) {
  auto fail = [](const std::string& line) { return Failure("convert-image", line); };
  std::vector<std::string> paths;
  bool noEcc = false;
  for (const std::string& a : args) {
    if (a == "--no-ecc") {
      noEcc = true;
    } else if (a.rfind("--", 0) == 0) {
      return fail("unexpected argument \"" + a + "\"");
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return fail("usage: convert-image IN OUT [--no-ecc]");
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  if (Taken(out)) return fail(out + " exists; not replaced");

  ImageFileReader reader;
  std::string error;
  if (!reader.Open(in, &error)) return fail(error);
  const ImageFormat& from = reader.Format();
  ImageFormat to;
  std::span<const uint8_t> header;
  if (from.kind == cardlink::CardKind::Ps2) {
    to = cardlink::Ps2Format(from.units, !noEcc);
  } else {
    if (noEcc) return fail("--no-ecc is for PS2 images");
    const ImageContainer container = cardlink::Ps1ContainerForPath(out);
    if (container == ImageContainer::Ps1Vmp) return fail(out + ": a .vmp image cannot be written (its signature cannot be made here)");
    to = cardlink::Ps1Format(container);
    // The same container keeps its header (DexDrive comments, the VGS header's fields).
    if (container == from.container) header = reader.Header();
  }
  ImageFileWriter writer;
  if (!writer.Begin(out, to, header, false, &error)) return fail(error);
  std::array<uint8_t, kPs2PageSize> unit;
  for (uint32_t u = 0; u < from.units; ++u) {
    const std::size_t bytes = from.kind == cardlink::CardKind::Ps2 ? kPs2PageSize : kPs1FrameBytes;
    if (!reader.ReadUnit(u, unit, &error) || !writer.Add(std::span(unit).first(bytes), &error)) return fail(error);
  }
  if (!writer.Finish(&error)) return fail(error);
  return 0;
}

}  // namespace

bool IsImageCommand(const std::string& command) { return command == "format-image" || command == "convert-image"; }

int RunImageCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "format-image") return FormatImage(args);
  if (command == "convert-image") return ConvertImage(args);
  return Failure(command, "unknown command (see --help)");
}

std::string AdapterOpenFailure(bool* imageLooksFine) {
  if (imageLooksFine != nullptr) *imageLooksFine = false;
  const char* device = std::getenv("CARDLINK_DEVICE");
  if (device == nullptr || *device == '\0') return "cannot open the card adapter (set --device or CARDLINK_DEVICE)";
  // A card image says itself what is wrong with it: missing, unreadable, no card's size, in use.
  const std::string_view spec = device;
  for (std::string_view prefix : {"image:", "image-parallel:"}) {
    if (spec.substr(0, prefix.size()) != prefix || spec.size() == prefix.size()) continue;
    std::string problem = cardlink::DescribeImageOpenProblem(std::string(spec.substr(prefix.size())));
    if (!problem.empty()) return problem;
    if (imageLooksFine != nullptr) *imageLooksFine = true;
  }
  return std::string("cannot open the card adapter ") + device + " (CARDLINK_TRACE=1 shows why)";
}

}  // namespace memdeck::cli
