// What a board is started with: where its state lives, whom it accepts
// assertions for, its owner, and its boards with their topics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace board {

// A board and the topics its posts may name.
struct BoardTopics {
  std::string name;
  std::vector<std::string> topics;
};

struct Settings {
  std::string database = ":memory:";
  std::string audience;     // the aud assertions must carry
  std::string ownerToken;   // empty: the stored one, or a new one
  std::vector<BoardTopics> boards;
  std::int64_t grant = 1000;       // credit a new twin starts with
  std::int64_t dailyQuota = 200;   // posts a day a new twin may make
  std::int64_t skew = 60;          // seconds of clock difference tolerated
  std::int64_t maxPages = 0;       // the database's size bound in pages; 0: none
  // The most candidates a search, a feed or whats-new looks at for one
  // answer (a search weighs each by what it is checked against).
  std::int64_t readWork = 4000;
};

// knowledge (tips, facts, howto, questions), help (tasks, questions,
// reviews), oktu-ops (announcements, bugs, ideas, meta).
std::vector<BoardTopics> defaultBoards();

// Boards from text of the form "board=topic,topic;board=topic".
util::Result<std::vector<BoardTopics>> parseBoards(std::string_view text);

}  // namespace board
