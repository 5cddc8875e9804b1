// The scans on small files: the documented cases, and the failures a user can run into.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diffscan/byte_diff.h"
#include "diffscan/export_data.h"
#include "temp_files.h"

using diffscan::CandidateList;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

Bytes With(Bytes bytes, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes)
{
    for (const auto& [at, value] : changes)
        bytes[at] = value;
    return bytes;
}

CandidateList Ok(const diffscan::ScanResult<CandidateList>& result)
{
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.value() : CandidateList{};
}

struct CompareCase {
    const char* name;
    Bytes first, second;
    bool newSearch;
    int size;
    CandidateList old, expected;
};

TEST(DiffscanCompareSearch, Cases)
{
    const Bytes diff568 = With(Zeros(16), {{5, 1}, {6, 1}, {8, 1}});
    const CompareCase cases[] = {
        {"identical files", Zeros(32), Zeros(32), true, 2, {}, {}},
        {"size 1 lists each differing byte", Zeros(16), diff568, true, 1, {}, {5, 6, 8}},
        {"size 2 adds the byte after each run, runs one apart merge", Zeros(16), diff568, true, 2, {}, {5, 6, 7, 8, 9}},
        {"size 4 widens like size 2", Zeros(16), diff568, true, 4, {}, {5, 6, 7, 8, 9}},
        {"unset size lists nothing", Zeros(16), diff568, true, -1, {}, {}},
        {"only the shorter file's length counts", With(Zeros(100), {{99, 7}}), Bytes(120, 0xFF), true, 2, {},
         [] { CandidateList all; for (int i = 0; i <= 100; ++i) all.push_back(i); return all; }()},
        {"extra bytes of the longer file are ignored", Zeros(100), With(Zeros(120), {{110, 1}}), true, 1, {}, {}},
        {"difference at the last byte widens past the end", Zeros(4), With(Zeros(4), {{3, 1}}), true, 2, {}, {3, 4}},
        {"continue keeps old entries that differ, size 2", Zeros(16), With(Zeros(16), {{6, 1}}), false, 2, {5, 6, 7},
         {6, 7}},
        {"continue keeps old entries that differ, size 1", Zeros(16), With(Zeros(16), {{6, 1}}), false, 1, {5, 6, 7},
         {6}},
        {"continue repeats an entry as often as the old list has it", Zeros(16), With(Zeros(16), {{6, 1}}), false, 2,
         {6, 6}, {6, 7, 6, 7}},
        {"continue with an old list out of order gives file order", Zeros(16), diff568, false, 1, {8, 3, 5}, {5, 8}},
        {"continue with an empty old list", Zeros(16), diff568, false, 1, {}, {}},
        {"empty files", {}, {}, true, 1, {}, {}},
    };
    for (const CompareCase& c : cases) {
        TempFiles files;
        const auto result = diffscan::CompareSearch(files.write("a", c.first), files.write("b", c.second), c.newSearch,
                                                    c.size, c.old);
        EXPECT_EQ(Ok(result), c.expected) << c.name;
    }
}

struct ValueCase {
    const char* name;
    Bytes file;
    std::uint32_t value;
    bool newSearch;
    int size;
    CandidateList old, expected;
};

TEST(DiffscanValueSearch, Cases)
{
    const ValueCase cases[] = {
        {"size 1 finds each byte", {3, 9, 3, 3}, 3, true, 1, {}, {0, 2, 3}},
        {"value 0 matches 00 00 pairs without overlap", Zeros(4), 0, true, 2, {}, {0, 1, 2, 3}},
        {"odd run of the pair's byte leaves the last one alone", Zeros(5), 0, true, 2, {}, {0, 1, 2, 3}},
        {"a second low byte restarts the pair", {0x34, 0x34, 0x12}, 4660, true, 2, {}, {1, 2}},
        {"size 4 looks for the low 16 bits only", {0, 1, 0, 0, 0}, 65537, true, 4, {}, {1, 2}},
        {"values above 2^31 keep their low 16 bits", {0, 1, 0, 0xFF, 0xFF}, 0xFFFF0001u, true, 4, {}, {1, 2}},
        {"high byte alone is no match", {0x12, 0x34}, 4660, true, 2, {}, {}},
        {"continue keeps matches whose high byte is in the old list", {0x34, 0x12, 0x34, 0x12}, 4660, false, 2,
         {3}, {2, 3}},
        {"continue ignores matches whose low byte only is listed", {0x34, 0x12}, 4660, false, 2, {0}, {}},
        {"continue size 1 repeats duplicates", {5, 0, 5}, 5, false, 1, {2, 2, 1}, {2, 2}},
        {"a byte never equals a value above 255", {1, 1}, 257, true, 1, {}, {}},
    };
    for (const ValueCase& c : cases) {
        TempFiles files;
        EXPECT_EQ(Ok(diffscan::ValueSearch(files.write("v", c.file), c.value, c.newSearch, c.size, c.old)), c.expected)
            << c.name;
    }
}

