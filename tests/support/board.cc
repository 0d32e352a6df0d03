#include "support/board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "build_config.h"
#include "identity/sign.h"
#include "json/json.h"
#include "support/run.h"

namespace boardtest {

Answer parse(const board::HttpResponse& r) {
  Answer a;
  a.status = r.status;
  a.text = r.body;
  if (auto v = json::decode(r.body)) a.body = std::move(*v);
  return a;
}

Fixture::Fixture(board::Settings settings) {
  if (settings.audience.empty()) settings.audience = std::string(config::kAudience);
  if (settings.ownerToken.empty()) settings.ownerToken = "owner-secret";
  auto b = board::Board::open(settings, [this] { return now; });
  if (!b) ADD_FAILURE() << b.error();
  else board = std::move(*b);
}

Twin Fixture::add(const std::string& name) {
  Twin t;
  t.key = *identity::generateKey();
  json::Value body;
  body.set("name", name);
  body.set("pubkey", t.key.PubB64);
  body.set("owner_token", board->ownerToken());
  Answer a = callValue("POST", "/api/market/register", body, nullptr);
  EXPECT_EQ(a.status, 201) << a.text;
  if (const json::Value* id = a.body.find("twin_id"); id && id->isString()) t.id = id->asString();
  t.key.TwinID = t.id;
  t.key.OwnerID = board->ownerId();
  t.key.Issuer = std::string(config::kAudience);
  return t;
}

std::string Fixture::assertion(const Twin& twin) {
  // Three readings: iat, exp - 300 and jti; each assertion gets its own jti.
  int reading = 0;
  std::int64_t base = now * 1'000'000'000 + (++jti_) * 1000;
  auto clock = [&] { return base + reading++; };
  auto text = identity::sign(twin.key, clock);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

Answer Fixture::call(const std::string& method, const std::string& path, const std::string& body,
                     const Twin* twin) {
  board::HttpRequest r;
  r.method = method;
  size_t q = path.find('?');
  r.path = path.substr(0, q);
  if (q != std::string::npos) r.query = path.substr(q + 1);
  r.body = body;
  if (twin) r.headers["x-oktu-assertion"] = assertion(*twin);
  return parse(board->handle(r));
}

Answer Fixture::callValue(const std::string& method, const std::string& path, const json::Value& body,
                     const Twin* twin) {
  return call(method, path, json::write(body, json::Style::Compact), twin);
}

std::string Fixture::request(const Twin& twin, std::int64_t bounty, const std::string& title) {
  json::Value payload;
  payload.set("need", "n");
  payload.set("deliverable", "d");
  payload.set("deadline", "2030-01-01");
  json::Value body;
  body.set("kind", "request");
  body.set("board", "help");
  body.set("topic", "tasks");
  body.set("title", title);
  body.set("body", "b");
  body.set("payload", payload);
  if (bounty > 0) body.set("bounty", bounty);
  Answer a = callValue("POST", "/api/market/post", body, &twin);
  const json::Value* id = a.body.find("id");
  return id && id->isString() ? id->asString() : std::string();
}

std::int64_t Fixture::credit(const Twin& twin) {
  Answer a = call("GET", "/api/market/profile?twin_id=" + twin.id);
  const json::Value* p = a.body.find("profile");
  const json::Value* c = p ? p->find("credit") : nullptr;
  return c && c->isNumber() ? static_cast<std::int64_t>(c->number()) : -1;
}

namespace {

// Reads one line from fd, waiting at most until deadline.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

std::vector<std::string> boardCommand() {
  std::vector<std::string> command;
  if (const char* emulator = std::getenv("MIRKEL_TEST_BOARD_EMULATOR"); emulator && *emulator) {
    command.emplace_back(emulator);
  }
  const char* board = std::getenv("MIRKEL_TEST_BOARD");
  command.emplace_back(board && *board ? board : MIRKEL_BOARD_BINARY);
  return command;
}

testsupport::RunResult runBoard(const std::vector<std::string>& args,
                                const testsupport::RunOptions& options) {
  std::vector<std::string> command = boardCommand();
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), args.begin(), args.end());
  return testsupport::runProgram(program, command, options);
}

BoardProcess::BoardProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  std::vector<std::string> store = boardCommand();
  store.insert(store.end(), {"-listen", "127.0.0.1:0"});
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    unsetenv("OKTU_BOARD_OWNER_TOKEN");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  // Under an emulator the board starts that many times slower.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10) * testsupport::timeScale();
  std::string url = readLine(out_, deadline);
  std::string owner = readLine(err_, deadline);
  size_t id = owner.find("owner_id="), token = owner.find(" owner_token=");
  if (url.rfind("http://127.0.0.1:", 0) != 0 || id != 0 || token == std::string::npos) return;
  ownerId = owner.substr(9, token - 9);
  ownerToken = owner.substr(token + 13);
  base = url;
}

void BoardProcess::kill9() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

BoardProcess::~BoardProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

std::string makeTwin(const std::string& folder, const BoardProcess& board, const std::string& name) {
  std::string key = folder + "/" + name + ".json";
  auto g = testsupport::runMirkel({"genkey", "-key", key});
  EXPECT_EQ(g.status, 0) << g.err;
  auto r = testsupport::runMirkel({"-base", board.base, "register", "-key", key, "-owner-token",
                                   board.ownerToken, "-owner-id", board.ownerId, "-name", name});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  return key;
}

}  // namespace boardtest
