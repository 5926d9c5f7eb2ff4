// Listing a directory's regular files once.
#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornex::platform {

namespace {

// The most reserved for a listing at the start: a directory that once held millions of names
// keeps its size after they go.
constexpr off_t MOST_RESERVED = 16 << 20;

}  // namespace

std::unique_ptr<DirectoryListing> DirectoryListing::list(const std::string& directory, int& error) {
  error = 0;
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    // A directory that is not there holds no matches; any other failure is worth saying.
    if (errno != ENOENT && errno != ENOTDIR) error = errno;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::unique_ptr<DirectoryListing> listing(new DirectoryListing);
  struct stat st;
  // Read once, into blocks taken at the directory's size: on the common file systems (ext4,
  // XFS, btrfs; tmpfs for names under 20 bytes) it is at least the bytes of its names and a
  // twelfth of it at least their count, so the blocks seldom grow, and the pages reserved
  // past what the names fill are never touched and take no memory. Listing it twice to count
  // them first cost a large directory as much again in the kernel.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const size_t bytes = static_cast<size_t>(std::min<off_t>(st.st_size, MOST_RESERVED));
    listing->names_.reserve(bytes);
    listing->entries_.reserve(bytes / 12);
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') {
      errno = 0;
      continue;
    }
    // The entry's type where the file system gives it; a stat where it does not, or for a link.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      regular = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) {
      size_t length = std::strlen(entry->d_name);
      listing->entries_.push_back(static_cast<uint32_t>(listing->names_.size()));
      listing->names_.insert(listing->names_.end(), entry->d_name, entry->d_name + length + 1);
    }
    errno = 0;
  }
  int read_error = errno;
  // The descriptor is the listing's from here; the stream that read it is done.
  listing->fd_ = ::dup(fd);
  ::closedir(dir);
  if (read_error != 0 || listing->fd_ < 0) {
    error = read_error != 0 ? read_error : errno;
    return nullptr;
  }
  const char* names = listing->names_.data();
  std::sort(listing->entries_.begin(), listing->entries_.end(),
            [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
  return listing;
}

DirectoryListing::~DirectoryListing() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vornex::platform
