# Writes OUTPUT, a C++ source holding the view's page assets (the files in
# ASSET_DIR: index.html, view.js, view.css) as raw string literals, with
# board::findAsset over them. Run by the build whenever an asset changes.
set(rows "")
set(literals "")
set(i 0)
foreach(entry "/|index.html|text/html; charset=utf-8"
              "/view.js|view.js|text/javascript; charset=utf-8"
              "/view.css|view.css|text/css; charset=utf-8")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 file)
  list(GET parts 2 type)
  file(READ "${ASSET_DIR}/${file}" content)
  string(FIND "${content}" ")asset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's closing )asset\"")
  endif()
  string(APPEND literals "constexpr char kAsset${i}[] = R\"asset(${content})asset\";\n")
  string(APPEND rows "    {\"${path}\", \"${type}\", {kAsset${i}, sizeof kAsset${i} - 1}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made by cmake/embed_assets.cmake from src/board/view/: do not edit.
#include \"board/view/view_assets.h\"

namespace board {
namespace {

${literals}
constexpr Asset kAssets[] = {
${rows}};

}  // namespace

const Asset* findAsset(std::string_view path) {
  for (const Asset& a : kAssets)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace board
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
