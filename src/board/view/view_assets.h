// The view's page assets (HTML, script, style), compiled into the board
// from src/board/view/ by the build.
#pragma once

#include <string_view>

namespace board {

struct Asset {
  std::string_view path;  // as requested: "/", "/view.js", …
  std::string_view type;  // Content-Type
  std::string_view body;
};

// The asset served at path, or nullptr.
const Asset* findAsset(std::string_view path);

}  // namespace board
