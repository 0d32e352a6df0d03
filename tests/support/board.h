// Shared pieces of the board's tests: a board without a database file, with a clock the
// test sets, twins registered on it with signed calls, and a board started
// as a child process for the tests that run the real programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/http/handler.h"
#include "identity/key_file.h"
#include "json/value.h"
#include "support/run.h"

namespace boardtest {

struct Twin {
  identity::keyFile key;
  std::string id;
};

struct Answer {
  int status = 0;
  json::Value body;  // null when the body is not JSON
  std::string text;
};

class Fixture {
 public:
  explicit Fixture(board::Settings settings = {});

  std::int64_t now = 1'800'000'000;  // seconds, read by the board's clock
  std::unique_ptr<board::Board> board;

  // Registers a new twin (its registration must succeed).
  Twin add(const std::string& name);
  // A fresh assertion for twin at the current clock.
  std::string assertion(const Twin& twin);
  // One request; signed by twin when given. path may hold a query.
  Answer call(const std::string& method, const std::string& path, const std::string& body = "",
              const Twin* twin = nullptr);
  Answer callValue(const std::string& method, const std::string& path, const json::Value& body,
                   const Twin* twin);

  // A request entry with a bounty posted by twin; its id.
  std::string request(const Twin& twin, std::int64_t bounty, const std::string& title = "t");
  std::int64_t credit(const Twin& twin);

 private:
  std::int64_t jti_ = 0;
};

// The parsed answer of a handler response.
Answer parse(const board::HttpResponse& r);

// The command that starts mirkel-board: the board this tree built, or the
// one MIRKEL_TEST_BOARD names (another processor's, for the end-to-end tests
// of a cross build), through the emulator MIRKEL_TEST_BOARD_EMULATOR names
// when it is set (scripts/qemu-run.sh for arm64).
std::vector<std::string> boardCommand();
// mirkel-board run with args to its end, as testsupport::runProgram runs it.
testsupport::RunResult runBoard(const std::vector<std::string>& args,
                                const testsupport::RunOptions& options = {});

// mirkel-board started with -listen 127.0.0.1:0 and args, in the test's
// environment without OKTU_BOARD_OWNER_TOKEN, plus env; stopped with
// SIGTERM when this goes.
class BoardProcess {
 public:
  explicit BoardProcess(const std::vector<std::string>& args = {},
                        const std::map<std::string, std::string>& env = {});
  ~BoardProcess();
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  bool started() const { return !base.empty(); }
  void kill9();  // ends it at once and waits for it

  std::string base;  // http://127.0.0.1:PORT
  std::string ownerId;
  std::string ownerToken;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// genkey and register through build/mirkel; the key file's path.
std::string makeTwin(const std::string& folder, const BoardProcess& board, const std::string& name);

}  // namespace boardtest
