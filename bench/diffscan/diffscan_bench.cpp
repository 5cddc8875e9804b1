// diffscan_bench [MiB]: times the block scans against the byte-by-byte versions on the same
// files in the same run, and checks that both give the same lists. Prints ratios, never bare
// times alone. Times are the process's CPU time, so that other work on a shared machine does not
// count (the scans are single-threaded and read files from the page cache).

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "diffscan/export_data.h"
#include "literal_scans.h"
#include "temp_files.h"

namespace {

double CpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& work, int runs)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const double start = CpuSeconds();
        work();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

template <class T>
T Must(const diffscan::ScanResult<T>& result)
{
    if (!result.ok()) {
        std::fprintf(stderr, "scan failed: %s\n", result.error().c_str());
        std::exit(1);
    }
    return result.value();
}

int failures = 0;

void Report(const char* name, double bytes, double fast, double literalSeconds, const char* note, bool same)
{
    std::printf("%-34s fast %8.4f s (%6.2f GB/s)  literal %8.3f s%s  ratio %7.1fx  %s\n", name, fast,
                bytes / fast / 1e9, literalSeconds, note, literalSeconds / fast, same ? "same lists" : "LISTS DIFFER");
    if (!same)
        ++failures;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t size = mib << 20;
    const std::size_t sliceSize = std::min<std::size_t>(size, std::size_t{1} << 20);
    const double scale = static_cast<double>(size) / static_cast<double>(sliceSize);

    std::mt19937_64 random(2024);
    std::vector<std::uint8_t> first(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            first[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    std::vector<std::uint8_t> second = first;
    for (std::size_t n = 0; n < size / 100; ++n)
        second[random() % size] ^= static_cast<std::uint8_t>(1 + random() % 255);

    TempFiles files;
    const std::string a = files.write("a", first);
    const std::string b = files.write("b", second);
    const std::string sliceA = files.write("sa", {first.begin(), first.begin() + static_cast<long>(sliceSize)});
    const std::string sliceB = files.write("sb", {second.begin(), second.begin() + static_cast<long>(sliceSize)});
    std::printf("files: two of %zu MiB differing in 1%% of bytes; literal = byte-by-byte scans with every old entry "
                "checked at every offset\n", mib);

    // New compare search, whole files both ways.
    diffscan::CandidateList fresh;
    const double fastNew = Seconds([&] { fresh = Must(diffscan::CompareSearch(a, b, true, 2, {})); }, 3);
    literal::List literalFresh;
    const double literalNew = Seconds([&] { literalFresh = literal::CompareSearch(a, b, true, 2, {}); }, 1);
    Report("compare, new search (size 2)", static_cast<double>(size), fastNew, literalNew, "         ",
           fresh == literalFresh);

    // Continue search with an old list of 100k entries: half of them offsets that differ.
    diffscan::CandidateList old;
    for (std::size_t n = 0; n < 50000; ++n)
        old.push_back(fresh[random() % fresh.size()]);
    for (std::size_t n = 0; n < 50000; ++n)
        old.push_back(static_cast<diffscan::Offset>(random() % size));
    std::sort(old.begin(), old.end());
    diffscan::CandidateList narrowed;
    const double fastContinue = Seconds([&] { narrowed = Must(diffscan::CompareSearch(a, b, false, 2, old)); }, 3);
    // The byte-by-byte continue search costs differing offsets x old entries: timed on the first
    // MiB (against the whole old list) and scaled to the whole file.
    literal::List literalSlice;
    const double literalSliceSeconds =
        Seconds([&] { literalSlice = literal::CompareSearch(sliceA, sliceB, false, 2, old); }, 1);
    const auto sliceFast = Must(diffscan::CompareSearch(sliceA, sliceB, false, 2, old));
    char note[64];
    std::snprintf(note, sizeof note, " (1 MiB x%.0f)", scale);
    Report("compare, continue (100k entries)", static_cast<double>(size), fastContinue, literalSliceSeconds * scale,
           note, sliceFast == literalSlice);

    // New value search for a 16-bit value, and a continue search over the same 100k list.
    const std::uint32_t value = 0xBEEF;
    diffscan::CandidateList found;
    const double fastValue = Seconds([&] { found = Must(diffscan::ValueSearch(a, value, true, 2, {})); }, 3);
    literal::List literalFound;
    const double literalValue = Seconds([&] { literalFound = literal::ValueSearch(a, value, true, 2, {}); }, 1);
    Report("value, new search (size 2)", static_cast<double>(size), fastValue, literalValue, "         ",
           found == literalFound);
    diffscan::CandidateList oldValues = old;
    oldValues.insert(oldValues.end(), found.begin(), found.end());
    std::sort(oldValues.begin(), oldValues.end());
    diffscan::CandidateList kept;
    const double fastValueContinue =
        Seconds([&] { kept = Must(diffscan::ValueSearch(a, value, false, 2, oldValues)); }, 3);
    literal::List literalKept;
    const double literalValueContinue =
        Seconds([&] { literalKept = literal::ValueSearch(a, value, false, 2, oldValues); }, 1);
    Report("value, continue (~100k entries)", static_cast<double>(size), fastValueContinue, literalValueContinue,
           "         ", kept == literalKept);

    std::printf("CPU seconds, best of 3 (literal: 1 run); GB/s: bytes of one file per second (a compare reads two).\n"
                "%zu differing offsets, %zu value matches.\n",
                fresh.size(), found.size());
    return failures == 0 ? 0 : 1;
}
