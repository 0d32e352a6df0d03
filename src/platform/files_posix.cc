#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/files_posix_testing.h"

namespace platform {
namespace {

using posix::FileOps;

// Files larger than this are not read (key files and cards are small).
constexpr off_t kMaxReadSize = off_t{64} << 20;

int realOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

FileOps gOps = {realOpen, ::write, ::fsync, ::close, ::rename};

std::string reason(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Writes all of data to fd, going on after partial writes and EINTR; the
// error number, or 0.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = gOps.write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Folder and last name of path ("." when there is no folder part).
std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Flushes the folder's entries to disk, so that a rename in it lasts.
// Best effort: the file itself is already whole whichever name survives.
void syncFolder(const std::string& folder) {
  int fd = gOps.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  gOps.fsync(fd);
  gOps.close(fd);
}

}  // namespace

const FileOps& posix::fileOps() { return gOps; }

FileOps posix::setFileOpsForTesting(const FileOps& ops) {
  FileOps old = gOps;
  gOps = ops;
  return old;
}

util::Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::fail(reason("open", path, errno));
  std::string content;
  // Room for the whole file at once: growing as it is read would copy it
  // over and over (a certificate bundle is some 200 kB).
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxReadSize) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return util::fail(reason("read", path, err));
    }
    if (n == 0) break;
    if (static_cast<off_t>(content.size()) + n > kMaxReadSize) {
      ::close(fd);
      return util::fail("read " + path + ": file too large");
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

util::Status createNew(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return util::fail(reason("open", path, errno));
  int err = writeAll(fd, data);
  const char* op = "write";
  if (err == 0 && ::fsync(fd) != 0) {
    err = errno;
    op = "sync";
  }
  if (::close(fd) != 0 && err == 0) {
    err = errno;
    op = "close";
  }
  if (err != 0) {
    ::unlink(path.c_str());  // ours, and not whole: leave nothing half-written
    return util::fail(reason(op, path, err));
  }
  return {};
}

util::Status replaceFile(const std::string& path, std::string_view data) {
  auto [folder, name] = splitPath(path);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(nowNanos()) + "-" + std::to_string(counter++);
    fd = gOps.open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return util::fail(reason("create temporary file for", path, errno));

  int err = writeAll(fd, data);
  const char* op = "write";
  if (err == 0 && gOps.fsync(fd) != 0) {
    err = errno;
    op = "sync";
  }
  if (gOps.close(fd) != 0 && err == 0) {
    err = errno;
    op = "close";
  }
  if (err == 0 && gOps.rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    op = "rename to";
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return util::fail(reason(op, path, err));
  }
  syncFolder(folder);
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace platform
