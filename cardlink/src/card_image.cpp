#include "card_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ps2_ecc.h"

namespace cardlink {
namespace {

// PS2 cards from 64 erase blocks up to the 65536 pages a 16-bit page number reaches; the real
// 8 MB card has 16384 pages. Smaller images keep tests quick.
constexpr uint32_t kMinPs2Pages = 1024;
constexpr uint32_t kMaxPs2Pages = 65536;
constexpr uint64_t kPs1ImageSize = uint64_t{kPs1Frames} * kPs1FrameSize;

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<ImageLayout> LayoutForImageSize(uint64_t size) {
  if (size == kPs1ImageSize) return ImageLayout{CardKind::Ps1, kPs1Frames, kPs1FrameSize, false};
  for (uint32_t pages = kMinPs2Pages; pages <= kMaxPs2Pages; pages *= 2) {
    if (size == uint64_t{pages} * kPs2RawPageSize) {
      return ImageLayout{CardKind::Ps2, pages, kPs2RawPageSize, true};
    }
    if (size == uint64_t{pages} * kPs2DataSize) {
      return ImageLayout{CardKind::Ps2, pages, kPs2DataSize, false};
    }
  }
  return std::nullopt;
}

CardImage::CardImage(std::string path, ImageLayout layout, std::unique_ptr<VirtualCard> card,
                     unsigned mode, unsigned owner, unsigned group)
    : path_(std::move(path)),
      layout_(layout),
      card_(std::move(card)),
      mode_(mode),
      owner_(owner),
      group_(group) {}

std::unique_ptr<CardImage> CardImage::Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrnoText(path.c_str(), errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file";
    return nullptr;
  }
  const std::optional<ImageLayout> layout = LayoutForImageSize(static_cast<uint64_t>(st.st_size));
  if (!layout) {
    ::close(fd);
    *error = path + ": " + std::to_string(st.st_size) + " bytes is not the size of a card image";
    return nullptr;
  }
  std::vector<uint8_t> file(static_cast<size_t>(st.st_size));
  const bool read = ReadAll(fd, file.data(), file.size());
  ::close(fd);
  if (!read) {
    *error = path + ": could not read the whole image";
    return nullptr;
  }

  // Write back to the file itself, not over a symbolic link to it.
  std::string target = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }

  std::unique_ptr<VirtualCard> card =
      layout->kind == CardKind::Ps1 ? VirtualCard::NewPs1() : VirtualCard::NewPs2(layout->units);
  std::vector<uint8_t>& storage = card->Storage();
  if (layout->kind == CardKind::Ps1 || layout->ecc) {
    storage = std::move(file);
  } else {
    // Without spare bytes in the file: a page of 0xFF is taken as erased, any other page as
    // programmed, with the ECC the card would have written.
    for (uint32_t page = 0; page < layout->units; ++page) {
      uint8_t* raw = storage.data() + size_t{page} * kPs2RawPageSize;
      std::memcpy(raw, file.data() + size_t{page} * kPs2DataSize, kPs2DataSize);
      bool erased = true;
      for (size_t i = 0; i < kPs2DataSize && erased; ++i) erased = raw[i] == 0xFF;
      if (!erased) ps2ecc::PageEcc(raw, raw + kPs2DataSize);
    }
  }
  card->MarkClean();
  return std::unique_ptr<CardImage>(
      new CardImage(target, *layout, std::move(card), static_cast<unsigned>(st.st_mode & 07777),
                    static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid)));
}

bool CardImage::WriteBack(std::string* error) {
  if (!card_->Dirty()) return true;

  const std::vector<uint8_t>& storage = card_->Storage();
  std::vector<uint8_t> stripped;
  const uint8_t* bytes = storage.data();
  size_t size = storage.size();
  if (layout_.kind == CardKind::Ps2 && !layout_.ecc) {
    stripped.resize(size_t{layout_.units} * kPs2DataSize);
    for (uint32_t page = 0; page < layout_.units; ++page) {
      std::memcpy(stripped.data() + size_t{page} * kPs2DataSize,
                  storage.data() + size_t{page} * kPs2RawPageSize, kPs2DataSize);
    }
    bytes = stripped.data();
    size = stripped.size();
  }

  // The rename below needs only the folder's permission; an image the user cannot write must
  // keep its bytes, as it would against a write in place.
  if (::access(path_.c_str(), W_OK) != 0) {
    *error = ErrnoText(path_.c_str(), errno);
    return false;
  }

  std::string temp = path_ + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = ErrnoText(temp.c_str(), errno);
    return false;
  }
  const auto fail = [&](const char* what) {
    *error = ErrnoText(what, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  if (!WriteAll(fd, bytes, size)) return fail("writing the image");
  // The new file belongs to whoever runs us; give it back to the image's owner where we may
  // (only root can, or an owner keeping a group of their own). Before the mode: a change of
  // owner clears set-id bits.
  if (::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
    // Not ours to give away: the image keeps its bytes and mode under the caller's name.
  }
  if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) return fail("setting the image's mode");
  if (::fsync(fd) != 0) return fail("flushing the image");
  if (::close(fd) != 0) {
    *error = ErrnoText("closing the image", errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    *error = ErrnoText("replacing the image", errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  card_->MarkClean();
  return true;
}

}  // namespace cardlink
