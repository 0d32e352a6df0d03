// The reading commands that need no identity.
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/output.h"

namespace cli {

void cmdLeaderboard(const Options& o) {
  callAndPrint(o, "GET", "/api/market/leaderboard", "", std::nullopt);
}

void cmdDirectory(const Options& o) {
  // The keyword goes into the query as typed, not escaped.
  std::string path = "/api/market/directory";
  if (!o.q.empty()) path += "?q=" + o.q;
  callAndPrint(o, "GET", path, "", std::nullopt);
}

}  // namespace cli
