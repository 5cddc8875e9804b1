// The block scans against the byte-by-byte scans, on many random files and lists: every block
// size from one byte up, so runs and pairs cross block boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "diffscan/export_data.h"
#include "literal_scans.h"
#include "temp_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    // Bytes from a small alphabet, so that values, pairs and runs occur often.
    Bytes bytes(std::size_t n, const Bytes& alphabet)
    {
        Bytes out(n);
        for (auto& b : out)
            b = alphabet[below(alphabet.size())];
        return out;
    }

    // A copy of bytes with runs of changed bytes, some one byte apart.
    Bytes changed(Bytes bytes, int runs)
    {
        for (int r = 0; r < runs && !bytes.empty(); ++r) {
            const std::size_t at = below(bytes.size());
            const std::size_t length = 1 + below(4);
            for (std::size_t k = at; k < std::min(bytes.size(), at + length); ++k)
                bytes[k] = static_cast<std::uint8_t>(bytes[k] + 1 + below(255));
        }
        return bytes;
    }

    // An old list: a sorted sample of offsets, some repeated, sometimes shuffled.
    std::vector<std::int32_t> list(std::size_t limit)
    {
        std::vector<std::int32_t> out;
        const std::size_t count = below(60);
        for (std::size_t k = 0; k < count; ++k) {
            out.push_back(static_cast<std::int32_t>(below(limit + 3)));
            if (chance(15))
                out.push_back(out.back());
        }
        if (chance(70))
            std::sort(out.begin(), out.end());
        else
            std::shuffle(out.begin(), out.end(), engine_);
        return out;
    }

private:
    std::mt19937 engine_;
};

diffscan::ScanOptions Blocks(std::size_t size)
{
    diffscan::ScanOptions options;
    options.blockSize = size;
    return options;
}

const std::size_t kBlockSizes[] = {1, 2, 3, 7, 64, 65, 200, 1 << 20};
const int kSizes[] = {1, 2, 4, -1};

template <class T>
T Value(const diffscan::ScanResult<T>& result)
{
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.value() : T{};
}

TEST(DiffscanScansAgainstLiteral, CompareAndExclude)
{
    Random random(7);
    TempFiles files;
    for (int round = 0; round < 60; ++round) {
        const std::size_t length = random.below(700);
        const Bytes first = random.bytes(length, {0, 1, 2, 0xFF});
        Bytes second = random.changed(first, static_cast<int>(random.below(40)));
        if (random.chance(20))
            second.resize(random.below(length + 100), 3);
        const std::string a = files.write("a", first), b = files.write("b", second);
        const std::vector<std::int32_t> old = random.chance(50) ? random.list(length)
                                                                : literal::CompareSearch(a, b, true, 2, {});
        for (const int size : kSizes) {
            const auto fresh = literal::CompareSearch(a, b, true, size, {});
            const auto narrowed = literal::CompareSearch(a, b, false, size, old);
            const auto kept = literal::ExcludeDummy(a, b, size, old);
            for (const std::size_t block : kBlockSizes) {
                SCOPED_TRACE(testing::Message() << "round " << round << " size " << size << " block " << block);
                EXPECT_EQ(Value(diffscan::CompareSearch(a, b, true, size, {}, Blocks(block))), fresh);
                EXPECT_EQ(Value(diffscan::CompareSearch(a, b, false, size, old, Blocks(block))), narrowed);
                EXPECT_EQ(Value(diffscan::ExcludeDummy(a, b, size, old, Blocks(block))), kept);
            }
        }
    }
}

TEST(DiffscanScansAgainstLiteral, ValueSearch)
{
    Random random(11);
    TempFiles files;
    // Pairs with different bytes, with equal bytes (runs of one byte make the pairs), and
    // values whose low 16 bits are all that counts.
    const std::uint32_t values[] = {0, 1, 2, 0x0201, 0x0102, 0x0101, 0x0202, 0x10201, 0xFFFF0102u, 300};
    for (int round = 0; round < 30; ++round) {
        const std::size_t length = random.below(900);
        const std::string path = files.write("v", random.bytes(length, {0, 1, 2, 3}));
        const std::vector<std::int32_t> old = random.list(length);
        for (const std::uint32_t value : values)
            for (const int size : kSizes) {
                const auto fresh = literal::ValueSearch(path, value, true, size, {});
                const auto narrowed = literal::ValueSearch(path, value, false, size, old);
                const auto chained = literal::ValueSearch(path, value, false, size, fresh);
                for (const std::size_t block : kBlockSizes) {
                    SCOPED_TRACE(testing::Message() << "round " << round << " value " << value << " size " << size
                                                    << " block " << block);
                    EXPECT_EQ(Value(diffscan::ValueSearch(path, value, true, size, {}, Blocks(block))), fresh);
                    EXPECT_EQ(Value(diffscan::ValueSearch(path, value, false, size, old, Blocks(block))), narrowed);
                    EXPECT_EQ(Value(diffscan::ValueSearch(path, value, false, size, fresh, Blocks(block))), chained);
                }
            }
    }
}

TEST(DiffscanScansAgainstLiteral, ValueSearchLimitAcrossBlocks)
{
    Random random(13);
    TempFiles files;
    for (int round = 0; round < 4; ++round) {
        const std::string path = files.write("v", random.bytes(40000 + random.below(5000), {0, 1}));
        for (const int size : {1, 2, 4})
            for (const std::uint32_t value : {0u, 1u, 0x0100u, 0x0101u}) {
                const auto expected = literal::ValueSearch(path, value, true, size, {});
                for (const std::size_t block : {std::size_t{3}, std::size_t{4096}, std::size_t{1} << 20}) {
                    SCOPED_TRACE(testing::Message() << "size " << size << " value " << value << " block " << block);
                    EXPECT_EQ(Value(diffscan::ValueSearch(path, value, true, size, {}, Blocks(block))), expected);
                }
            }
    }
}

TEST(DiffscanScansAgainstLiteral, TargetHistory)
{
    Random random(17);
    TempFiles files;
    std::vector<std::string> paths;
    for (int k = 0; k < 10; ++k)
        paths.push_back(files.write("h" + std::to_string(k), random.bytes(300, {0, 1, 0x7F, 0x80, 0xFF})));
    for (const int size : {1, 2, 4})
        for (std::uint32_t target = 0; target + static_cast<std::uint32_t>(size) <= 300; target += 7)
            for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20})
                EXPECT_EQ(Value(diffscan::TargetHistory(paths, target, size, Blocks(block))),
                          literal::TargetHistory(paths, target, size))
                    << "size " << size << " target " << target << " block " << block;
}

}  // namespace
