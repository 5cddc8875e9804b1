#pragma once
// Finding the offsets where two byte ranges differ, 64 bytes per step.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace diffscan {

// Bit k set when byte k of the 64-byte chunks a and b differ: portable 8-byte words.
inline std::uint64_t DifferingBytesWords(const std::uint8_t* a, const std::uint8_t* b)
{
    static_assert(std::endian::native == std::endian::little, "byte k of a word is taken as bits 8k..8k+7");
    std::uint64_t differing = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t x, y;
        std::memcpy(&x, a + 8 * k, 8);
        std::memcpy(&y, b + 8 * k, 8);
        std::uint64_t d = x ^ y;
        if (d == 0)
            continue;
        // One high bit per nonzero byte (little-endian byte order), then those bits gathered
        // into the top byte by one multiplication (no two partial products meet, so no carries).
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        d = (((d & low7) + low7) | d) & ~low7;
        const std::uint64_t bytes = ((d >> 7) * 0x0102040810204080ull) >> 56;
        differing |= bytes << (8 * k);
    }
    return differing;
}

// The same with SSE2 where the machine has it.
inline std::uint64_t DifferingBytes(const std::uint8_t* a, const std::uint8_t* b)
{
#if defined(__SSE2__)
    std::uint64_t differing = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
        const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        differing |= static_cast<std::uint64_t>(~equal & 0xFFFFu) << (16 * k);
    }
    return differing;
#else
    return DifferingBytesWords(a, b);
#endif
}

// Calls visit(index) for every index below n where a and b differ, in increasing order.
template <class Visit>
inline void ForEachDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, Visit&& visit)
{
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t differing = DifferingBytes(a + i, b + i);
        while (differing != 0) {
            visit(i + static_cast<std::size_t>(std::countr_zero(differing)));
            differing &= differing - 1;
        }
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            visit(i);
}

}  // namespace diffscan
