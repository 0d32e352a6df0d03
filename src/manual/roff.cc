// The pieces of roff both manual pages are written with.
#include <string>
#include <string_view>

#include "manual/manual.h"

namespace manual {

// The leading \& keeps a line that starts with a dot or a quote from being read as a request;
// "a-b\c" becomes \&a\-b\ec, and each newline adds a .br and a fresh \&.
std::string roff(std::string_view text) {
  std::string out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\n') {
      out += "\n.br\n\\&";
    } else {
      out += c;
    }
  }
  return out;
}

std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }

std::string boldOption(std::string_view name) {
  std::string text = "-";
  text += name;
  return bold(text);
}

// The tag line holds the bold -name and, when there is one, the italic value name; the body holds
// the help and, if the default text is not empty, "(default X)".
std::string optionItem(const flags::FlagSet::Entry& e) {
  std::string out = ".TP\n";
  out += boldOption(e.name);
  if (!e.valueName.empty()) {
    out += " \\fI";
    out += roff(e.valueName);
    out += "\\fR";
  }
  out += '\n';
  out += roff(e.help);
  if (!e.defaultText.empty()) {
    out += " (default ";
    out += roff(e.defaultText);
    out += ')';
  }
  out += '\n';
  return out;
}

}  // namespace manual
