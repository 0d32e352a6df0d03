/*
 * Lists a folder with opendir and readdir, and reads a symbolic link with readlink. Each failure
 * becomes a reason built from strerror.
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"

namespace platform {

util::Result<std::vector<std::string>> listFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return util::fail("open " + path + ": " + std::strerror(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, so errno is cleared first; only an
    // error leaves it nonzero.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return util::fail("read " + path + ": " + std::strerror(err));
  return names;
}

util::Result<std::string> linkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n < 0) return util::fail("readlink " + path + ": " + std::strerror(errno));
  // A result that fills the whole buffer may have been cut short, so it is refused.
  if (static_cast<std::size_t>(n) == sizeof target) return util::fail("readlink " + path + ": too long");
  return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace platform
