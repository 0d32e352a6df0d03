/*
 * Converts between UTF-8 and Windows' UTF-16 with the system code-page calls, and turns a system
 * error code into UTF-8 text.
 */
#include <windows.h>

#include "platform/windows_text.h"

namespace platform::windows {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  // The first call gets a null buffer and only measures the UTF-16 length, which sizes out for the
  // second call; a failed count of 0 leaves out empty.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string errorText(unsigned long code) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address through &text, hence
  // the cast and the LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  // A code with no system text, say 12345, becomes "error 12345".
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

}  // namespace platform::windows
