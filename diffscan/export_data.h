#pragma once
// The file scans behind the search dialog: they narrow a list of candidate byte offsets over
// several save files. Files are opaque byte sequences; an offset counts from the file's start.
//
// Results are entry for entry those of the plain byte-by-byte scans (duplicates and order
// included), computed a block and a machine vector at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diffscan/scan_result.h"

namespace diffscan {

using Offset = std::int32_t;
using CandidateList = std::vector<Offset>;

// Data size as the dialog passes it: 1, 2 or 4; anything else (the dialog passes -1 when no
// size is chosen) widens to nothing.
inline constexpr int kSizeUnset = -1;

// A new value search stops once its list holds this many entries.
inline constexpr std::size_t kValueSearchLimit = 10000;

struct ScanOptions {
    std::size_t blockSize = std::size_t{1} << 18;
    // Offsets are 32-bit signed: a scan refuses to go past this many bytes rather than wrap.
    std::int64_t maxScanBytes = INT32_MAX;
};

// Offsets where two files differ (over the bytes both have), widened by the data size: for
// sizes 2 and 4 the byte after each run of differences is a candidate too. A continue search
// keeps only offsets of the old list, once per occurrence there.
ScanResult<CandidateList> CompareSearch(const std::string& path1, const std::string& path2, bool newSearch,
                                        int dataSize, const CandidateList& old, const ScanOptions& options = {});

// Offsets holding a value: size 1 looks for the byte, sizes 2 and 4 for the low 16 bits of the
// value as a little-endian pair (matches do not overlap; both offsets of a pair are listed).
// A new search stops at kValueSearchLimit entries.
ScanResult<CandidateList> ValueSearch(const std::string& path, std::uint32_t value, bool newSearch, int dataSize,
                                      const CandidateList& old, const ScanOptions& options = {});

// The old list without every entry that a new compare search of the two dummy files would list.
ScanResult<CandidateList> ExcludeDummy(const std::string& dummy1, const std::string& dummy2, int dataSize,
                                       const CandidateList& old, const ScanOptions& options = {});

// The unsigned little-endian value of dataSize bytes at target in each file, in file order.
// Fails, naming the file, when a file ends before target + dataSize.
ScanResult<std::vector<std::int64_t>> TargetHistory(const std::vector<std::string>& paths, std::uint32_t target,
                                                    int dataSize, const ScanOptions& options = {});

// Hex digits (0-9, a-f, A-F, nothing else) to their value; nullopt when the text is empty,
// holds another character, or its value does not fit 32 bits.
std::optional<std::uint32_t> ParseHexAddress(std::string_view text);

// True when every character is a hex digit (an empty text is not checked here).
bool IsHexText(std::string_view text);

// Checks of a typed search value, in the dialog's order.
enum class ValueTextCheck { Ok, Empty, NotDecimal, TooLarge };
// value is set when the result is Ok; the value must be below 256 to the power dataSize.
ValueTextCheck CheckValueText(std::string_view text, int dataSize, std::uint32_t& value);

}  // namespace diffscan
