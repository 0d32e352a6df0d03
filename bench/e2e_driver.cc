// Drives whole programs for the end-to-end benchmark (bench/e2e.sh):
//
//   e2e_driver calls N TOOL ARGS -- COMMAND...   N tools/call requests, one at a time
//   e2e_driver modern-calls N TOOL ARGS -- COMMAND...
//                                                the same in the stateless era: no
//                                                initialize, each request with its _meta
//   e2e_driver list N -- COMMAND...              N tools/list requests, one at a time
//   e2e_driver runs N -- COMMAND...              N runs of COMMAND, output dropped
//   e2e_driver pair N -- COMMAND_A... -- COMMAND_B...
//                                                N runs of each, A and B taking turns
//
// The first two start COMMAND once as a tool server (JSON-RPC lines on its
// standard input and output), send initialize, then time the N requests,
// each written after the answer to the previous one has arrived. They print
//   rate <requests per second> ok <good answers> peak_kb <VmHWM> rss_kb <VmRSS>
// with the server's memory read before its input is closed. A good answer
// to a call holds "isError":false; to a list, "tools".
// `runs` prints
//   median_ms <wall time> min_ms <wall time> peak_kb <largest maxrss> failed <runs not exiting 0>
// and `pair` the same for A, then for B with each name ending in _b.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "e2e_driver: %s\n", why.c_str());
  std::exit(2);
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

struct Server {
  pid_t pid = 0;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
  std::string pending;

  explicit Server(std::vector<std::string> command) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    auto argv = argvOf(command);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      fail("cannot start " + command[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }

  void send(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = write(in, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the server stopped reading");
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line the server writes, without its newline.
  std::string receive() {
    char buf[1 << 16];
    while (true) {
      const std::size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      ssize_t n = read(out, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the server closed its output");
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }

  long statusField(const char* name) const {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
    return -1;
  }

  void finish() {
    close(in);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
  }
};

std::string request(int id, const std::string& method, const std::string& params) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
         "\",\"params\":" + params + "}\n";
}

// What a modern client puts in every request's params.
constexpr const char* kModernMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"e2e","version":"1"},)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";

enum class Era { Legacy, Modern };

int serve(long count, const std::string& method, std::string params, const char* good,
          std::vector<std::string> command, Era era = Era::Legacy) {
  Server s(std::move(command));
  if (era == Era::Legacy) {
    s.send(request(0, "initialize",
                   R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}})"));
    s.receive();
    s.send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
  } else {
    params.insert(params.size() - 1, std::string(params.size() > 2 ? "," : "") + kModernMeta);
  }
  long ok = 0;
  const auto start = Clock::now();
  for (long i = 1; i <= count; ++i) {
    s.send(request(static_cast<int>(i), method, params));
    if (s.receive().find(good) != std::string::npos) ++ok;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = s.statusField("VmHWM:"), rss = s.statusField("VmRSS:");
  s.finish();
  std::printf("rate %.0f ok %ld peak_kb %ld rss_kb %ld\n", static_cast<double>(count) / seconds, ok,
              peak, rss);
  return 0;
}

struct Timing {
  std::vector<double> ms;
  long peak = 0, failed = 0;
};

// One run of the command with its output dropped.
void runOnce(std::vector<std::string>& command, Timing& t) {
  auto argv = argvOf(command);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    fail("cannot start " + command[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  posix_spawn_file_actions_destroy(&actions);
  t.peak = std::max(t.peak, usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++t.failed;
}

void print(Timing& t, const char* suffix) {
  std::sort(t.ms.begin(), t.ms.end());
  std::printf("median_ms%s %.3f min_ms%s %.3f peak_kb%s %ld failed%s %ld", suffix, t.ms[t.ms.size() / 2],
              suffix, t.ms.front(), suffix, t.peak, suffix, t.failed);
}

int runs(long count, std::vector<std::string> command) {
  Timing t;
  for (long i = 0; i < count; ++i) runOnce(command, t);
  print(t, "");
  std::printf("\n");
  return 0;
}

int pair(long count, std::vector<std::string> a, std::vector<std::string> b) {
  Timing ta, tb;
  for (long i = 0; i < count; ++i) {
    runOnce(a, ta);
    runOnce(b, tb);
  }
  print(ta, "");
  std::printf(" ");
  print(tb, "_b");
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto dash = std::find(args.begin(), args.end(), "--");
  if (args.size() < 2 || dash == args.end() || dash + 1 == args.end()) {
    fail("usage: e2e_driver calls|modern-calls N TOOL ARGS | list N | runs N | pair N -- COMMAND... [-- COMMAND...]");
  }
  std::vector<std::string> command(dash + 1, args.end());
  const long count = std::atol(args[1].c_str());
  if (count <= 0) fail("N must be positive");
  if ((args[0] == "calls" || args[0] == "modern-calls") && dash - args.begin() == 4) {
    return serve(count, "tools/call", "{\"name\":\"" + args[2] + "\",\"arguments\":" + args[3] + "}",
                 "\"isError\":false", command, args[0] == "calls" ? Era::Legacy : Era::Modern);
  }
  if (args[0] == "list" && dash - args.begin() == 2) {
    return serve(count, "tools/list", "{}", "\"tools\"", command);
  }
  if (args[0] == "runs" && dash - args.begin() == 2) {
    auto second = std::find(command.begin(), command.end(), "--");
    if (second == command.end()) return runs(count, command);
  }
  if (args[0] == "pair" && dash - args.begin() == 2) {
    auto second = std::find(command.begin(), command.end(), "--");
    if (second != command.begin() && second != command.end() && second + 1 != command.end()) {
      return pair(count, std::vector<std::string>(command.begin(), second),
                  std::vector<std::string>(second + 1, command.end()));
    }
  }
  fail("usage: e2e_driver calls|modern-calls N TOOL ARGS | list N | runs N | pair N -- COMMAND... [-- COMMAND...]");
}
