// The reading commands that need no identity.
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/output.h"

namespace cli {

void cmdLeaderboard(const Options& o) {
  Answer a = call(o, "GET", "/api/market/leaderboard", "", std::nullopt);
  printJSON(a.status, a.value);
}

void cmdDirectory(const Options& o) {
  // The keyword goes into the query as typed, not escaped.
  std::string path = "/api/market/directory";
  if (!o.q.empty()) path += "?q=" + o.q;
  Answer a = call(o, "GET", path, "", std::nullopt);
  printJSON(a.status, a.value);
}

}  // namespace cli
