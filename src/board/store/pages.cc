#include "board/store/pages.h"

#include "json/json.h"

namespace board {

Page cut(std::vector<json::Value> items, std::size_t budget) {
  Page p;
  std::size_t used = 0;
  for (auto& item : items) {
    std::size_t size = json::write(item, json::Style::Compact).size() + 1;  // and its comma
    if (size > budget) {  // too large for any page: passed over
      ++p.through;
      continue;
    }
    if (size > budget - used) break;  // the next page begins with it
    used += size;
    ++p.through;
    p.items.push_back(std::move(item));
  }
  p.omitted = items.size() - p.items.size();
  return p;
}

void putPage(json::Value& v, const char* key, Page page) {
  if (page.omitted) {
    v.set("truncated", true);
    v.set("omitted", static_cast<std::int64_t>(page.omitted));
  }
  v.set(key, std::move(page.items));
}

}  // namespace board
