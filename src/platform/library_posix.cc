#include <dlfcn.h>

#include <string>

#include "platform/library.h"

namespace platform {

void* Library::symbol(const char* name) const { return ::dlsym(handle_, name); }

util::Result<Library> loadLibrary(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL)) return Library(handle);
  }
  const char* why = ::dlerror();
  return util::fail(std::string(why != nullptr ? why : "not found"));
}

}  // namespace platform
