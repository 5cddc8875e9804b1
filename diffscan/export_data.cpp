#include "diffscan/export_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diffscan/byte_diff.h"
#include "diffscan/file_blocks.h"

namespace diffscan {
namespace {

bool IsWideSize(int dataSize) { return dataSize == 2 || dataSize == 4; }

// Turns one accepted offset into list entries: sizes 2 and 4 also take the byte after it, and a
// run of offsets shares those entries instead of repeating them.
inline void Widen(CandidateList& list, Offset offset, int dataSize)
{
    if (dataSize == 1) {
        list.push_back(offset);
    } else if (IsWideSize(dataSize)) {
        if (list.empty() || list.back() != offset)
            list.push_back(offset);
        list.push_back(offset + 1);
    }
}

// The old list as distinct offsets in increasing order, each with how often it occurs. Every scan
// handles an offset once per occurrence and offsets in file order, so this is all it needs.
struct Tally {
    std::vector<Offset> values;
    std::vector<std::size_t> counts;
};

Tally TallyOf(const CandidateList& list)
{
    CandidateList sorted = list;
    if (!std::is_sorted(sorted.begin(), sorted.end()))
        std::sort(sorted.begin(), sorted.end());
    Tally tally;
    for (const Offset offset : sorted) {
        if (!tally.values.empty() && tally.values.back() == offset) {
            ++tally.counts.back();
        } else {
            tally.values.push_back(offset);
            tally.counts.push_back(1);
        }
    }
    return tally;
}

std::string TooLargeText(const std::string& path, std::int64_t maxBytes)
{
    return "\"" + path + "\" is too large: only the first " + std::to_string(maxBytes) +
           " bytes of a file can be searched";
}

// Two files read block by block in step, over the bytes both have.
class FilePair {
public:
    explicit FilePair(const ScanOptions& options) : first_(options.blockSize), second_(options.blockSize), options_(options) {}

    bool open(const std::string& path1, const std::string& path2)
    {
        if (!first_.open(path1)) {
            error_ = first_.error();
            return false;
        }
        if (!second_.open(path2)) {
            error_ = second_.error();
            return false;
        }
        return true;
    }

    // The next pair of blocks, cut to the same length; n is 0 when the shorter file has ended.
    bool next(const std::uint8_t*& a, const std::uint8_t*& b, std::size_t& n)
    {
        if (ended_) {
            n = 0;
            return true;
        }
        std::span<const std::uint8_t> blockA, blockB;
        if (!first_.next(blockA)) {
            error_ = first_.error();
            return false;
        }
        if (!second_.next(blockB)) {
            error_ = second_.error();
            return false;
        }
        n = std::min(blockA.size(), blockB.size());
        ended_ = n < options_.blockSize;
        if (base_ + static_cast<std::int64_t>(n) > options_.maxScanBytes) {
            error_ = TooLargeText(first_.path(), options_.maxScanBytes);
            return false;
        }
        a = blockA.data();
        b = blockB.data();
        return true;
    }

    // Calls body(a, b, n, base) for each pair of blocks up to the shorter file's end; false
    // (with error()) when a read fails.
    template <typename Body>
    bool forEachBlock(Body body)
    {
        for (;;) {
            const std::uint8_t* a = nullptr;
            const std::uint8_t* b = nullptr;
            std::size_t n = 0;
            if (!next(a, b, n))
                return false;
            if (n == 0)
                return true;
            body(a, b, n, base_);
            advance(n);
        }
    }

