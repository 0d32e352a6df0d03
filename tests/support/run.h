// Runs the built program as a child process and collects what it did.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::string input;                    // written to standard input, which is then closed
  std::map<std::string, std::string> env;  // set on top of the clean environment
  std::string cwd;                      // working folder, when not empty
  std::chrono::milliseconds timeout{20000};  // killed after this (and timedOut set)
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
  bool timedOut = false;
};

// The program the end-to-end tests run: build/mirkel, or the program named
// by MIRKEL_TEST_EXE, run through the emulator named by MIRKEL_TEST_EMULATOR:
// the Windows program (a name ending in .exe) under scripts/wine-run.sh, the
// arm64 one under scripts/qemu-run.sh (with MIRKEL_TEST_TARGET naming the
// system it is built for, linux/aarch64).
struct ProgramUnderTest {
  std::string path;                      // what is executed
  std::vector<std::string> leadingArgs;  // before the program's own arguments
  std::string program;                   // the program's own path, as its usage names it
  bool windows = false;
  std::string target;                    // the system it is built for, as version names it
};
const ProgramUnderTest& programUnderTest();

// Runs the program under test with args. The environment is the test's own, without
// any proxy variables or OKTU_* variables, plus options.env.
RunResult runMirkel(const std::vector<std::string>& args, const RunOptions& options = {});

// The program under test started with pipes, for a test that writes to it
// and reads its answers as they come. The environment is runMirkel's;
// standard error is dropped.
class Session {
 public:
  explicit Session(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {});
  ~Session();  // kills the program if it still runs
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes all of text to standard input.
  void send(const std::string& text);
  // Closes standard input.
  void close();
  // The next line of standard output without its newline, waiting at most
  // timeout for it; nullopt when none came (or the output ended).
  std::optional<std::string> line(std::chrono::milliseconds timeout);
  // Waits at most timeout for the program to end, reading its output on;
  // its exit status, or -1 when it did not end (it is killed then). What it
  // wrote after the lines taken is in rest().
  int wait(std::chrono::milliseconds timeout);
  const std::string& rest() const { return out_; }

 private:
  // Reads what the output has, waiting at most ms: 1 when bytes came, 0
  // when none did, -1 once it ended.
  int fill(int ms);

  int pid_ = -1;
  int in_ = -1, out_fd_ = -1;
  std::string out_;
};

// Runs any program (path, then args) the same way.
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// How many times longer than on this machine's own processor the program
// under test may take: MIRKEL_TIME_SCALE (a whole number, at least 1), which
// the stages that run it under an emulator set (scripts/test-arm64.sh for
// qemu, scripts/test-windows.sh for Wine). The time-outs of runProgram and
// runMirkel are multiplied by it; 1 when unset.
int timeScale();

// Whether the tests run in continuous integration (the environment variable
// CI is "true"): there a test whose tool is missing fails instead of being
// skipped.
bool inCI();

// The first executable file named name in a folder of PATH, or "".
std::string findOnPath(const std::string& name);

// tests/interop in the source tree: the real clients' packages.
std::string interopFolder();

// node for the tests that run real clients from tests/interop, and why it
// cannot be used ("" when it can): node missing, or package not installed
// there (npm ci in tests/interop).
struct InteropNode {
  std::string path;
  std::string missing;
};
InteropNode interopNode(const std::string& package);

// The lines of out without their newlines (a last line without one too).
std::vector<std::string> splitLines(const std::string& out);

// A JSON-RPC "tools/call" line (newline included) with the arguments'
// JSON text as given.
std::string toolCall(int id, const std::string& tool, const std::string& arguments);

// A fresh empty folder under the system's temporary folder, removed with
// its content when the TempDir goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
