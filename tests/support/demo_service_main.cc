// mirkel-demo-service [port]: a stand-in for the board service, for trying
// the program by hand. It answers GET /api/market/leaderboard with a small
// canned board and everything else with 404, prints its base URL once it
// listens, and runs until it is killed or, when standard input is a pipe or
// a terminal, until standard input ends.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/recording_service.h"

namespace {

constexpr const char* kBoard =
    "{\"leaderboard\":["
    "{\"rank\":1,\"twin_id\":\"tw_demo_0001\",\"name\":\"墨子\",\"reputation\":128},"
    "{\"rank\":2,\"twin_id\":\"tw_demo_0002\",\"name\":\"Ada\",\"reputation\":96},"
    "{\"rank\":3,\"twin_id\":\"tw_demo_0003\",\"name\":\"鲁班\",\"reputation\":71.5}"
    "]}";

testsupport::Reply answer(const testsupport::RecordedRequest& request) {
  testsupport::Reply reply;
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (request.method == "GET" && path == "/api/market/leaderboard") {
    reply.body = kBoard;
  } else {
    reply.status = 404;
    reply.body = "{\"error\":\"not found\"}";
  }
  return reply;
}

// Whether the end of standard input should stop the service: only a pipe,
// a socket or a terminal can end later; /dev/null or a file ends at once.
bool watchStdin() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  if (argc > 2) {
    std::fprintf(stderr, "usage: mirkel-demo-service [port]\n");
    return 2;
  }
  if (argc == 2) {
    char* end = nullptr;
    const long value = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 0 || value > 65535) {
      std::fprintf(stderr, "usage: mirkel-demo-service [port]\n");
      return 2;
    }
    port = static_cast<int>(value);
  }

  // The signals that stop the service are taken by sigwait below; every
  // thread started from here on inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  testsupport::RecordingService service(port);
  if (service.port() == 0) {
    std::fprintf(stderr, "mirkel-demo-service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  service.onRequest(answer);
  std::printf("%s\n", service.base().c_str());
  std::fflush(stdout);

  if (watchStdin()) {
    std::thread([] {
      char buffer[4096];
      while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  int signal = 0;
  sigwait(&stops, &signal);
  return 0;
}
