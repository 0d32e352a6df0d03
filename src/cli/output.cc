#include "cli/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json.h"
#include "platform/die.h"

namespace cli {

void printJSON(long status, const json::Value& answer) {
  std::string head = "HTTP " + std::to_string(status) + "\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  std::string text = json::write(answer, json::Style::Indented);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (status >= 300) platform::exitNow(1);
}

void printAnswer(long status, std::string_view body) {
  std::string head = "HTTP " + std::to_string(status) + "\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  const bool object = json::transcode(body, json::Style::Indented, json::Accept::ObjectOrNull,
                                      [](std::string_view piece) {
                                        std::fwrite(piece.data(), 1, piece.size(), stdout);
                                      });
  if (!object) {
    std::string text = "{\n  \"_raw\": ";
    json::writeString(text, body);
    text += "\n}";
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fputc('\n', stdout);
  if (status >= 300) platform::exitNow(1);
}

}  // namespace cli
