#include "cli/command_docs.h"

#include "util/text.h"

namespace cli {

std::vector<CommandDoc> commandDocs() {
  // The tool-server doc comes first, followed by each command in commands() order.
  std::vector<CommandDoc> docs = {toolServerDoc()};
  for (const Command& c : commands()) docs.push_back(c);
  return docs;
}

std::vector<std::string_view> optionNames(const CommandDoc& doc) {
  return util::words(doc.options);
}

}  // namespace cli