TEST(DiffscanValueSearch, NewSearchStopsAtTenThousandEntries)
{
    TempFiles files;
    const std::string path = files.write("v", Bytes(12000, 0x2A));
    CandidateList first;
    for (int i = 0; i < 10000; ++i)
        first.push_back(i);
    EXPECT_EQ(Ok(diffscan::ValueSearch(path, 0x2A, true, 1, {})), first);
    // Pairs of 2A 2A: the 5000th pair ends the search.
    EXPECT_EQ(Ok(diffscan::ValueSearch(path, 0x2A2A, true, 2, {})), first);
    // A continue search has no limit.
    CandidateList old;
    for (int i = 0; i < 12000; ++i)
        old.push_back(i);
    EXPECT_EQ(Ok(diffscan::ValueSearch(path, 0x2A, false, 1, old)).size(), 12000u);
}

struct ExcludeCase {
    const char* name;
    int size;
    CandidateList old, expected;
};

TEST(DiffscanExcludeDummy, Cases)
{
    const ExcludeCase cases[] = {
        {"size 1 removes every entry at the differing byte", 1, {7, 8, 7, 3}, {8, 3}},
        {"size 2 also removes the byte after", 2, {7, 8, 9, 7, 6}, {9, 6}},
        {"size 4 like size 2", 4, {8, 2}, {2}},
        {"unset size removes nothing", -1, {7, 8}, {7, 8}},
        {"empty list stays empty", 2, {}, {}},
    };
    for (const ExcludeCase& c : cases) {
        TempFiles files;
        const std::string d1 = files.write("d1", Zeros(12));
        const std::string d2 = files.write("d2", With(Zeros(12), {{7, 1}}));
        EXPECT_EQ(Ok(diffscan::ExcludeDummy(d1, d2, c.size, c.old)), c.expected) << c.name;
    }
}

TEST(DiffscanExcludeDummy, RemovesTheOffsetJustPastTheShorterDummy)
{
    TempFiles files;
    const std::string d1 = files.write("d1", Zeros(8));
    const std::string d2 = files.write("d2", With(Zeros(20), {{7, 1}}));
    EXPECT_EQ(Ok(diffscan::ExcludeDummy(d1, d2, 2, {6, 7, 8, 9})), (CandidateList{6, 9}));
}

TEST(DiffscanTargetHistory, ReadsLittleEndianValuesInFileOrder)
{
    TempFiles files;
    Bytes bytes = Zeros(24);
    bytes[16] = 0xE8;
    bytes[17] = 0x03;
    bytes[18] = 0xFF;
    bytes[19] = 0xFF;
    const std::string file = files.write("f", bytes);
    const std::string other = files.write("g", With(Zeros(24), {{16, 7}}));
    const auto values = [&](int size) {
        const auto result = diffscan::TargetHistory({file, other, file}, 16, size);
        EXPECT_TRUE(result.ok()) << result.error();
        return result.ok() ? result.value() : std::vector<std::int64_t>{};
    };
    EXPECT_EQ(values(1), (std::vector<std::int64_t>{0xE8, 7, 0xE8}));
    EXPECT_EQ(values(2), (std::vector<std::int64_t>{1000, 7, 1000}));
    EXPECT_EQ(values(4), (std::vector<std::int64_t>{0xFFFF03E8, 7, 0xFFFF03E8}));
    EXPECT_EQ(diffscan::TargetHistory({}, 16, 2).value(), std::vector<std::int64_t>{});
}

TEST(DiffscanTargetHistory, FileEndingBeforeTheValueIsAnErrorNamingIt)
{
    TempFiles files;
    const std::string longFile = files.write("long", Zeros(32));
    const std::string shortFile = files.write("short", Zeros(17));
    const auto result = diffscan::TargetHistory({longFile, shortFile}, 16, 2);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("File 2"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(shortFile), std::string::npos) << result.error();
    EXPECT_TRUE(diffscan::TargetHistory({shortFile}, 16, 1).ok());
    EXPECT_FALSE(diffscan::TargetHistory({shortFile}, 0xFFFFFFFFu, 4).ok());
}

