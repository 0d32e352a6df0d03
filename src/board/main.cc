// mirkel-board: a local stand-in of the market service, for trying and
// testing mirkel offline.
//
//   mirkel-board [-listen 127.0.0.1:PORT] [-db FILE] [-audience NAME]
//                [-owner-token TOKEN | -owner-token-file FILE]
//                [-boards "b=topic,topic;b2=topic"] [-grant CREDIT] [-view on|off]
//                [-host NAME]...
//
// The owner's token may also come from the environment,
// OKTU_BOARD_OWNER_TOKEN (after the command line's).
//
// The options (board/options.h) are read as the program's own are
// (src/flags/). Prints its base URL as the first line of standard output,
// the owner's id and token as one line on standard error, and serves until
// SIGINT or SIGTERM.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "board/http/handler.h"
#include "board/http/hosts.h"
#include "board/http/http_server.h"
#include "board/options.h"
#include "board/store/settings.h"
#include "board/view/site.h"
#include "flags/flags.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "util/text.h"

namespace {

// The message, the usage listing, and the status of a bad command line.
int badUsage(const flags::FlagSet& set, const std::string& message) {
  std::fputs((message + "\n" + set.usage()).c_str(), stderr);
  return 2;
}

// Where the board serves: its address, port and further names.
struct Address {
  std::string host;
  int port = 0;
  std::vector<std::string> names;
};

// Reads the command line into settings, the address and whether the view
// is on; a status to exit with when the program should not start.
std::optional<int> readOptions(const std::vector<std::string>& args, board::Settings& settings,
                               Address& address, bool& view) {
  board::CommandLine o;
  flags::FlagSet set = board::optionSet(o);
  flags::FlagSet::Outcome out = set.parse(args);
  if (out.kind == flags::FlagSet::Outcome::Kind::Help) {
    std::fputs(set.usage().c_str(), stderr);
    return 0;
  }
  if (out.kind == flags::FlagSet::Outcome::Kind::Error) return badUsage(set, out.message);
  if (!out.rest.empty()) return badUsage(set, "unexpected argument " + out.rest[0]);
  if (o.grant < 0 || o.grant > 1'000'000'000) return badUsage(set, "bad -grant " + std::to_string(o.grant));
  settings.grant = o.grant;
  settings.audience = o.audience;
  if (!o.ownerToken.empty() && !o.ownerTokenFile.empty())
    return badUsage(set, "give -owner-token or -owner-token-file, not both");
  settings.ownerToken = o.ownerToken;
  if (!o.ownerTokenFile.empty()) {
    auto text = platform::readFile(o.ownerTokenFile);
    if (!text) {
      std::fprintf(stderr, "mirkel-board: cannot read -owner-token-file: %s\n", text.error().c_str());
      return 1;
    }
    settings.ownerToken = std::string(util::trimSpace(*text));
    if (settings.ownerToken.empty()) {
      std::fprintf(stderr, "mirkel-board: %s holds no token\n", o.ownerTokenFile.c_str());
      return 1;
    }
  }
  if (settings.ownerToken.empty()) settings.ownerToken = platform::env("OKTU_BOARD_OWNER_TOKEN");
  if (!o.db.empty()) settings.database = o.db;
  settings.boards = board::defaultBoards();
  if (!o.boards.empty()) {
    auto boards = board::parseBoards(o.boards);
    if (!boards) return badUsage(set, boards.error());
    settings.boards = std::move(*boards);
  }
  size_t colon = o.listen.rfind(':');
  if (colon == std::string::npos) return badUsage(set, "-listen needs HOST:PORT");
  std::string& host = address.host;
  int& port = address.port;
  host = o.listen.substr(0, colon);
  const char* first = o.listen.data() + colon + 1;
  const char* last = o.listen.data() + o.listen.size();
  auto [end, ec] = std::from_chars(first, last, port);
  if (first == last || ec != std::errc() || end != last || port < 0 || port > 65535)
    return badUsage(set, "bad port in -listen " + o.listen);
  if (!o.view.empty() && o.view != "on" && o.view != "off")
    return badUsage(set, "-view must be on or off");
  view = o.view.empty() ? board::viewByDefault(host) : o.view == "on";
  for (const std::string& h : o.hosts) {
    auto name = board::hostOption(h);
    if (!name) return badUsage(set, "bad -host " + h + ": a name without a port");
    address.names.push_back(std::move(*name));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  platform::blockStopSignals();
  board::Settings settings;
  Address address;
  bool view = false;
  if (auto status =
          readOptions(std::vector<std::string>(argv + 1, argv + argc), settings, address, view))
    return *status;

  auto b = board::Board::open(settings);
  if (!b) {
    std::fprintf(stderr, "mirkel-board: %s\n", b.error().c_str());
    return 1;
  }
  board::Site site(**b, view);
  auto server =
      board::HttpServer::start([&site](const board::HttpRequest& r) { return site.handle(r); },
                               address.host, address.port, {}, address.names);
  if (!server) {
    std::fprintf(stderr, "mirkel-board: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("http://%s:%d\n", address.host.c_str(), (*server)->port());
  std::fflush(stdout);
  std::fprintf(stderr, "owner_id=%s owner_token=%s\n", (*b)->ownerId().c_str(),
               (*b)->ownerToken().c_str());
  std::fflush(stderr);
  platform::waitForStopSignal();
  server->reset();
  return 0;
}
