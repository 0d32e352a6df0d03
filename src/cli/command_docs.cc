#include "cli/command_docs.h"

namespace cli {

std::vector<CommandDoc> commandDocs() {
  std::vector<CommandDoc> docs = {toolServerDoc()};
  for (const Command& c : commands()) docs.push_back(c);
  return docs;
}

std::vector<std::string_view> optionNames(const CommandDoc& doc) {
  std::vector<std::string_view> names;
  std::string_view rest = doc.options;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view name = rest.substr(0, space);
    if (!name.empty()) names.push_back(name);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return names;
}

}  // namespace cli