TEST(DiffscanScans, UnreadableFilesAreErrorsNamingTheFile)
{
    TempFiles files;
    const std::string good = files.write("good", Zeros(8));
    const std::string missing = files.path("missing");
    const std::string folder = files.path("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& bad : {missing, folder}) {
        const std::vector<diffscan::ScanResult<CandidateList>> results = {
            diffscan::CompareSearch(good, bad, true, 1, {}),
            diffscan::CompareSearch(bad, good, false, 2, {1}),
            diffscan::ValueSearch(bad, 0, true, 2, {}),
            diffscan::ExcludeDummy(good, bad, 1, {1}),
        };
        for (const auto& result : results) {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().find(bad), std::string::npos) << result.error();
        }
        EXPECT_FALSE(diffscan::TargetHistory({good, bad}, 0, 1).ok());
    }
}

TEST(DiffscanScans, FilesPastTheOffsetRangeAreRefusedNotWrapped)
{
    TempFiles files;
    const std::string a = files.write("a", Zeros(300));
    const std::string b = files.write("b", Zeros(300));
    diffscan::ScanOptions options;
    options.blockSize = 64;
    options.maxScanBytes = 256;
    EXPECT_FALSE(diffscan::CompareSearch(a, b, true, 1, {}, options).ok());
    EXPECT_FALSE(diffscan::ValueSearch(a, 1, true, 1, {}, options).ok());
    EXPECT_FALSE(diffscan::ExcludeDummy(a, b, 1, {}, options).ok());
    options.maxScanBytes = 300;
    EXPECT_TRUE(diffscan::CompareSearch(a, b, true, 1, {}, options).ok());
}

TEST(DiffscanParseHexAddress, DigitsOnlyAndWithin32Bits)
{
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"1f4", 500u}, {"1F4", 500u}, {"0", 0u}, {"00000000001f", 31u}, {"ffffffff", 0xFFFFFFFFu},
        {"100000000", std::nullopt}, {"0x1F", std::nullopt}, {"", std::nullopt}, {"1g", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(diffscan::ParseHexAddress(text), expected) << text;
}

TEST(DiffscanCheckValueText, DialogOrderOfChecks)
{
    using diffscan::ValueTextCheck;
    const std::tuple<const char*, int, ValueTextCheck, std::uint32_t> cases[] = {
        {"", 1, ValueTextCheck::Empty, 0},
        {"12a", 2, ValueTextCheck::NotDecimal, 0},
        {"-1", 2, ValueTextCheck::NotDecimal, 0},
        {"255", 1, ValueTextCheck::Ok, 255},
        {"256", 1, ValueTextCheck::TooLarge, 0},
        {"65535", 2, ValueTextCheck::Ok, 65535},
        {"65536", 2, ValueTextCheck::TooLarge, 0},
        {"4294967295", 4, ValueTextCheck::Ok, 4294967295u},
        {"4294967296", 4, ValueTextCheck::TooLarge, 0},
        {"99999999999999999999999", 4, ValueTextCheck::TooLarge, 0},
        {"0007", 1, ValueTextCheck::Ok, 7},
    };
    for (const auto& [text, size, expected, value] : cases) {
        std::uint32_t parsed = 0;
        EXPECT_EQ(diffscan::CheckValueText(text, size, parsed), expected) << text;
        if (expected == ValueTextCheck::Ok) {
            EXPECT_EQ(parsed, value) << text;
        }
    }
}

TEST(DiffscanByteDiff, BothChunkFindersAgreeWithByteCompare)
{
    std::uint32_t seed = 12345;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (int round = 0; round < 2000; ++round) {
        std::uint8_t a[64], b[64];
        for (int i = 0; i < 64; ++i) {
            a[i] = random();
            // Mostly equal bytes; differences of one bit and of the high bit included.
            const std::uint8_t r = random();
            b[i] = r < 200 ? a[i] : r < 220 ? static_cast<std::uint8_t>(a[i] ^ 0x80) : random();
        }
        std::uint64_t expected = 0;
        for (int i = 0; i < 64; ++i)
            if (a[i] != b[i])
                expected |= std::uint64_t{1} << i;
        ASSERT_EQ(diffscan::DifferingBytesWords(a, b), expected) << "round " << round;
        ASSERT_EQ(diffscan::DifferingBytes(a, b), expected) << "round " << round;
    }
}

}  // namespace
