// mirkel_manual: writes the manual page and the bash completion made from the
// program's tables, and, in a build with the board, the board's manual page
// made from its tables, at build time.
//   mirkel_manual <manual page file> <completion file> [<board's manual page file>]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "manual/manual.h"

#ifndef MIRKEL_VERSION
#error "MIRKEL_VERSION is set by the build"
#endif
// Set to 1 by a build with the board, whose manual page is made here too.
#ifndef MIRKEL_MANUAL_BOARD
#define MIRKEL_MANUAL_BOARD 0
#endif

namespace {

// Writes text to path (created or truncated, permissions from the umask).
bool writeText(const char* path, const std::string& text) {
  std::FILE* f = std::fopen(path, "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "mirkel_manual: %s: %s\n", path, std::strerror(errno));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(MIRKEL_MANUAL_BOARD && argc == 4)) {
    std::fputs("usage: mirkel_manual <mirkel.1> <mirkel.bash-completion>"
               " [<mirkel-board.1>]\n", stderr);
    return 2;
  }
  const manual::Reference ref = manual::reference(MIRKEL_VERSION);
  std::vector<std::pair<const char*, std::string>> outputs = {
      {argv[1], manual::manPage(ref)},
      {argv[2], manual::bashCompletion(ref)},
  };
#if MIRKEL_MANUAL_BOARD
  if (argc == 4) outputs.emplace_back(argv[3], manual::boardManPage(MIRKEL_VERSION));
#endif
  for (const auto& [path, text] : outputs) {
    if (!writeText(path, text)) return 1;
  }
  return 0;
}
