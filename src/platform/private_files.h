// Files a server keeps to itself: readable and writable by their owner
// alone whatever the umask, and a lock that one holder at a time can take.
// POSIX only: the local board is their one user.
#pragma once

#include <string>

#include "util/result.h"

namespace platform {

// Creates path with permission 0600 when nothing is there (whatever the
// umask); a file already there is left as it is.
util::Status createPrivate(const std::string& path);

// Sets the permission of the file at path to 0600; nothing when there is
// no file there.
util::Status makePrivate(const std::string& path);

// An exclusive lock on a file of its own (created 0600 when missing), held
// while this lives: a second take of the same file, by this process or
// another, fails at once. The lock file is never closed by anything else
// (a lock of flock(2), which the database's own locks, of fcntl(2), leave
// alone).
class FileLock {
 public:
  // The lock, or why it cannot be had (held: true when another holds it).
  struct Failure {
    bool held = false;
    std::string reason;
  };
  static util::Result<FileLock, Failure> take(const std::string& path);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
