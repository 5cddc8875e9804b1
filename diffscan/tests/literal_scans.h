#pragma once
// The scans written the plain way: files read byte by byte, each offset checked against every
// entry of the old list. Slow and obviously right; the fast scans must give the same lists.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace literal {

using List = std::vector<std::int32_t>;

inline void Widen(List& list, std::int32_t i, int size)
{
    if (size == 1) {
        list.push_back(i);
    } else if (size == 2 || size == 4) {
        if (!list.empty() && list.back() == i) {
            list.push_back(i + 1);
        } else {
            list.push_back(i);
            list.push_back(i + 1);
        }
    }
}

inline List CompareSearch(const std::string& path1, const std::string& path2, bool newSearch, int size,
                          const List& old)
{
    List list;
    std::FILE* f1 = std::fopen(path1.c_str(), "rb");
    std::FILE* f2 = std::fopen(path2.c_str(), "rb");
    if (f1 != nullptr && f2 != nullptr) {
        for (std::int32_t i = 0;; ++i) {
            const int c1 = std::fgetc(f1);
            const int c2 = std::fgetc(f2);
            if (c1 == EOF || c2 == EOF)
                break;
            if (c1 == c2)
                continue;
            if (newSearch) {
                Widen(list, i, size);
            } else {
                for (const std::int32_t entry : old)
                    if (entry == i)
                        Widen(list, i, size);
            }
        }
    }
    if (f1 != nullptr)
        std::fclose(f1);
    if (f2 != nullptr)
        std::fclose(f2);
    return list;
}

inline List ValueSearch(const std::string& path, std::uint32_t value, bool newSearch, int size, const List& old)
{
    List list;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return list;
    if (size == 1) {
        for (std::int32_t i = 0;; ++i) {
            const int c = std::fgetc(f);
            if (c == EOF)
                break;
            if (static_cast<std::uint32_t>(c) != value)
                continue;
            if (newSearch) {
                list.push_back(i);
                if (list.size() == 10000)
                    break;
            } else {
                for (const std::int32_t entry : old)
                    if (entry == i)
                        list.push_back(i);
            }
        }
    } else if (size == 2 || size == 4) {
        std::uint32_t v = value;
        while (v >= 65536)
            v -= 65536;
        const std::uint32_t low = v % 256;
        const std::uint32_t high = v / 256;
        bool seenLow = false;
        for (std::int32_t i = 0;; ++i) {
            const int read = std::fgetc(f);
            if (read == EOF)
                break;
            const auto c = static_cast<std::uint32_t>(read);
            if (!seenLow) {
                seenLow = c == low;
                continue;
            }
            if (c == high) {
                if (newSearch) {
                    list.push_back(i - 1);
                    list.push_back(i);
                    if (list.size() >= 10000)
                        break;
                } else {
                    for (const std::int32_t entry : old)
                        if (entry == i) {
                            list.push_back(i - 1);
                            list.push_back(i);
                        }
                }
                seenLow = false;
            } else {
                seenLow = c == low;
            }
        }
    }
    std::fclose(f);
    return list;
}

inline List ExcludeDummy(const std::string& dummy1, const std::string& dummy2, int size, const List& old)
{
    const List dummies = CompareSearch(dummy1, dummy2, true, size, {});
    List list;
    for (const std::int32_t entry : old) {
        bool found = false;
        for (const std::int32_t d : dummies)
            found = found || d == entry;
        if (!found)
            list.push_back(entry);
    }
    return list;
}

inline std::vector<std::int64_t> TargetHistory(const std::vector<std::string>& paths, std::uint32_t target, int size)
{
    std::vector<std::int64_t> values;
    for (const std::string& path : paths) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::int64_t value = 0, scale = 1;
        for (std::int64_t i = 0; f != nullptr; ++i) {
            const int c = std::fgetc(f);
            if (c == EOF || i >= static_cast<std::int64_t>(target) + size)
                break;
            if (i >= target) {
                value += c * scale;
                scale *= 256;
            }
        }
        if (f != nullptr)
            std::fclose(f);
        values.push_back(value);
    }
    return values;
}

}  // namespace literal
