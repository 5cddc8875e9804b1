#pragma once
// A scan's outcome: its value, or the message that tells the user why there is none.

#include <optional>
#include <string>
#include <utility>

namespace diffscan {

template <class T>
class ScanResult {
public:
    static ScanResult success(T value) { return ScanResult(std::move(value), {}); }
    static ScanResult failure(std::string message) { return ScanResult(std::nullopt, std::move(message)); }

    bool ok() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const std::string& error() const { return error_; }

private:
    ScanResult(std::optional<T> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}
    std::optional<T> value_;
    std::string error_;
};

}  // namespace diffscan
