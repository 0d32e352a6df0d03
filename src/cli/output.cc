#include "cli/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json.h"

namespace cli {

void printJSON(long status, const json::Value& answer) {
  std::string head = "HTTP " + std::to_string(status) + "\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  std::string text = json::write(answer, json::Style::Indented);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (status >= 300) {
    std::fflush(stdout);
    std::exit(1);
  }
}

}  // namespace cli
