// diffscan_bench [MiB]: times the block scans against plain scans (memcmp over pieces, the
// speed of `cmp -l`; memchr for values; a sorted old list) on the same files in the same run,
// and checks that both give the same lists, and that the plain scans give the byte-by-byte
// oracle's lists on the first MiB. Prints ratios, never bare times alone. Times are the
// process's CPU time, so that other work on a shared machine does not count (the scans are
// single-threaded and read files from the page cache).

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
#include "plain_scans.h"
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

void Report(const char* name, double bytes, double fast, double plainSeconds, bool same)
{
    std::printf("%-36s fast %8.4f s (%6.2f GB/s)  plain %8.4f s (%6.2f GB/s)  ratio %6.2fx  %s\n", name, fast,
                bytes / fast / 1e9, plainSeconds, bytes / plainSeconds / 1e9, plainSeconds / fast,
                same ? "same lists" : "LISTS DIFFER");
    if (!same)
        ++failures;
}

// The plain scan gives the oracle's list on the slice: the baseline itself is right.
void CheckPlain(const char* name, const plain::List& plainList, const literal::List& oracle)
{
    if (plainList == oracle)
        return;
    std::printf("%-36s the plain scan differs from the byte-by-byte oracle on the first MiB\n", name);
    ++failures;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t size = mib << 20;
    const std::size_t sliceSize = std::min<std::size_t>(size, std::size_t{1} << 20);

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
    std::printf("files: two of %zu MiB differing in 1%% of bytes; plain = memcmp over 256-byte pieces, memchr, "
                "sorted old list\n", mib);

    // New compare search, whole files both ways.
    diffscan::CandidateList fresh;
    const double fastNew = Seconds([&] { fresh = Must(diffscan::CompareSearch(a, b, true, 2, {})); }, 3);
    plain::List plainFresh;
    const double plainNew = Seconds([&] { plainFresh = plain::CompareSearch(a, b, true, 2, {}); }, 3);
    Report("compare, new search (size 2)", static_cast<double>(size), fastNew, plainNew, fresh == plainFresh);
    CheckPlain("compare, new search (size 2)", plain::CompareSearch(sliceA, sliceB, true, 2, {}),
               literal::CompareSearch(sliceA, sliceB, true, 2, {}));

    // Files that differ in a few places, as two saves of one game mostly do: the plain scan
    // runs at memcmp's speed here.
    std::vector<std::uint8_t> third = first;
    for (std::size_t n = 0; n < 64; ++n)
        third[random() % size] ^= 0x01;
    const std::string c = files.write("c", third);
    third.clear();
    third.shrink_to_fit();
    diffscan::CandidateList sparse;
    const double fastSparse = Seconds([&] { sparse = Must(diffscan::CompareSearch(a, c, true, 2, {})); }, 3);
    plain::List plainSparse;
    const double plainSparseSeconds = Seconds([&] { plainSparse = plain::CompareSearch(a, c, true, 2, {}); }, 3);
    Report("compare, new search, 64 differences", static_cast<double>(size), fastSparse, plainSparseSeconds,
           sparse == plainSparse);

    // Continue search with an old list of 100k entries: half of them offsets that differ.
    diffscan::CandidateList old;
    for (std::size_t n = 0; n < 50000; ++n)
        old.push_back(fresh[random() % fresh.size()]);
    for (std::size_t n = 0; n < 50000; ++n)
        old.push_back(static_cast<diffscan::Offset>(random() % size));
    std::sort(old.begin(), old.end());
    diffscan::CandidateList narrowed;
    const double fastContinue = Seconds([&] { narrowed = Must(diffscan::CompareSearch(a, b, false, 2, old)); }, 3);
    plain::List plainNarrowed;
    const double plainContinue = Seconds([&] { plainNarrowed = plain::CompareSearch(a, b, false, 2, old); }, 3);
    Report("compare, continue (100k entries)", static_cast<double>(size), fastContinue, plainContinue,
           narrowed == plainNarrowed);
    // The oracle's continue search costs differing offsets x old entries: the first MiB only.
    CheckPlain("compare, continue (100k entries)", plain::CompareSearch(sliceA, sliceB, false, 2, old),
               literal::CompareSearch(sliceA, sliceB, false, 2, old));

    // New value search for a 16-bit value, and a continue search over the same 100k list.
    const std::uint32_t value = 0xBEEF;
    diffscan::CandidateList found;
    const double fastValue = Seconds([&] { found = Must(diffscan::ValueSearch(a, value, true, 2, {})); }, 3);
    plain::List plainFound;
    const double plainValue = Seconds([&] { plainFound = plain::ValueSearch(a, value, true, 2, {}); }, 3);
    Report("value, new search (size 2)", static_cast<double>(size), fastValue, plainValue, found == plainFound);
    CheckPlain("value, new search (size 2)", plain::ValueSearch(sliceA, value, true, 2, {}),
               literal::ValueSearch(sliceA, value, true, 2, {}));
    diffscan::CandidateList oldValues = old;
    oldValues.insert(oldValues.end(), found.begin(), found.end());
    std::sort(oldValues.begin(), oldValues.end());
    diffscan::CandidateList kept;
    const double fastValueContinue =
        Seconds([&] { kept = Must(diffscan::ValueSearch(a, value, false, 2, oldValues)); }, 3);
    plain::List plainKept;
    const double plainValueContinue =
        Seconds([&] { plainKept = plain::ValueSearch(a, value, false, 2, oldValues); }, 3);
    Report("value, continue (~100k entries)", static_cast<double>(size), fastValueContinue, plainValueContinue,
           kept == plainKept);
    CheckPlain("value, continue (~100k entries)", plain::ValueSearch(sliceA, value, false, 2, oldValues),
               literal::ValueSearch(sliceA, value, false, 2, oldValues));

    // A byte value, new search.
    diffscan::CandidateList bytes;
    const double fastByte = Seconds([&] { bytes = Must(diffscan::ValueSearch(a, 0x5A, true, 1, {})); }, 3);
    plain::List plainBytes;
    const double plainByte = Seconds([&] { plainBytes = plain::ValueSearch(a, 0x5A, true, 1, {}); }, 3);
    Report("value, new search (size 1)", static_cast<double>(size), fastByte, plainByte, bytes == plainBytes);
    CheckPlain("value, new search (size 1)", plain::ValueSearch(sliceA, 0x5A, true, 1, {}),
               literal::ValueSearch(sliceA, 0x5A, true, 1, {}));

    std::printf("CPU seconds, best of 3; GB/s: bytes of one file per second (a compare reads two).\n"
                "%zu differing offsets, %zu value matches.\n",
                fresh.size(), found.size());
    return failures == 0 ? 0 : 1;
}
