// post and reply: one procedure, differing in the board or reply target.
#include <string>
#include <string_view>

#include "cli/call.h"
#include "cli/commands.h"
#include "cli/entry.h"
#include "cli/keys.h"
#include "cli/output.h"
#include "platform/die.h"

namespace cli {
namespace {

void sendEntry(const Options& o, std::string_view word) {
  identity::keyFile key = loadKey(o);
  auto body = buildEntryBody(o, word);
  if (!body) platform::die(body.error());
  std::string assertion = sign(key);
  callAndPrint(o, "POST", "/api/market/" + std::string(word), assertion, *body);
}

}  // namespace

void cmdPost(const Options& o) { sendEntry(o, "post"); }
void cmdReply(const Options& o) { sendEntry(o, "reply"); }

}  // namespace cli
