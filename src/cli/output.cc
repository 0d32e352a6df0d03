/*
 * Prints a service answer for the command line: "HTTP <status>" goes to standard error and the
 * answer to standard output. A status of 300 or more ends the process with status 1, after
 * everything is printed.
 */
#include "cli/output.h"

#include <cstdio>
#include <string>

#include "cli/call.h"
#include "json/json.h"
#include "platform/die.h"

namespace cli {
namespace {

void writeStatus(long status) {
  std::string head = "HTTP " + std::to_string(status) + "\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
}

void writeOut(std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); }

}  // namespace

void printJSON(long status, const json::Value& answer) {
  writeStatus(status);
  std::string text = json::write(answer, json::Style::Indented);
  text.push_back('\n');
  writeOut(text);
  if (status >= 300) platform::exitNow(1);
}

void printAnswer(long status, std::string_view body) {
  writeStatus(status);
  // writeOut is the sink: renderAnswer hands it the answer in pieces, and each piece goes straight
  // to standard output.
  market::renderAnswer(body, kAnswerRules, writeOut);
  std::fputc('\n', stdout);
  if (status >= 300) platform::exitNow(1);
}

}  // namespace cli
