// How long a run of the program takes when it sends nothing: the cost of
// starting (loading, option parsing, dispatch) that every command pays.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <vector>

extern char** environ;

namespace {

void runOnce(std::vector<const char*> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  args.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn(&pid, MIRKEL_BINARY, &actions, nullptr, const_cast<char**>(args.data()), environ);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
}

// A command that stops before any request (genkey without -key).
void BM_StartWithoutRequest(benchmark::State& state) {
  for (auto _ : state) runOnce({MIRKEL_BINARY, "genkey"});
}
BENCHMARK(BM_StartWithoutRequest)->Unit(benchmark::kMillisecond);

// The usage listing of the command option set.
void BM_UsageListing(benchmark::State& state) {
  for (auto _ : state) runOnce({MIRKEL_BINARY, "post", "-h"});
}
BENCHMARK(BM_UsageListing)->Unit(benchmark::kMillisecond);

}  // namespace
