#include "memdeck/card/card_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "memdeck/core/recording_host.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {
namespace {

// Adapters that address pages with 16 bits reach 32 MB; the virtual one reaches its whole image.
constexpr const char* kOutOfReach = "cards above 32 MB are out of reach of the adapter";
constexpr const char* kPartWritten = "; the card was left part-written";

// A restore rewrites the card an erase unit at a time: 32 pages on 16 and 32 MB cards, whose
// one erase clears two blocks, 16 on the others (as the card library erases them).
uint32_t WriteGroupPages(int sizeClass) {
  return sizeClass == 2 || sizeClass == 3 ? 2 * kPs2PagesPerBlock : kPs2PagesPerBlock;
}

// The progress range (0, 0) ends the work whichever way it ends.
struct ProgressScope {
  ProgressScope(CardHost& host, int steps) : host_(host) { host_.SetProgressRange(0, steps); }
  ~ProgressScope() { host_.SetProgressRange(0, 0); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  CardHost& host_;
};

bool Erased(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// The size probe of an unformatted card fails by design; it is not shown to the user.
std::optional<Ps2Layout> DetectPs2Layout(CardPort& port, std::optional<Ps2Superblock>* superblock) {
  RecordingHost quiet;
  TPS2Lib probe(port, quiet);
  if (!probe.DetectCardSize()) return std::nullopt;
  *superblock = probe.Superblock();
  return probe.Layout();
}

// The layout the superblock names, read without the open's recovery; nothing when page 0
// holds no superblock of a known size or cannot be read.
std::optional<Ps2Layout> SuperblockPs2Layout(CardPort& port, std::optional<Ps2Superblock>* superblock) {
  RecordingHost quiet;
  TPS2Lib probe(port, quiet);
  probe.SetLayout(Ps2Layout::ForClass(1));
  Ps2Page page{};
  if (!probe.ReadPages(0, page)) return std::nullopt;
  const auto sb = Ps2Superblock::Parse(page);
  if (!sb) return std::nullopt;
  for (int c = 1; c <= 5; ++c) {
    if (sb->clustersPerCard != (8192u << (c - 1))) continue;
    *superblock = sb;
    return Ps2Layout::ForClass(c);
  }
  return std::nullopt;
}

// Pages straight from the port, not through a TPS2Lib: its cache keeps every page it reads,
// which for a whole card is the whole card.
bool ReadCardPages(CardPort& port, uint32_t first, std::span<uint8_t> out, std::string* error) {
  for (std::size_t done = 0; done < out.size(); done += kPs2PageSize) {
    const uint32_t page = first + static_cast<uint32_t>(done / kPs2PageSize);
    if (port.Ps2Read(static_cast<int32_t>(page), out.data() + done, kPs2PageSize) != static_cast<int32_t>(kPs2PageSize)) {
      *error = "card read failed at page " + std::to_string(page);
      return false;
    }
  }
  return true;
}

Outcome<bool> ReadPs2Card(CardPort& port, CardHost& host, bool untouched, CardImageSink& sink) {
  using R = Outcome<bool>;
  std::optional<Ps2Superblock> superblock;
  std::optional<Ps2Layout> detected;
  if (untouched) detected = SuperblockPs2Layout(port, &superblock);
  if (!detected) detected = DetectPs2Layout(port, &superblock);
  const uint32_t pages = (detected ? *detected : Ps2Layout::ForClass(1)).cardPages;
  if (pages > port.Ps2PageReach()) return R::Fail(kOutOfReach);
  if (std::string why = sink.Begin(std::size_t{pages} * kPs2PageSize); !why.empty()) return R::Fail(why);
  std::vector<uint8_t> block(kPs2BlockSize);
  ProgressScope progress(host, static_cast<int>(pages / kPs2PagesPerBlock));
  for (uint32_t b = 0; b < pages; b += kPs2PagesPerBlock) {
    std::string error;
    if (!ReadCardPages(port, b, block, &error)) return R::Fail(error);
    if (std::string why = sink.Put(block); !why.empty()) return R::Fail(why);
    host.StepProgress();
  }
  return true;
}

Outcome<bool> ReadPs1Card(CardPort& port, CardHost& host, CardImageSink& sink) {
  using R = Outcome<bool>;
  if (std::string why = sink.Begin(kPs1CardBytes); !why.empty()) return R::Fail(why);
  // Some adapters deliver more than the frame; the buffer takes what they send.
  std::array<uint8_t, 512> work{};
  ProgressScope progress(host, static_cast<int>(kPs1CardFrames));
  for (int32_t f = 0; f < static_cast<int32_t>(kPs1CardFrames); ++f) {
    const int32_t result = port.Ps1Read(f, work.data(), static_cast<int32_t>(work.size()));
    if (result < static_cast<int32_t>(kPs1FrameBytes)) {
      return R::Fail("card read failed at frame " + std::to_string(f) + " (result " + std::to_string(result) + ")");
    }
    if (std::string why = sink.Put(std::span(work).first(kPs1FrameBytes)); !why.empty()) return R::Fail(why);
    host.StepProgress();
  }
  return true;
}

// One group of a restore: nothing when the card holds it already; else every 16-page block
// of it that is not blank is erased (whatever the card's erase unit, the group is blank
// then) and the image's programmed pages are written.
bool WritePs2Group(CardPort& port, uint32_t first, std::span<const uint8_t> want, std::span<uint8_t> have,
                   std::string* error) {
  if (!ReadCardPages(port, first, have, error)) return false;
  if (std::equal(want.begin(), want.end(), have.begin())) return true;
  for (std::size_t at = 0; at < have.size(); at += kPs2BlockSize) {
    if (Erased(have.subspan(at, kPs2BlockSize))) continue;
    const uint32_t block = first + static_cast<uint32_t>(at / kPs2PageSize);
    if (port.Ps2Erase(static_cast<int32_t>(block)) <= 0) {
      *error = "card erase failed at page " + std::to_string(block);
      return false;
    }
  }
  std::array<uint8_t, kPs2PageSize> page{};
  for (std::size_t at = 0; at < want.size(); at += kPs2PageSize) {
    const auto bytes = want.subspan(at, kPs2PageSize);
    if (Erased(bytes)) continue;
    std::copy(bytes.begin(), bytes.end(), page.begin());
    const uint32_t p = first + static_cast<uint32_t>(at / kPs2PageSize);
    if (port.Ps2Write(static_cast<int32_t>(p), page.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize)) {
      *error = "card write failed at page " + std::to_string(p);
      return false;
    }
  }
  return true;
}

Outcome<bool> WritePs2Card(CardPort& port, CardHost& host, CardImageSource& source,
                           const std::function<bool()>& confirm) {
  using R = Outcome<bool>;
  const std::size_t bytes = source.Bytes();
  if (bytes % kPs2PageSize != 0) return R::Fail("not the size of a PS2 card (8 to 128 MB)");
  int sizeClass = 0;
  for (int c = 1; c <= 5; ++c)
    if (bytes == (std::size_t{16384} << (c - 1)) * kPs2PageSize) sizeClass = c;
  if (sizeClass == 0) return R::Fail("not the size of a PS2 card (8 to 128 MB)");
  std::optional<Ps2Superblock> superblock;
  if (const auto detected = DetectPs2Layout(port, &superblock); detected && detected->sizeClass != sizeClass) {
    return R::Fail("the image is for a class " + std::to_string(sizeClass) + " card, the card is class " +
                   std::to_string(detected->sizeClass));
  }
  const uint32_t pages = Ps2Layout::ForClass(sizeClass).cardPages;
  if (pages > port.Ps2PageReach()) return R::Fail(kOutOfReach);
  if (!confirm()) return R::Fail("not restored");
  const uint32_t group = WriteGroupPages(sizeClass);
  std::vector<uint8_t> want(std::size_t{group} * kPs2PageSize);
  std::vector<uint8_t> have(want.size());
  ProgressScope progress(host, static_cast<int>(pages / kPs2PagesPerBlock));
  for (uint32_t g = 0; g < pages; g += group) {
    const std::size_t offset = std::size_t{g} * kPs2PageSize;
    if (std::string why = source.Read(offset, want); !why.empty()) return R::Fail(why + kPartWritten);
    std::string error;
    if (!WritePs2Group(port, g, want, have, &error)) return R::Fail(error + kPartWritten);
    for (uint32_t b = 0; b < group; b += kPs2PagesPerBlock) host.StepProgress();
  }
  return true;
}

Outcome<bool> WritePs1Card(CardPort& port, CardHost& host, CardImageSource& source,
                           const std::function<bool()>& confirm) {
  using R = Outcome<bool>;
  if (source.Bytes() != kPs1CardBytes) {
    return R::Fail(std::to_string(source.Bytes()) + " bytes; a PS1 card image is " + std::to_string(kPs1CardBytes));
  }
  if (!confirm()) return R::Fail("not restored");
  ProgressScope progress(host, static_cast<int>(kPs1CardFrames));
  Ps1Frame frame{};
  for (int32_t f = 0; f < static_cast<int32_t>(kPs1CardFrames); ++f) {
    if (std::string why = source.Read(std::size_t(f) * kPs1FrameBytes, frame); !why.empty())
      return R::Fail(why + kPartWritten);
    const int32_t result = port.Ps1Write(f, frame.data(), static_cast<int32_t>(kPs1FrameBytes));
    if (result < static_cast<int32_t>(kPs1FrameBytes)) {
      return R::Fail("card write failed at frame " + std::to_string(f) + " (result " + std::to_string(result) + ")" +
                     kPartWritten);
    }
    host.StepProgress();
  }
  return true;
}

class VectorSink final : public CardImageSink {
 public:
  std::string Begin(std::size_t cardBytes) override {
    bytes_.reserve(cardBytes);
    return {};
  }
  std::string Put(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class SpanSource final : public CardImageSource {
 public:
  explicit SpanSource(std::span<const uint8_t> image) : image_(image) {}
  std::size_t Bytes() const override { return image_.size(); }
  std::string Read(std::size_t offset, std::span<uint8_t> out) override {
    if (offset > image_.size() || out.size() > image_.size() - offset) return "the image ends before the card";
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  }

 private:
  std::span<const uint8_t> image_;
};

Outcome<std::vector<uint8_t>> IntoVector(CardKind kind, CardPort& port, CardHost& host, bool untouched) {
  VectorSink sink;
  auto read = untouched ? ReadWholeCardAsFoundInto(kind, port, host, sink) : ReadWholeCardInto(kind, port, host, sink);
  if (!read) return Outcome<std::vector<uint8_t>>::Fail(read.error());
  return sink.Take();
}

}  // namespace

Outcome<bool> ReadWholeCardInto(CardKind kind, CardPort& port, CardHost& host, CardImageSink& sink) {
  return kind == CardKind::Ps2 ? ReadPs2Card(port, host, false, sink) : ReadPs1Card(port, host, sink);
}

Outcome<bool> ReadWholeCardAsFoundInto(CardKind kind, CardPort& port, CardHost& host, CardImageSink& sink) {
  return kind == CardKind::Ps2 ? ReadPs2Card(port, host, true, sink) : ReadPs1Card(port, host, sink);
}

Outcome<bool> WriteWholeCardFrom(CardKind kind, CardPort& port, CardHost& host, CardImageSource& source,
                                 const std::function<bool()>& confirm) {
  return kind == CardKind::Ps2 ? WritePs2Card(port, host, source, confirm) : WritePs1Card(port, host, source, confirm);
}

Outcome<std::vector<uint8_t>> ReadWholeCard(CardKind kind, CardPort& port, CardHost& host) {
  return IntoVector(kind, port, host, false);
}

Outcome<std::vector<uint8_t>> ReadWholeCardAsFound(CardKind kind, CardPort& port, CardHost& host) {
  return IntoVector(kind, port, host, true);
}

Outcome<bool> WriteWholeCard(CardKind kind, CardPort& port, CardHost& host, std::span<const uint8_t> image,
                             const std::function<bool()>& confirm) {
  SpanSource source(image);
  return WriteWholeCardFrom(kind, port, host, source, confirm);
}

}  // namespace memdeck
