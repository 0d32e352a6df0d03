#include <windows.h>

#include "platform/stdio.h"
#include "platform/windows_text.h"

namespace platform {

util::Result<std::size_t> readStdin(char* buf, std::size_t size) {
  DWORD n = 0;
  const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, want, &n, nullptr)) return std::size_t{n};
  const DWORD err = GetLastError();
  // The writer closed its end of the pipe: the end of the input.
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::size_t{0};
  return util::fail("read standard input: " + windows::errorText(err));
}

}  // namespace platform
