// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/die.h"
#include "platform/process.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

UINT gConsoleOutputCP = 0;  // the console's code page before startProcess, 0 when unchanged

}  // namespace

void startProcess() {
  // JSON-RPC lines and printed answers go out byte for byte, as on Linux.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The messages are UTF-8: a console window shows them as such. Pipes and
  // files get the bytes unchanged either way.
  const UINT cp = GetConsoleOutputCP();
  if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) gConsoleOutputCP = cp;
}

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(windows::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void exitNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (gConsoleOutputCP != 0) SetConsoleOutputCP(gConsoleOutputCP);
  // Nothing is left for exit handlers to do: the program writes its files
  // whole before it ends.
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
