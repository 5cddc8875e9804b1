#pragma once
// The scans as a careful programmer writes them without tricks, the baseline of the benchmark:
// files read in 64 KiB chunks with read(), differing bytes found with memcmp over 256-byte
// pieces (the speed of `cmp -l`) and only differing pieces walked byte by byte, values found
// with memchr, and an old list looked up in a sorted copy. Same lists as the real scans.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plain {

using List = std::vector<std::int32_t>;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kPiece = 256;
constexpr std::size_t kLimit = 10000;

inline void Widen(List& list, std::int32_t i, int size)
{
    if (size == 1) {
        list.push_back(i);
    } else if (size == 2 || size == 4) {
        if (list.empty() || list.back() != i)
            list.push_back(i);
        list.push_back(i + 1);
    }
}

// A file read a chunk at a time.
class Reader {
public:
    explicit Reader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)), buffer_(kChunk) {}
    ~Reader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The next chunk's length (0 at the end or on an error).
    std::size_t next()
    {
        std::size_t got = 0;
        while (fd_ >= 0 && got < buffer_.size()) {
            const ssize_t n = ::read(fd_, buffer_.data() + got, buffer_.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    const std::uint8_t* data() const { return buffer_.data(); }

private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
};

// How often offset occurs in a sorted list.
inline std::size_t Count(const List& sorted, std::int32_t offset)
{
    const auto range = std::equal_range(sorted.begin(), sorted.end(), offset);
    return static_cast<std::size_t>(range.second - range.first);
}

inline List CompareSearch(const std::string& path1, const std::string& path2, bool newSearch, int size, const List& old)
{
    List sorted = old;
    std::sort(sorted.begin(), sorted.end());
    List list;
    Reader a(path1), b(path2);
    std::int64_t base = 0;
    for (;;) {
        const std::size_t n = std::min(a.next(), b.next());
        if (n == 0)
            break;
        for (std::size_t piece = 0; piece < n; piece += kPiece) {
            const std::size_t len = std::min(kPiece, n - piece);
            if (std::memcmp(a.data() + piece, b.data() + piece, len) == 0)
                continue;
            for (std::size_t k = piece; k < piece + len; ++k) {
                if (a.data()[k] == b.data()[k])
                    continue;
                const auto at = static_cast<std::int32_t>(base + static_cast<std::int64_t>(k));
                const std::size_t times = newSearch ? 1 : Count(sorted, at);
                for (std::size_t t = 0; t < times; ++t)
                    Widen(list, at, size);
            }
        }
        base += static_cast<std::int64_t>(n);
    }
    return list;
}

inline List ValueSearch(const std::string& path, std::uint32_t value, bool newSearch, int size, const List& old)
{
    List sorted = old;
    std::sort(sorted.begin(), sorted.end());
    List list;
    if ((size == 1 && value > 0xFF) || (size != 1 && size != 2 && size != 4))
        return list;
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    Reader file(path);
    std::int64_t base = 0;
    bool lowAtEnd = false;  // the last chunk ended on a low byte waiting for its high byte
    for (;;) {
        const std::size_t n = file.next();
        if (n == 0)
            break;
        const std::uint8_t* p = file.data();
        std::size_t k = 0;
        auto found = [&](std::size_t at) {  // the high byte at chunk offset at; false at the limit
            const auto i = static_cast<std::int32_t>(base + static_cast<std::int64_t>(at));
            const std::size_t times = newSearch ? 1 : Count(sorted, i);
            for (std::size_t t = 0; t < times; ++t) {
                list.push_back(i - 1);
                list.push_back(i);
            }
            return !(newSearch && list.size() >= kLimit);
        };
        if (size != 1 && lowAtEnd && p[0] == high) {
            if (!found(0))
                return list;
            k = 1;
        }
        lowAtEnd = false;
        while (k < n) {
            const void* hit = std::memchr(p + k, low, n - k);
            if (hit == nullptr)
                break;
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
            if (size == 1) {
                const auto i = static_cast<std::int32_t>(base + static_cast<std::int64_t>(at));
                if (newSearch) {
                    list.push_back(i);
                    if (list.size() == kLimit)
                        return list;
                } else {
                    list.insert(list.end(), Count(sorted, i), i);
                }
                k = at + 1;
            } else if (at + 1 == n) {
                lowAtEnd = true;
                break;
            } else if (p[at + 1] == high) {
                if (!found(at + 1))
                    return list;
                k = at + 2;
            } else {
                k = at + 1;
            }
        }
        base += static_cast<std::int64_t>(n);
    }
    return list;
}

}  // namespace plain
