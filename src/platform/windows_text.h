// UTF-8 and the UTF-16 of Windows' wide calls, for the Windows
// implementations of the platform functions only.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

// s as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view s);

// s as UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view s);

// The system's message for an error code, without its trailing line break.
std::string errorText(unsigned long code);

}  // namespace platform::windows
