#include "diffscan/file_blocks.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace diffscan {

FileBlocks::FileBlocks(std::size_t blockSize) : buffer_(blockSize == 0 ? 1 : blockSize) {}

FileBlocks::~FileBlocks()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileBlocks::open(const std::string& path)
{
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "Cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool FileBlocks::next(std::span<const std::uint8_t>& block)
{
    // Fill the whole buffer so that two files read in step stay aligned block for block.
    std::size_t filled = 0;
    while (filled < buffer_.size()) {
        const ssize_t got = ::read(fd_, buffer_.data() + filled, buffer_.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error_ = "Cannot read \"" + path_ + "\": " + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    block = std::span<const std::uint8_t>(buffer_.data(), filled);
    return true;
}

}  // namespace diffscan
