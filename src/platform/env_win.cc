#include <windows.h>

#include "platform/env.h"
#include "platform/windows_text.h"

namespace platform {

std::string env(const char* name) {
  // Windows' own lookup: names without regard to case, values in UTF-16.
  const std::wstring wide = windows::widen(name);
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(),
                                            static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return windows::narrow(value);
    }
    value.resize(n);  // n counts the terminating null when the buffer was short
  }
  return {};
}

}  // namespace platform
