#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/library.h"

namespace platform {
namespace {

constexpr std::string_view kOrigin = "$ORIGIN/";

// The folder holding the running program's file, with its final slash;
// empty when the system does not say.
std::string programFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

}  // namespace

void* Library::symbol(const char* name) const { return ::dlsym(handle_, name); }

util::Result<Library> loadLibrary(std::initializer_list<const char*> names) {
  std::string folder;
  bool folderKnown = false;
  std::string why = "not found";
  for (const char* name : names) {
    std::string path = name;
    if (path.starts_with(kOrigin)) {
      if (!folderKnown) {
        folder = programFolder();
        folderKnown = true;
      }
      if (folder.empty()) continue;
      // The folder is the program's real path, so each leading "../" is
      // its parent, taken off by hand for a path that reads plainly.
      std::string base = folder;
      std::string_view rest = std::string_view(path).substr(kOrigin.size());
      while (rest.starts_with("../") && base.size() > 1) {
        base.pop_back();
        base.resize(base.rfind('/') + 1);
        rest.remove_prefix(3);
      }
      path = base + std::string(rest);
    }
    if (void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) return Library(handle);
    if (const char* error = ::dlerror()) why = error;
  }
  return util::fail(why);
}

}  // namespace platform
