// Query strings: escaping a query component and encoding a form.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// Letters, digits and - _ . ~ stay; a space becomes +; every other byte
// becomes % and two upper-case hexadecimal digits.
std::string queryEscape(std::string_view s);

// Keys in ascending byte order, each value of a key in its order, every key
// and value escaped: "a=1&b=x+y&b=z".
using Form = std::map<std::string, std::vector<std::string>>;
std::string encodeForm(const Form& form);

}  // namespace service
