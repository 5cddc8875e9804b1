#include "memdeck/saves/lzari.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

namespace memdeck {
namespace {

constexpr int kHistory = 4096;      // ring size (N)
constexpr int kMaxMatch = 60;       // longest match (F)
constexpr int kMinMatch = 3;        // shortest match (THRESHOLD + 1)
constexpr int kSymbols = 256 - kMinMatch + 1 + kMaxMatch;  // literals and match lengths: 314
// Matches reach no further back than the reference encoder's do, so every decoder takes them.
constexpr int kMaxDistance = kHistory - kMaxMatch;

constexpr uint32_t kQ1 = 1u << 15;
constexpr uint32_t kQ2 = 2 * kQ1;
constexpr uint32_t kQ3 = 3 * kQ1;
constexpr uint32_t kMaxCum = kQ1 - 1;
// The decoder may look this many bits past the last byte the encoder wrote.
constexpr std::size_t kTrailingBits = 32;

// The adaptive model both sides keep in step: symbols ordered by falling frequency, with
// cumulative counts; positions with a fixed distribution favouring near matches.
struct Model {
  std::array<int, kSymbols + 1> symToChar{};
  std::array<int, kSymbols> charToSym{};
  std::array<uint32_t, kSymbols + 1> symFreq{};
  std::array<uint32_t, kSymbols + 1> symCum{};
  std::array<uint32_t, kHistory + 1> posCum{};

  Model() {
    symCum[kSymbols] = 0;
    for (int sym = kSymbols; sym >= 1; --sym) {
      const int ch = sym - 1;
      charToSym[ch] = sym;
      symToChar[sym] = ch;
      symFreq[sym] = 1;
      symCum[sym - 1] = symCum[sym] + symFreq[sym];
    }
    symFreq[0] = 0;  // sentinel: never equal to a real frequency
    posCum[kHistory] = 0;
    for (int i = kHistory; i >= 1; --i) posCum[i - 1] = posCum[i] + 10000 / static_cast<uint32_t>(i + 200);
  }

  void Update(int sym) {
    if (symCum[0] >= kMaxCum) {
      uint32_t c = 0;
      for (int i = kSymbols; i > 0; --i) {
        symCum[i] = c;
        symFreq[i] = (symFreq[i] + 1) >> 1;
        c += symFreq[i];
      }
      symCum[0] = c;
    }
    int i = sym;
    while (symFreq[i] == symFreq[i - 1]) --i;
    if (i < sym) {
      const int chI = symToChar[i];
      const int chSym = symToChar[sym];
      symToChar[i] = chSym;
      symToChar[sym] = chI;
      charToSym[chI] = sym;
      charToSym[chSym] = i;
    }
    ++symFreq[i];
    uint32_t* cum = symCum.data();  // the hot loop of both coders
    while (--i >= 0) ++cum[i];
  }
};

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Next() {
    const std::size_t byte = pos_ / 8;
    const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - pos_ % 8)) & 1u : 0u;
    ++pos_;
    return bit;
  }
  bool Overrun() const { return pos_ > bytes_.size() * 8 + kTrailingBits; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> bytes) : in_(bytes) {
    for (int i = 0; i < 17; ++i) value_ = 2 * value_ + in_.Next();
  }

  int Char() {
    const uint64_t range = high_ - low_;
    const uint32_t x = static_cast<uint32_t>(((value_ - low_ + 1) * model_.symCum[0] - 1) / range);
    int i = 1, j = kSymbols;
    while (i < j) {
      const int k = (i + j) / 2;
      if (model_.symCum[k] > x) i = k + 1; else j = k;
    }
    const int sym = i;
    high_ = low_ + static_cast<uint32_t>(range * model_.symCum[sym - 1] / model_.symCum[0]);
    low_ += static_cast<uint32_t>(range * model_.symCum[sym] / model_.symCum[0]);
    Renormalize();
    const int ch = model_.symToChar[sym];
    model_.Update(sym);
    return ch;
  }

  int Position() {
    const uint64_t range = high_ - low_;
    const uint32_t x = static_cast<uint32_t>(((value_ - low_ + 1) * model_.posCum[0] - 1) / range);
    int i = 1, j = kHistory;
    while (i < j) {
      const int k = (i + j) / 2;
      if (model_.posCum[k] > x) i = k + 1; else j = k;
    }
    const int pos = i - 1;
    high_ = low_ + static_cast<uint32_t>(range * model_.posCum[pos] / model_.posCum[0]);
    low_ += static_cast<uint32_t>(range * model_.posCum[pos + 1] / model_.posCum[0]);
    Renormalize();
    return pos;
  }

  bool Overrun() const { return in_.Overrun(); }

 private:
  void Renormalize() {
    for (;;) {
      if (low_ >= kQ2) {
        value_ -= kQ2; low_ -= kQ2; high_ -= kQ2;
      } else if (low_ >= kQ1 && high_ <= kQ3) {
        value_ -= kQ1; low_ -= kQ1; high_ -= kQ1;
      } else if (high_ > kQ2) {
        break;
      }
      low_ += low_;
      high_ += high_;
      value_ = 2 * value_ + in_.Next();
    }
  }

  BitReader in_;
  Model model_;
  uint64_t low_ = 0, high_ = 4 * kQ1, value_ = 0;
};

