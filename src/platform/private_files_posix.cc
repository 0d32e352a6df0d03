/*
 * Creates files at permission 0600 and takes exclusive flock locks. FileLock owns the lock
 * descriptor: a move hands it over and closes any descriptor the target held, and destruction
 * closes it, which releases the lock. O_NOFOLLOW stops each open at a symbolic link in the final
 * name.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

std::string reason(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Opens path, creating it 0600 when missing; the descriptor, or -1 with errno.
int openPrivate(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // Only an empty file has its mode reset, so a lock file that already holds content keeps its
  // mode.
  struct stat st {};
  // The umask may have taken bits away (0400): the owner reads and writes.
  if (::fstat(fd, &st) == 0 && st.st_size == 0 && (st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  return fd;
}

}  // namespace

util::Status createPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Anything already at the name counts as success and is left untouched.
    if (errno == EEXIST) return {};
    return util::fail(reason("create", path, errno));
  }
  // The umask can strip bits from the 0600 given to open, so fchmod sets them exactly.
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  if (err) return util::fail(reason("chmod", path, err));
  return {};
}

util::Status makePrivate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return util::fail(reason("stat", path, errno));
  }
  if ((st.st_mode & 0777) == 0600) return {};
  if (::chmod(path.c_str(), 0600) != 0) return util::fail(reason("chmod", path, errno));
  return {};
}

util::Result<FileLock, FileLock::Failure> FileLock::take(const std::string& path) {
  int fd = openPrivate(path, O_RDWR);
  if (fd < 0) return util::fail(Failure{false, reason("open", path, errno)});
  // With LOCK_NB a held lock fails at once with EWOULDBLOCK, which is reported as held. An
  // interrupted call is tried again.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return util::fail(Failure{err == EWOULDBLOCK, reason("lock", path, err)});
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
