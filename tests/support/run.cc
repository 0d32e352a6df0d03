/*
 * Starts child processes, either the program under test or any given program, with pipes, builds
 * their argument and environment arrays, and collects what they write under a deadline. runProgram
 * forks, points the child's standard streams at pipes, polls the parent's non-blocking ends until
 * both outputs close or the deadline (scaled by timeScale) passes, then reaps the child. Session
 * keeps standard input and a non-blocking output pipe open so a test can send text and take lines
 * as they arrive; fill is its only reader, and line, wait and rest consume the buffer out_.
 * programUnderTest and timeScale read the environment once and cache the result for the whole
 * process.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "build_config.h"

// childEnv walks this to copy the test's own environment.
extern char** environ;

namespace testsupport {
namespace {

// Prefix test (rfind at 0): the proxy names include "=", so only those exact variables go, while
// "OKTU_" drops every variable whose name starts that way.
bool dropped(const std::string& entry) {
  static const char* kDrop[] = {"HTTP_PROXY=", "http_proxy=", "HTTPS_PROXY=", "https_proxy=",
                                "NO_PROXY=",   "no_proxy=",   "ALL_PROXY=",   "all_proxy=",
                                "OKTU_"};
  for (const char* p : kDrop) {
    if (entry.rfind(p, 0) == 0) return true;
  }
  return false;
}

// The parent's entries minus dropped ones and minus any name that extra sets, then extra's pairs
// in key order, so each name from extra appears once; an entry without '=' is compared by its
// whole text.
std::vector<std::string> childEnv(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (dropped(entry) || extra.count(name)) continue;
    out.push_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// Keeps the existing flags and adds O_NONBLOCK, so read and write give EAGAIN instead of stalling
// the poll loop.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// Read on the first call only; "0", negative or non-numeric text (atoi gives 0) all yield 1.
int timeScale() {
  static const int scale = [] {
    const char* text = std::getenv("MIRKEL_TIME_SCALE");
    int n = text != nullptr ? std::atoi(text) : 1;
    return n >= 1 ? n : 1;
  }();
  return scale;
}

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult result;
  int in[2], out[2], err[2];
  // If any pipe cannot be made, the default result (status -1, no output) is returned.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;

  // argStore owns the strings so argv's pointers stay valid up to execve; argv[0] is path and both
  // arrays end in nullptr as execve requires.
  std::vector<std::string> argStore{path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = childEnv(options.env);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Leaves the child only fds 0 to 2; a kept copy of in[1] would stop its standard input from
    // ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // 126 for a folder that cannot be entered, 127 for a failed execve, both seen by the parent as
    // exit statuses.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends so out[0] and err[0] reach end of file once the child closes
  // its copies.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Process-wide: writing to a child that has gone then fails with an error instead of killing the
  // test.
  signal(SIGPIPE, SIG_IGN);
  setNonBlocking(in[1]);
  setNonBlocking(out[0]);
  setNonBlocking(err[0]);

  size_t written = 0;
  int inFd = in[1];
  // With no input, standard input is closed at once so the child reads end of file immediately.
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  // For example the default 20000 ms with a scale of 3 allows 60 s.
  auto deadline = std::chrono::steady_clock::now() + options.timeout * timeScale();
  char buf[65536];
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // After SIGKILL the loop ends and waitpid below reaps the child, giving status 128 + 9 = 137.
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    // Waits at most 1000 ms a round, or less near the deadline, so the deadline is rechecked
    // often.
    if (poll(fds, n, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A hard error such as EPIPE counts all input as written, so standard input is closed and
        // no longer polled.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // A hang-up also sets revents; read then returns 0 and that stream counts as closed.
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  // Standard input can still be open when the deadline hit or poll failed.
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// argv is path, then leadingArgs, then args; if a pipe fails, pid_ and both fds stay -1, so send
// does nothing and fill returns -1.
Session::Session(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  const ProgramUnderTest& p = programUnderTest();
  std::vector<std::string> argStore{p.path};
  argStore.insert(argStore.end(), p.leadingArgs.begin(), p.leadingArgs.end());
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = childEnv(env);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    for (int fd : {in[0], in[1], out[0], out[1], quiet}) ::close(fd);
    execve(argStore[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  in_ = in[1];
  out_fd_ = out[0];
  // Only output is non-blocking; in_ blocks, so send waits while the child's input pipe is full.
  setNonBlocking(out_fd_);
}

// Standard input is closed first; a child not yet reaped by wait is killed and reaped here.
Session::~Session() {
  close();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Retries on EINTR and partial writes; any other error, such as EPIPE, ends the send quietly.
void Session::send(const std::string& text) {
  for (std::size_t sent = 0; in_ >= 0 && sent < text.size();) {
    const ssize_t w = write(in_, text.data() + sent, text.size() - sent);
    if (w < 0 && errno != EINTR) return;
    if (w > 0) sent += static_cast<std::size_t>(w);
  }
}

void Session::close() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// A poll timeout or error gives 0; end of file or a hard read error closes the fd so later calls
// return -1 at once.
int Session::fill(int ms) {
  if (out_fd_ < 0) return -1;
  pollfd fd{out_fd_, POLLIN, 0};
  if (poll(&fd, 1, ms) <= 0) return 0;
  char buf[65536];
  const ssize_t r = read(out_fd_, buf, sizeof buf);
  if (r > 0) {
    out_.append(buf, static_cast<std::size_t>(r));
    return 1;
  }
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  ::close(out_fd_);
  out_fd_ = -1;
  return -1;
}

// The deadline is fixed on entry and each fill waits at most 100 ms; text after the last newline
// stays in out_ for rest().
std::optional<std::string> Session::line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (std::size_t nl = out_.find('\n'); nl != std::string::npos) {
      std::string got = out_.substr(0, nl);
      out_.erase(0, nl + 1);
      return got;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || fill(static_cast<int>(std::min<long long>(left, 100))) < 0) return std::nullopt;
  }
}

// Reads for 20 ms between non-blocking waitpid calls so a child blocked on a full output pipe can
// go on; on time-out pid_ stays set and the destructor kills it.
int Session::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    fill(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Drains until 50 ms pass with nothing new or the output ends.
      while (fill(50) > 0) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
  }
  return -1;
}

// Both variables non-empty: the emulator runs with exe as its first argument, and a .exe suffix
// marks Windows; otherwise the build's own binary runs directly.
const ProgramUnderTest& programUnderTest() {
  static const ProgramUnderTest program = [] {
    ProgramUnderTest p;
    const char* exe = std::getenv("MIRKEL_TEST_EXE");
    const char* emulator = std::getenv("MIRKEL_TEST_EMULATOR");
    if (exe != nullptr && *exe != '\0' && emulator != nullptr && *emulator != '\0') {
      p.path = emulator;
      p.leadingArgs = {exe};
      p.program = exe;
      p.windows = std::string_view(exe).ends_with(".exe");
    } else {
      p.path = MIRKEL_BINARY;
      p.program = MIRKEL_BINARY;
    }
    const char* target = std::getenv("MIRKEL_TEST_TARGET");
    // MIRKEL_TEST_TARGET wins, then windows/x86_64 for a Windows program, then the target the
    // build was configured for.
    p.target = target != nullptr && *target != '\0' ? target
               : p.windows                             ? "windows/x86_64"
                                                       : std::string(config::kTarget);
    return p;
  }();
  return program;
}

RunResult runMirkel(const std::vector<std::string>& args, const RunOptions& options) {
  const ProgramUnderTest& p = programUnderTest();
  std::vector<std::string> all = p.leadingArgs;
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(p.path, all, options);
}

// "a\nb" gives {"a","b"}, "a\n" gives {"a"}, "\n\n" gives {"",""} and "" gives none; a carriage
// return stays in its line.
std::vector<std::string> splitLines(const std::string& out) {
  std::vector<std::string> v;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    v.push_back(out.substr(start, nl - start));
  }
  if (start < out.size()) v.push_back(out.substr(start));
  return v;
}

// For example toolCall(3, "x", "{}") gives
// {"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x","arguments":{}}} and a
// newline; tool goes between quotes as is.
std::string toolCall(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
         "}}\n";
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirkel-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder; on failure path_ is empty and the
  // destructor removes nothing.
  char* made = mkdtemp(tmpl.data());
  path_ = made ? std::string(made) : std::string();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

bool inCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Empty PATH entries, as in "a::b", are skipped rather than meaning the current folder; an unset
// PATH gives "".
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The package is checked only when node was found, so missing names one reason; is_directory with
// an error code treats an error as absent.
InteropNode interopNode(const std::string& package) {
  InteropNode n;
  n.path = findOnPath("node");
  if (n.path.empty()) {
    n.missing = "node is not installed";
  } else if (std::error_code ec;
             !std::filesystem::is_directory(interopFolder() + "/node_modules/" + package, ec)) {
    n.missing = package + " is missing: run npm ci in tests/interop";
  }
  return n;
}

std::string interopFolder() { return std::string(MIRKEL_SOURCE_DIR) + "/tests/interop"; }

}  // namespace testsupport