class Encoder {
 public:
  void Char(int ch) {
    const int sym = model_.charToSym[ch];
    Code(model_.symCum[sym - 1], model_.symCum[sym], model_.symCum[0]);
    model_.Update(sym);
  }
  void Position(int pos) { Code(model_.posCum[pos], model_.posCum[pos + 1], model_.posCum[0]); }

  std::vector<uint8_t> Finish() && {
    ++shifts_;
    Output(low_ < kQ1 ? 0 : 1);
    if (bitCount_ != 0) out_.push_back(static_cast<uint8_t>(byte_ << (8 - bitCount_)));
    return std::move(out_);
  }

 private:
  void Code(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
    const uint64_t range = high_ - low_;
    high_ = low_ + static_cast<uint32_t>(range * cumHigh / total);
    low_ += static_cast<uint32_t>(range * cumLow / total);
    for (;;) {
      if (high_ <= kQ2) {
        Output(0);
      } else if (low_ >= kQ2) {
        Output(1);
        low_ -= kQ2; high_ -= kQ2;
      } else if (low_ >= kQ1 && high_ <= kQ3) {
        ++shifts_;
        low_ -= kQ1; high_ -= kQ1;
      } else {
        break;
      }
      low_ += low_;
      high_ += high_;
    }
  }
  void Put(uint32_t bit) {
    byte_ = static_cast<uint8_t>((byte_ << 1) | bit);
    if (++bitCount_ == 8) {
      out_.push_back(byte_);
      byte_ = 0;
      bitCount_ = 0;
    }
  }
  void Output(uint32_t bit) {
    Put(bit);
    for (; shifts_ > 0; --shifts_) Put(bit ^ 1u);
  }

  Model model_;
  uint64_t low_ = 0, high_ = 4 * kQ1;
  uint32_t shifts_ = 0;
  uint8_t byte_ = 0;
  int bitCount_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace

Outcome<std::vector<uint8_t>> LzariDecode(std::span<const uint8_t> compressed, std::size_t outputSize) {
  using R = Outcome<std::vector<uint8_t>>;
  std::vector<uint8_t> out;
  // The size is declared by the file: grow with the data rather than trusting it up front.
  out.reserve(std::min<std::size_t>(outputSize, compressed.size() * 8 + 4096));
  std::array<uint8_t, kHistory> ring{};
  std::fill(ring.begin(), ring.begin() + (kHistory - kMaxMatch), uint8_t{' '});
  int r = kHistory - kMaxMatch;
  Decoder dec(compressed);
  while (out.size() < outputSize) {
    const int c = dec.Char();
    if (c < 256) {
      out.push_back(static_cast<uint8_t>(c));
      ring[static_cast<std::size_t>(r)] = static_cast<uint8_t>(c);
      r = (r + 1) & (kHistory - 1);
    } else {
      const int from = (r - dec.Position() - 1) & (kHistory - 1);
      const int length = c - 256 + kMinMatch;
      if (outputSize - out.size() < static_cast<std::size_t>(length))
        return R::Fail("compressed data runs past the declared size");
      for (int k = 0; k < length; ++k) {
        const uint8_t b = ring[static_cast<std::size_t>((from + k) & (kHistory - 1))];
        out.push_back(b);
        ring[static_cast<std::size_t>(r)] = b;
        r = (r + 1) & (kHistory - 1);
      }
    }
    if (dec.Overrun()) return R::Fail("compressed data ends early");
  }
  return out;
}

std::vector<uint8_t> LzariEncode(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  Encoder enc;
  // Hash chains over 3-byte prefixes find the longest earlier match within reach. Every
  // candidate is compared byte for byte, so the table only needs to be as big as the data
  // (a small save is not worth filling 32 K heads for).
  const std::size_t hashSize = std::bit_ceil(std::clamp<std::size_t>(data.size(), 1024, std::size_t{1} << 15));
  constexpr int kChainLimit = 128;
  std::vector<int64_t> head(hashSize, -1);
  std::vector<int64_t> prev(data.size(), -1);
  auto hash = [&](std::size_t p) {
    return ((static_cast<std::size_t>(data[p]) << 10) ^ (static_cast<std::size_t>(data[p + 1]) << 5) ^ data[p + 2]) &
           (hashSize - 1);
  };
  auto insert = [&](std::size_t p) {
    if (p + kMinMatch > data.size()) return;
    const std::size_t h = hash(p);
    prev[p] = head[h];
    head[h] = static_cast<int64_t>(p);
  };
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t bestLength = 0, bestFrom = 0;
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, data.size() - pos);
    if (limit >= static_cast<std::size_t>(kMinMatch)) {
      int64_t cand = head[hash(pos)];
      for (int n = 0; cand >= 0 && n < kChainLimit; ++n, cand = prev[static_cast<std::size_t>(cand)]) {
        const auto from = static_cast<std::size_t>(cand);
        if (pos - from > static_cast<std::size_t>(kMaxDistance)) break;
        std::size_t length = 0;
        while (length < limit && data[from + length] == data[pos + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestFrom = from;
          if (length == limit) break;
        }
      }
    }
    if (bestLength >= static_cast<std::size_t>(kMinMatch)) {
      enc.Char(static_cast<int>(256 - kMinMatch + bestLength));
      enc.Position(static_cast<int>(pos - bestFrom - 1));
      for (std::size_t k = 0; k < bestLength; ++k) insert(pos + k);
      pos += bestLength;
    } else {
      enc.Char(data[pos]);
      insert(pos);
      ++pos;
    }
  }
  return std::move(enc).Finish();
}

}  // namespace memdeck
