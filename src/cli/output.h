// How the command line shows a service answer.
#pragma once

#include "json/value.h"

namespace cli {

// Writes "HTTP <status>" to standard error and the answer as indented JSON
// and a newline to standard output; ends the process with status 1 when
// the status is 300 or more, otherwise returns.
void printJSON(long status, const json::Value& answer);

}  // namespace cli
