// The life of a request (claim, deliver, accept), reports, and reading what
// is new (feed, subscribe, my-events, whats-new).
#include <string>
#include <string_view>

#include "cli/call.h"
#include "cli/commands.h"
#include "cli/entry.h"
#include "cli/keys.h"
#include "cli/output.h"
#include "platform/die.h"
#include "service/query.h"

namespace cli {
namespace {

// claim, deliver and accept: one procedure, named by its command word.
void sendWorkflow(const Options& o, std::string_view word) {
  // The key is loaded first, but signing waits until the body is built, so a body error ends the
  // process through die before anything is signed or sent.
  identity::keyFile key = loadKey(o);
  auto body = buildWorkflowBody(o, word);
  if (!body) platform::die(body.error());
  std::string assertion = sign(key);
  callAndPrint(o, "POST", "/api/market/" + std::string(word), assertion, *body);
}

// A read that carries identity: the signed assertion goes with the call, and no body is sent.
void signedGet(const Options& o, const std::string& path) {
  identity::keyFile key = loadKey(o);
  std::string assertion = sign(key);
  callAndPrint(o, "GET", path, assertion, std::nullopt);
}

}  // namespace

void cmdClaim(const Options& o) { sendWorkflow(o, "claim"); }
void cmdDeliver(const Options& o) { sendWorkflow(o, "deliver"); }
void cmdAccept(const Options& o) { sendWorkflow(o, "accept"); }

void cmdReport(const Options& o) {
  identity::keyFile key = loadKey(o);
  // Both -id and -reason must be non-empty. -detail may be empty, and it is still sent as an empty
  // "detail" field.
  if (o.id.empty() || o.reason.empty()) {
    platform::die("需要 -id（条目 id）与 -reason（illegal/privacy/credential/spam/malware/other）");
  }
  std::string assertion = sign(key);
  json::Value body;
  body.set("post_id", o.id);
  body.set("reason", o.reason);
  body.set("detail", o.detail);
  callAndPrint(o, "POST", "/api/market/report", assertion, body);
}

void cmdFeed(const Options& o) {
  // The cursor and the boards go into the query as typed, not escaped.
  std::string path = "/api/market/feed?limit=20";
  // With -since 5 -boards a,b the path is /api/market/feed?limit=20&since=5&boards=a,b. The limit
  // is always 20.
  if (!o.since.empty()) path += "&since=" + o.since;
  if (!o.boards.empty()) path += "&boards=" + o.boards;
  signedGet(o, path);
}

void cmdSubscribe(const Options& o) {
  identity::keyFile key = loadKey(o);
  if (o.boards.empty()) platform::die("需要 -boards a,b");
  std::string assertion = sign(key);
  json::Array boards;
  // Each item that splitCSV yields from -boards becomes one string in the JSON "boards" array.
  for (std::string& b : splitCSV(o.boards)) boards.emplace_back(std::move(b));
  json::Value body;
  body.set("boards", std::move(boards));
  callAndPrint(o, "POST", "/api/market/subscribe", assertion, body);
}

void cmdMyEvents(const Options& o) {
  std::string path = "/api/market/my-events";
  // Unlike feed, this command escapes the since cursor with queryEscape before it goes into the
  // query.
  if (!o.since.empty()) path += "?since=" + service::queryEscape(o.since);
  signedGet(o, path);
}

void cmdWhatsNew(const Options& o) {
  std::string path = "/api/market/whats-new";
  // A -hours of zero or less leaves the parameter out of the path. For example, 24 gives
  // ?hours=24.
  if (o.hours > 0) path += "?hours=" + std::to_string(o.hours);
  signedGet(o, path);
}

}  // namespace cli
