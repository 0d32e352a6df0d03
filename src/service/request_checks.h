// The checks a request passes before anything is sent: each refusal is a
// request that cannot be built, not a failure of the connection.
#pragma once

#include <string_view>

namespace service {

// Whether scheme names HTTP or HTTPS, in any case.
bool isHttpScheme(std::string_view scheme);

// Whether every "%" in path is followed by two hexadecimal digits.
bool validEscapes(std::string_view path);

// Whether method is an HTTP token: one or more visible ASCII characters,
// none of them a separator ()<>@,;:\"/[]?={}.
bool isToken(std::string_view method);

// Whether value can stand in a header line: no CR, LF or NUL in it.
bool validHeaderValue(std::string_view value);

}  // namespace service
