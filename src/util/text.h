// Text helpers shared by the modules: white space trimming, comma lists, lists of
// names, ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// s without leading and trailing white space: \t \n \v \f \r, space, and the
// Unicode spaces U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000. Bytes that are not valid UTF-8 are never space.
std::string_view trimSpace(std::string_view s);

// s with the ASCII letters A-Z lowered.
std::string asciiLower(std::string_view s);

// s split at every comma, each piece trimmed, empty pieces dropped.
std::vector<std::string> splitTrimmed(std::string_view s);

// The words of s, split at every space, empty ones dropped: the tables'
// lists of names ("base key id").
std::vector<std::string_view> words(std::string_view s);

}  // namespace util
