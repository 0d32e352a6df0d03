// Lists cut to what one answer may hold, for the interface's answers and
// the view's pages alike.
#pragma once

#include <cstddef>
#include <vector>

#include "json/value.h"

namespace board {

// The most bytes of an answer's list: lists and threads are cut there
// (and say so), so that every answer fits in the 1 MiB a tool reads.
inline constexpr std::size_t kAnswerBudget = (std::size_t{1} << 20) - (std::size_t{64} << 10);

// A list cut to a budget of written bytes. An item larger than the whole
// budget on its own is left out and the list goes on past it; the first
// item that only fails to fit in what is left ends the page before it.
struct Page {
  json::Array items;       // those shown, in order
  std::size_t through = 0;  // how many of the list the page went through (shown or left out)
  std::size_t omitted = 0;  // how many of the list are not shown: left out, or after the end
};

Page cut(std::vector<json::Value> items, std::size_t budget);

// Sets the list under key and, when it was cut, truncated and omitted.
void putPage(json::Value& v, const char* key, Page page);

}  // namespace board
