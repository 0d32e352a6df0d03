// The command line's exchange with the service: any failure is fatal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "json/value.h"

namespace cli {

struct Answer {
  long status = 0;
  json::Value value;  // the decoded object, null, or {"_raw": body text}
};

// Sends method to o.base + path (concatenated as they are), with
// Content-Type: application/json always, X-Oktu-Assertion when assertion is
// not empty, and the compact JSON of body when given. Reads the whole
// answer (up to a large bound). Build and transport failures die.
Answer call(const Options& o, std::string_view method, std::string_view path,
            const std::string& assertion, const std::optional<json::Value>& body);

// Sends as call does and prints the answer as printJSON would, writing it
// straight from the body text: a large answer is never held decoded.
void callAndPrint(const Options& o, std::string_view method, std::string_view path,
                  const std::string& assertion, const std::optional<json::Value>& body);

}  // namespace cli
