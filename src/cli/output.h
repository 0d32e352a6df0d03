// How the command line shows a service answer.
#pragma once

#include <string_view>

#include "json/value.h"

namespace cli {

// Writes "HTTP <status>" to standard error and the answer as indented JSON
// and a newline to standard output; ends the process with status 1 when
// the status is 300 or more, otherwise returns.
void printJSON(long status, const json::Value& answer);

// The same for an answer still in its body text: what printJSON prints for
// the answer the command line reads from it, written straight from the text
// in large pieces.
void printAnswer(long status, std::string_view body);

}  // namespace cli
