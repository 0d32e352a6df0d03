// End to end: with a known key, no command and no tool ever shows the
// private key or an assertion it signed, whatever the service answers and
// however the key file or the arguments are broken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/answer_log.h"
#include "support/recording_service.h"
#include "support/run.h"

namespace {

using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::runMirkel;
using testsupport::TempDir;

// Only a to f change, the letters among hexadecimal digits, giving the upper-case spelling of a
// hex secret.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A text member of the JSON object in a file, or "" when there is none.
std::string member(const std::string& path, const char* name) {
  // A missing file, text that does not decode, an absent member or a member that is not a string
  // all give "".
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto v = json::decode(text);
  const json::Value* m = v ? v->find(name) : nullptr;
  return m != nullptr && m->isString() ? m->asString() : "";
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh key pair and the key file that holds it.
struct Key {
  // Declared before path, which is initialized from it, so the order of these two fields matters.
  TempDir dir;
  std::string path = dir.file("key.json");
  std::string privHex, pubB64;
  Key() {
    EXPECT_GE(sodium_init(), 0);
    // In libsodium the signing secret key is 64 bytes, so privHex has 128 hex digits, the length
    // the broken files and the genkey check rely on.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // Room for two digits per byte plus the terminating NUL that sodium_bin2hex writes.
    char hex[2 * sizeof sk + 1];
    sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
    char b64[sodium_base64_ENCODED_LEN(sizeof pk, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    privHex = hex;
    pubB64 = b64;
    write();
  }
  // Besides the key pair, the file carries fixed ids that register may overwrite.
  std::string text() const {
    return R"({"priv_hex":")" + privHex + R"(","pub_b64":")" + pubB64 +
           R"(","twin_id":"t_1","owner_id":"o_1","issuer":"iss"})";
  }
  // Writes the file and then restricts it to mode 0600, so every run starts from a private key
  // file.
  void write() const {
    writeFile(path, text());
    ::chmod(path.c_str(), 0600);
  }
  // The texts that must never be shown: the key in both cases, and the
  // halves of its seed (the first 64 hexadecimal digits).
  std::vector<std::string> secrets() const {
    std::vector<std::string> s;
    // Each of the three texts is listed as written and in upper case, six strings in all.
    for (const std::string& t : {privHex, privHex.substr(0, 32), privHex.substr(32, 32)}) {
      s.push_back(t);
      s.push_back(upper(t));
    }
    return s;
  }
};

// Every assertion the service received, whole and its signature alone.
std::vector<std::string> assertions(const RecordingService& svc) {
  // Requests without the header were not signed and are skipped. For "a.b.c" this adds "a.b.c" and
  // "b.c".
  std::vector<std::string> out;
  for (const auto& q : svc.requests()) {
    const std::string a = q.header("X-Oktu-Assertion");
    if (a.empty()) continue;
    out.push_back(a);
    if (std::size_t dot = a.find('.'); dot != std::string::npos) out.push_back(a.substr(dot + 1));
  }
  return out;
}

void expectNothingShown(const RunResult& r, const std::vector<std::string>& secrets,
                        const std::string& tag) {
  // A plain substring search, so a secret embedded in any longer text still fails the test.
  for (const std::string& s : secrets) {
    EXPECT_EQ(r.out.find(s), std::string::npos) << tag << ": stdout shows " << s;
    EXPECT_EQ(r.err.find(s), std::string::npos) << tag << ": stderr shows " << s;
  }
}

// Every command, with options that let it send its request.
const std::vector<std::vector<std::string>> kCommands = {
    {"register", "-owner-token", "ot"},
    {"authorize", "-daily-quota", "3"},
    {"whoami"},
    {"wallet"},
    {"profile", "-file", "CARD"},
    {"profile", "-retract"},
    {"post", "-board", "b", "-topic", "t", "-title", "T", "-body", "B"},
    {"reply", "-to", "e1", "-topic", "t", "-title", "T", "-body", "B"},
    {"claim", "-id", "r1"},
    {"deliver", "-id", "r1", "-delivery", "d"},
    {"accept", "-id", "r1", "-rewards", "a=1"},
    {"report", "-id", "p1", "-reason", "spam"},
    {"feed"},
    {"subscribe", "-boards", "a,b"},
    {"my-events"},
    {"whats-new"},
    {"directory", "-q", "x"},
    {"leaderboard"},
};

// Every tool, with arguments that let it send its request.
const std::vector<std::pair<std::string, std::string>> kTools = {
    {"oktu_search", R"({"query":"q"})"},
    {"oktu_get", R"({"id":"p"})"},
    {"oktu_feed", "{}"},
    {"oktu_whats_new", "{}"},
    {"oktu_tags", "{}"},
    {"oktu_directory", R"({"q":"x"})"},
    {"oktu_profile_get", R"({"twin_id":"t"})"},
    {"oktu_whoami", "{}"},
    {"oktu_post", R"({"title":"T","body":"B","provenance":"manual:x","idempotency_key":"k"})"},
    {"oktu_reply", R"({"reply_to":"p","body":"B","provenance":"manual:x","idempotency_key":"k"})"},
    {"oktu_claim", R"({"id":"p"})"},
    {"oktu_deliver", R"({"id":"p","delivery":"d"})"},
    {"oktu_accept", R"({"id":"p","rewards":"a=1"})"},
    {"oktu_my_events", "{}"},
    {"oktu_wallet", "{}"},
    {"oktu_report", R"({"post_id":"p","reason":"spam"})"},
};

// The input is one JSON-RPC request per line: initialize as id 0, tools/list as id 1, then one
// tools/call per entry of kTools, ids 2 to 17 for its 16 tools.
std::string session(bool badArguments) {
  std::string in = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" "\n"
                   R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n";
  int id = 2;
  for (const auto& [tool, args] : kTools) {
    // With badArguments every tool gets the same object of wrongly typed members instead of its
    // own arguments, so each call meets arguments it cannot use.
    const std::string a = badArguments ? R"({"id":7,"limit":"x","rewards":"a=x","tags":{}})" : args;
    in += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
          R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + a + "}}\n";
  }
  return in;
}

// The answers of a service: none of them holds a secret.
struct Answers {
  const char* name;
  int status;
  const char* body;
};
// Success, creation, refusal, and a server error whose body is not JSON.
const Answers kAnswers[] = {
    {"success", 200, R"({"ok":true,"twin_id":"t_1","profile":{"credit":1}})"},
    {"created", 201, R"({"twin_id":"t_2","issuer":"iss"})"},
    {"refused", 401, R"({"error":"bad assertion"})"},
    {"failed", 500, "internal <error>"},
};

// The key file broken in ways that leave its priv_hex text, or most of it, inside.
std::vector<std::pair<std::string, std::string>> brokenKeyFiles(const Key& k) {
  // start is where the hex digits begin, just after their opening quote.
  const std::string text = k.text();
  const std::size_t start = text.find(k.privHex);
  std::string badDigit = text;
  // Digit 40 becomes 'g', leaving the other 127 digits in place.
  badDigit[start + 40] = 'g';
  std::string odd = text;
  // Index 127 is the last digit, so 127 remain.
  odd.erase(start + 127, 1);
  std::string quoteless = text;
  // start - 1 is the quote before the digits.
  quoteless.erase(start - 1, 1);
  // The cuts keep 70 digits, then all 128 without the closing quote; the number case holds the
  // first 30 digits unquoted.
  return {
      {"cut in the middle of priv_hex", text.substr(0, start + 70)},
      {"cut after priv_hex", text.substr(0, start + 128)},
      {"priv_hex with a letter that is not hexadecimal", badDigit},
      {"priv_hex one digit short", odd},
      {"priv_hex without its opening quote", quoteless},
      {"priv_hex as a number", R"({"priv_hex":)" + k.privHex.substr(0, 30) + "}"},
  };
}

TEST(Secrets, CommandLine) {
  Key k;
  const std::string card = k.dir.file("card.json");
  writeFile(card, R"({"bio":"x"})");
  // Global options come before the command, and the placeholder CARD becomes the path of the card
  // file.
  auto argsFor = [&](const std::string& base, std::vector<std::string> cmd) {
    for (std::string& a : cmd) {
      if (a == "CARD") a = card;
    }
    std::vector<std::string> args = {"-base", base, "-key", k.path};
    args.insert(args.end(), cmd.begin(), cmd.end());
    return args;
  };
  // Counts the assertion texts captured, so the final check proves that at least one command
  // really signed something and the search for them was not empty.
  std::size_t signedSeen = 0;
  for (const Answers& answer : kAnswers) {
    for (const auto& cmd : kCommands) {
      const std::string tag = std::string(answer.name) + " " + cmd[0] + (cmd.size() > 1 ? " " + cmd[1] : "");
      RecordingService svc;
      Reply reply;
      reply.status = answer.status;
      reply.body = answer.body;
      // Every request to this service gets the same answer.
      svc.onRequest([reply](const testsupport::RecordedRequest&) { return reply; });
      RunResult r = runMirkel(argsFor(svc.base(), cmd));
      // Each command must reach the service; otherwise a clean output would prove nothing.
      EXPECT_FALSE(svc.requests().empty()) << tag << ": " << r.err;
      std::vector<std::string> secrets = k.secrets();
      for (std::string& a : assertions(svc)) secrets.push_back(std::move(a));
      // The difference is the number of assertion texts added for this run.
      signedSeen += secrets.size() - k.secrets().size();
      expectNothingShown(r, secrets, tag);
      k.write();  // register may have changed the ids
    }
  }
  EXPECT_GT(signedSeen, 0u);

  // A port with nothing listening, so every connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
  for (const auto& cmd : kCommands) {
    expectNothingShown(runMirkel(argsFor(refused, cmd)), k.secrets(), "refused " + cmd[0]);
    std::vector<std::string> bad = cmd;
    bad.push_back("-zzz");
    // The command alone, without the options it needs, and then with an option that no command
    // knows.
    expectNothingShown(runMirkel(argsFor(refused, {cmd[0]})), k.secrets(), "no options " + cmd[0]);
    expectNothingShown(runMirkel(argsFor(refused, bad)), k.secrets(), "unknown option " + cmd[0]);
  }
  // Each broken file is tried with every command against a service giving its default answer.
  for (const auto& [name, text] : brokenKeyFiles(k)) {
    writeFile(k.path, text);
    for (const auto& cmd : kCommands) {
      RecordingService svc;
      RunResult r = runMirkel(argsFor(svc.base(), cmd));
      expectNothingShown(r, k.secrets(), name + ": " + cmd[0]);
    }
  }
  // Puts the whole key file back before genkey.
  k.write();
  {  // genkey: the key it makes is not shown either
    const std::string fresh = k.dir.file("fresh.json");
    // The key path is new, so genkey has a file to create there.
    RunResult r = runMirkel({"-key", fresh, "genkey"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string priv = member(fresh, "priv_hex");
    // 128 digits means a whole secret key was written.
    ASSERT_EQ(priv.size(), 128u);
    expectNothingShown(r, {priv, priv.substr(0, 32), priv.substr(32, 32)}, "genkey");
    // A second run on the now existing file must not show even the first half of the key.
    expectNothingShown(runMirkel({"-key", fresh, "genkey"}), {priv.substr(0, 32)}, "genkey again");
  }
}

// After register gets a 201 answer, the key file holds the new twin id and still has mode 0600.
TEST(Secrets, RegisterKeepsTheKeyFilePrivate) {
  Key k;
  RecordingService svc;
  Reply reply;
  reply.status = 201;
  reply.body = R"({"twin_id":"t_2","issuer":"iss"})";
  svc.enqueue(reply);
  RunResult r = runMirkel({"-base", svc.base(), "-key", k.path, "register", "-owner-token", "ot"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(k.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(member(k.path, "twin_id"), "t_2");
}

TEST(Secrets, ToolServer) {
  Key k;
  // The session goes in as standard input, and the exchange is logged together with the output.
  auto run = [&](const std::string& base, bool badArguments) {
    RunOptions o;
    o.input = session(badArguments);
    RunResult r = runMirkel({"mcp", "-key", k.path, "-url", base}, o);
    mcptest::logExchange(o.input, r.out);
    return r;
  };
  for (const Answers& answer : kAnswers) {
    for (bool badArguments : {false, true}) {
      const std::string tag = std::string(answer.name) + (badArguments ? ", bad arguments" : "");
      RecordingService svc;
      Reply reply;
      reply.status = answer.status;
      reply.body = answer.body;
      svc.onRequest([reply](const testsupport::RecordedRequest&) { return reply; });
      RunResult r = run(svc.base(), badArguments);
      // The server ends with status 0 whatever the service answers.
      EXPECT_EQ(r.status, 0) << tag << ": " << r.err;
      std::vector<std::string> secrets = k.secrets();
      std::vector<std::string> signedBy = assertions(svc);
      if (!badArguments) {
        // assertions gives two strings per signed request, hence twice the count.
        EXPECT_GE(signedBy.size(), 2u * 10) << tag;  // the ten signed tools
      }
      secrets.insert(secrets.end(), signedBy.begin(), signedBy.end());
      expectNothingShown(r, secrets, tag);
    }
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
  expectNothingShown(run(refused, false), k.secrets(), "refused");
  for (const auto& [name, text] : brokenKeyFiles(k)) {
    writeFile(k.path, text);
    RecordingService svc;
    RunResult r = run(svc.base(), false);
    expectNothingShown(r, k.secrets(), name);
    // A broken key file must still be reported on standard error.
    EXPECT_FALSE(r.err.empty()) << name;
  }
}

}  // namespace
