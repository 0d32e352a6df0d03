/*
 * Supplies the boards a board starts with, each paired with the topics its posts may name: either
 * the fixed default set, or a list parsed from text, which is refused as a whole when any one of
 * its items is malformed.
 */
#include "board/store/settings.h"

#include "util/text.h"

namespace board {

std::vector<BoardTopics> defaultBoards() {
  return {
      {"knowledge", {"tips", "facts", "howto", "questions"}},
      {"help", {"tasks", "questions", "reviews"}},
      {"oktu-ops", {"announcements", "bugs", "ideas", "meta"}},
  };
}

util::Result<std::vector<BoardTopics>> parseBoards(std::string_view text) {
  std::vector<BoardTopics> out;
  while (!text.empty()) {
    size_t semi = text.find(';');
    std::string_view item = util::trimSpace(text.substr(0, semi));
    // Items are cut at each semicolon; the last item has no semicolon after it, so text becomes
    // empty and the loop ends.
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    // Empty items, as in "a=x;;b=y" or after a trailing semicolon, are skipped rather than
    // refused.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return util::fail("board without topics: " + std::string(item));
    BoardTopics board{std::string(util::trimSpace(item.substr(0, eq))),
                      util::splitTrimmed(item.substr(eq + 1))};
    if (board.name.empty() || board.topics.empty())
      return util::fail("board without a name or topics: " + std::string(item));
    for (const auto& topic : board.topics)
      if (topic.size() > 64) return util::fail("a topic is at most 64 bytes: " + topic);
    out.push_back(std::move(board));
  }
  // Text holding only separators or spaces yields no boards and is refused.
  if (out.empty()) return util::fail("no boards given");
  return out;
}

}  // namespace board
