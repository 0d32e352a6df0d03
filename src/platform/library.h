// Shared libraries loaded while the program runs. A loaded library stays
// loaded until the process ends.
#pragma once

#include <initializer_list>

#include "util/result.h"

namespace platform {

class Library {
 public:
  // The address of the symbol name in the library, or nullptr when it has
  // none.
  void* symbol(const char* name) const;

 private:
  friend util::Result<Library> loadLibrary(std::initializer_list<const char*> names);
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

// The first of names that loads (tried in order), its symbols resolved when
// first used and kept out of the program's global symbol scope. A name that
// starts with "$ORIGIN/" is a path from the folder of the running program's
// own file, as in the dynamic linker's search paths; any other name is
// looked up the system's way. The error is the system's reason the last
// name did not load.
util::Result<Library> loadLibrary(std::initializer_list<const char*> names);

}  // namespace platform
