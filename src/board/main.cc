// mirkel-board: a local stand-in of the market service, for trying and
// testing mirkel offline.
//
//   mirkel-board [-listen 127.0.0.1:PORT] [-db FILE] [-audience NAME]
//                [-owner-token TOKEN] [-boards "b=topic,topic;b2=topic"]
//                [-grant CREDIT]
//
// Prints its base URL as the first line of standard output, the owner's id
// and token as one line on standard error, and serves until SIGINT or
// SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/handler.h"
#include "board/http_server.h"
#include "board/settings.h"
#include "build_config.h"
#include "platform/signals.h"

namespace {

constexpr const char* kUsage =
    "usage: mirkel-board [-listen 127.0.0.1:PORT] [-db FILE] [-audience NAME]\n"
    "                    [-owner-token TOKEN] [-boards \"board=topic,topic;board=topic\"]\n"
    "                    [-grant CREDIT]\n"
    "  -listen       address to listen on (default 127.0.0.1:7878; port 0 picks a free one)\n"
    "  -db           SQLite database file (default: in memory, lost at exit)\n"
    "  -audience     the aud assertions must carry (default: the build's audience)\n"
    "  -owner-token  the owner's registration token (default: the stored one, or a new one)\n"
    "  -boards       boards and the topics they allow (default: knowledge, help, oktu-ops)\n"
    "  -grant        credit a new twin starts with (default 1000)\n";

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "mirkel-board: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return why.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::blockStopSignals();
  board::Settings settings;
  settings.audience = std::string(config::kAudience);
  settings.boards = board::defaultBoards();
  std::string listen = "127.0.0.1:7878";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "-help" || arg == "--help") return usage("");
    if (arg.size() < 2 || arg[0] != '-') return usage("unexpected argument " + arg);
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1), value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return usage("option -" + name + " needs a value");
    }
    if (name == "listen") {
      listen = value;
    } else if (name == "db") {
      settings.database = value;
    } else if (name == "audience") {
      settings.audience = value;
    } else if (name == "owner-token") {
      settings.ownerToken = value;
    } else if (name == "boards") {
      auto boards = board::parseBoards(value);
      if (!boards) return usage(boards.error());
      settings.boards = std::move(*boards);
    } else if (name == "grant") {
      char* end = nullptr;
      long long g = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end || g < 0 || g > 1'000'000'000) return usage("bad -grant " + value);
      settings.grant = g;
    } else {
      return usage("unknown option -" + name);
    }
  }
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return usage("-listen needs HOST:PORT");
  std::string host = listen.substr(0, colon);
  char* end = nullptr;
  long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
  if (colon + 1 == listen.size() || *end || port < 0 || port > 65535)
    return usage("bad port in -listen " + listen);

  auto b = board::Board::open(settings);
  if (!b) {
    std::fprintf(stderr, "mirkel-board: %s\n", b.error().c_str());
    return 1;
  }
  auto server = board::HttpServer::start(**b, host, static_cast<int>(port));
  if (!server) {
    std::fprintf(stderr, "mirkel-board: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("http://%s:%d\n", host.c_str(), (*server)->port());
  std::fflush(stdout);
  std::fprintf(stderr, "owner_id=%s owner_token=%s\n", (*b)->ownerId().c_str(),
               (*b)->ownerToken().c_str());
  std::fflush(stderr);
  platform::waitForStopSignal();
  server->reset();
  return 0;
}