    // Offset of the block that next() hands out next.
    std::int64_t base() const { return base_; }
    void advance(std::size_t n) { base_ += static_cast<std::int64_t>(n); }
    const std::string& error() const { return error_; }

private:
    FileBlocks first_;
    FileBlocks second_;
    const ScanOptions& options_;
    std::int64_t base_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace

ScanResult<CandidateList> CompareSearch(const std::string& path1, const std::string& path2, bool newSearch,
                                        int dataSize, const CandidateList& old, const ScanOptions& options)
{
    FilePair files(options);
    if (!files.open(path1, path2))
        return ScanResult<CandidateList>::failure(files.error());
    const Tally tally = newSearch ? Tally{} : TallyOf(old);
    std::size_t next = 0;  // first entry of the tally not yet passed
    CandidateList result;
    const bool read = files.forEachBlock([&](const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                                             std::int64_t base) {
        const std::int64_t end = base + static_cast<std::int64_t>(n);
        if (newSearch) {
            ForEachDifference(a, b, n, [&](std::size_t k) {
                Widen(result, static_cast<Offset>(base + static_cast<std::int64_t>(k)), dataSize);
            });
        } else {
            for (; next < tally.values.size() && tally.values[next] < end; ++next) {
                const Offset offset = tally.values[next];
                if (offset < base)
                    continue;  // negative entries never match an offset
                const auto k = static_cast<std::size_t>(offset - base);
                if (a[k] != b[k])
                    for (std::size_t c = 0; c < tally.counts[next]; ++c)
                        Widen(result, offset, dataSize);
            }
        }
    });
    if (!read)
        return ScanResult<CandidateList>::failure(files.error());
    return ScanResult<CandidateList>::success(std::move(result));
}

ScanResult<CandidateList> ValueSearch(const std::string& path, std::uint32_t value, bool newSearch, int dataSize,
                                      const CandidateList& old, const ScanOptions& options)
{
    FileBlocks file(options.blockSize);
    if (!file.open(path))
        return ScanResult<CandidateList>::failure(file.error());
    CandidateList result;
    // A byte never equals a value above 255, and other sizes match nothing.
    if ((dataSize == 1 && value > 0xFF) || (dataSize != 1 && !IsWideSize(dataSize)))
        return ScanResult<CandidateList>::success(std::move(result));

    const Tally tally = newSearch ? Tally{} : TallyOf(old);
    std::size_t next = 0;
    // Sizes 2 and 4 look for the low 16 bits of the value as a little-endian pair.
    const auto low = static_cast<std::uint8_t>(dataSize == 1 ? value : value & 0xFF);
    const auto high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    bool seenLow = false;  // the byte before the current one is a low byte waiting for its high byte
    std::int64_t base = 0;
    for (;;) {
        std::span<const std::uint8_t> block;
        if (!file.next(block))
            return ScanResult<CandidateList>::failure(file.error());
        if (block.empty())
            break;
        const std::uint8_t* p = block.data();
        const std::size_t n = block.size();
        const std::int64_t end = base + static_cast<std::int64_t>(n);
        if (end > options.maxScanBytes)
            return ScanResult<CandidateList>::failure(TooLargeText(path, options.maxScanBytes));

        if (dataSize == 1 && newSearch) {
            for (std::size_t k = 0; k < n;) {
                const void* hit = std::memchr(p + k, low, n - k);
                if (hit == nullptr)
                    break;
                k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
                result.push_back(static_cast<Offset>(base + static_cast<std::int64_t>(k)));
                if (result.size() >= kValueSearchLimit)
                    return ScanResult<CandidateList>::success(std::move(result));
                ++k;
            }
        } else if (dataSize == 1) {
            for (; next < tally.values.size() && tally.values[next] < end; ++next) {
                const Offset offset = tally.values[next];
                if (offset >= base && p[offset - base] == low)
                    result.insert(result.end(), tally.counts[next], offset);
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                if (!seenLow) {
                    // Nothing changes until the next low byte.
                    const void* hit = std::memchr(p + k, low, n - k);
                    if (hit == nullptr)
                        break;
                    k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
                    seenLow = true;
                    continue;
                }
                const std::uint8_t c = p[k];
                if (c == high) {
                    seenLow = false;
                    const auto at = static_cast<Offset>(base + static_cast<std::int64_t>(k));
                    if (newSearch) {
                        result.push_back(at - 1);
                        result.push_back(at);
                        if (result.size() >= kValueSearchLimit)
                            return ScanResult<CandidateList>::success(std::move(result));
                    } else {
                        while (next < tally.values.size() && tally.values[next] < at)
                            ++next;
                        if (next < tally.values.size() && tally.values[next] == at)
                            for (std::size_t c2 = 0; c2 < tally.counts[next]; ++c2) {
                                result.push_back(at - 1);
                                result.push_back(at);
                            }
                    }
                } else if (c != low) {
                    seenLow = false;
                }
            }
        }
        base = end;
    }
    return ScanResult<CandidateList>::success(std::move(result));
}

ScanResult<CandidateList> ExcludeDummy(const std::string& dummy1, const std::string& dummy2, int dataSize,
                                       const CandidateList& old, const ScanOptions& options)
{
    FilePair files(options);
    if (!files.open(dummy1, dummy2))
        return ScanResult<CandidateList>::failure(files.error());
    // An entry goes when a new compare of the dummies would list it: where they differ, and for
    // sizes 2 and 4 also the byte after a differing one.
    const Tally tally = TallyOf(old);
    std::vector<bool> excluded(tally.values.size(), false);
    std::size_t next = 0;
    bool previousDiffered = false;  // the byte just before the current block differed
    const bool read = files.forEachBlock([&](const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                                             std::int64_t base) {
        const std::int64_t end = base + static_cast<std::int64_t>(n);
        for (; next < tally.values.size() && tally.values[next] < end; ++next) {
            const Offset offset = tally.values[next];
            if (offset < base)
                continue;
            const auto k = static_cast<std::size_t>(offset - base);
            const bool differs = a[k] != b[k];
            const bool afterDiffering = k > 0 ? a[k - 1] != b[k - 1] : previousDiffered;
            excluded[next] = dataSize == 1 ? differs : IsWideSize(dataSize) && (differs || afterDiffering);
        }
        previousDiffered = a[n - 1] != b[n - 1];
    });
    if (!read)
        return ScanResult<CandidateList>::failure(files.error());
    // The byte just past the shorter file follows its last byte.
    if (next < tally.values.size() && tally.values[next] == files.base() && files.base() > 0)
        excluded[next] = IsWideSize(dataSize) && previousDiffered;

    CandidateList result;
    result.reserve(old.size());
    for (const Offset offset : old) {
        const auto at = std::lower_bound(tally.values.begin(), tally.values.end(), offset);
        if (!excluded[static_cast<std::size_t>(at - tally.values.begin())])
            result.push_back(offset);
    }
    return ScanResult<CandidateList>::success(std::move(result));
}

ScanResult<std::vector<std::int64_t>> TargetHistory(const std::vector<std::string>& paths, std::uint32_t target,
                                                    int dataSize, const ScanOptions& options)
{
    using Result = ScanResult<std::vector<std::int64_t>>;
    if (dataSize != 1 && !IsWideSize(dataSize))
        return Result::failure("The data size must be 1, 2 or 4 bytes");
    const std::int64_t first = target;
    const std::int64_t last = first + dataSize;  // one past the value's last byte
    std::vector<std::int64_t> values;
    for (std::size_t fileNo = 1; fileNo <= paths.size(); ++fileNo) {
        const std::string& path = paths[fileNo - 1];
        FileBlocks file(options.blockSize);
        if (!file.open(path))
            return Result::failure(file.error());
        std::uint8_t bytes[4] = {};
        std::int64_t collected = 0;
        std::int64_t base = 0;
        while (base < last) {
            std::span<const std::uint8_t> block;
            if (!file.next(block))
                return Result::failure(file.error());
            if (block.empty())
                break;
            const std::int64_t end = base + static_cast<std::int64_t>(block.size());
            for (std::int64_t at = std::max(first, base); at < std::min(last, end); ++at) {
                bytes[at - first] = block[static_cast<std::size_t>(at - base)];
                ++collected;
            }
            base = end;
        }
        if (collected < dataSize) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", target);
            return Result::failure("File " + std::to_string(fileNo) + " is too short for Target Address " + hex +
                                   " (data size " + std::to_string(dataSize) + "): \"" + path + "\" holds " +
                                   std::to_string(base) + " bytes");
        }
        std::int64_t value = 0;
        for (int k = dataSize - 1; k >= 0; --k)
            value = value * 256 + bytes[k];
        values.push_back(value);
    }
    return Result::success(std::move(values));
}

bool IsHexText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::optional<std::uint32_t> ParseHexAddress(std::string_view text)
{
    if (text.empty() || !IsHexText(text))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

ValueTextCheck CheckValueText(std::string_view text, int dataSize, std::uint32_t& value)
{
    if (text.empty())
        return ValueTextCheck::Empty;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return ValueTextCheck::NotDecimal;
    const std::uint64_t limit = dataSize == 1 ? 0x100 : dataSize == 2 ? 0x10000 : 0x100000000ull;
    std::uint64_t parsed = 0;
    for (const char c : text) {
        parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
        if (parsed >= limit)
            return ValueTextCheck::TooLarge;
    }
    value = static_cast<std::uint32_t>(parsed);
    return ValueTextCheck::Ok;
}

}  // namespace diffscan
