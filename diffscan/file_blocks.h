#pragma once
// Sequential reading of a file in large blocks, with errors kept as user-facing text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace diffscan {

class FileBlocks {
public:
    explicit FileBlocks(std::size_t blockSize);
    ~FileBlocks();
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    // Opens the file; false (with error()) when it cannot be opened.
    bool open(const std::string& path);

    // Reads the next block. A block is shorter than the block size only at the end of the file,
    // and empty once the end is reached. False (with error()) on a read error.
    bool next(std::span<const std::uint8_t>& block);

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::string path_;
    std::string error_;
};

}  // namespace diffscan
