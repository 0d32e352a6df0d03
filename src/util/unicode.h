// Unicode character classes, from the character database the table in
// unicode_printable.cc is generated from (scripts/gen_unicode_printable.py).
#pragma once

namespace util {

// Whether r is printable: a letter, mark, number, punctuation or symbol
// (general category L, M, N, P or S), or the ASCII space. Unassigned code
// points, controls, format characters, surrogates, private use and the other
// separators are not; neither is anything above U+10FFFF.
bool isPrintable(char32_t r);

}  // namespace util
