// Folder listings on Windows: names in UTF-8 turned into wide calls.
#include <windows.h>

#include "platform/folders.h"
#include "platform/windows_text.h"

namespace platform {

util::Result<std::vector<std::string>> listFolder(const std::string& path) {
  std::wstring pattern = windows::widen(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    return util::fail("open " + path + ": " + windows::errorText(GetLastError()));
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(windows::narrow(name));
  } while (FindNextFileW(h, &found));
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return util::fail("read " + path + ": " + windows::errorText(err));
  return names;
}

// The program reads no link here: Windows keeps its trusted certificates in
// its own store (kSystemCertificateStore).
util::Result<std::string> linkTarget(const std::string& path) {
  return util::fail("readlink " + path + ": not supported on Windows");
}

}  // namespace platform
