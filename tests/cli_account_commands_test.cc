// End to end: genkey and the account commands, run as a child process
// against a local recording service.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "identity/key_file.h"
#include "platform/files.h"
#include "support/recording_service.h"
#include "support/run.h"
#include "support/base64.h"

namespace {

using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::RunResult;
using testsupport::TempDir;

// The exact stderr text register prints, before its success line, when the key file it writes has
// no owner_id.
const char kWarning[] =
    "⚠️  密钥文件缺少 owner_id：请补 -owner-id（用 owner_token "
    "登记时通常就是主人账号的 "
    "owner_id），\n    否则后续 whoami/post 签出的断言会被 401 拒。\n";

Reply reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

using testsupport::decode64;

// "<unreadable>" never equals an expected key file, so a missing file fails the comparison instead
// of passing as empty.
std::string readAll(const std::string& path) {
  auto text = platform::readFile(path);
  return text ? *text : "<unreadable>";
}

// Writes the bytes as given, in binary mode, without checking whether the write succeeded.
void writePlain(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// A key file in dir with fresh keys and the ids given.
struct KeyFixture {
  // dir is declared first so that it exists when path is built from it; each fixture has its own
  // folder.
  TempDir dir;
  std::string path = dir.file("key.json");
  identity::keyFile key;
  explicit KeyFixture(std::string twin = "tw_1", std::string owner = "ow_1",
                      std::string issuer = "") {
    // Fresh keys with the given ids, written in the program's own encoding. The result of
    // generateKey is used without a check.
    key = *identity::generateKey();
    key.TwinID = std::move(twin);
    key.OwnerID = std::move(owner);
    key.Issuer = std::move(issuer);
    writePlain(path, identity::encodeKeyFile(key));
  }
};

// Runs the program and checks that no secret reached its output.
RunResult run(const std::vector<std::string>& args, const KeyFixture* k = nullptr,
              const RecordingService* svc = nullptr) {
  // Beyond running the program, this checks that neither stdout nor stderr holds the first 16 hex
  // characters of the private key or the first 20 characters of any assertion the service
  // recorded.
  RunResult r = testsupport::runMirkel(args);
  if (k != nullptr) {
    EXPECT_EQ((r.out + r.err).find(k->key.PrivHex.substr(0, 16)), std::string::npos);
  }
  if (svc != nullptr) {
    for (const auto& req : svc->requests()) {
      std::string a = req.header("X-Oktu-Assertion");
      if (!a.empty()) {
        EXPECT_EQ((r.out + r.err).find(a.substr(0, 20)), std::string::npos);
      }
    }
  }
  return r;
}

// Checks an assertion header against the key file's public key and ids.
void expectAssertion(const testsupport::RecordedRequest& req, const identity::keyFile& key) {
  // The part before the first '.' is the signed text, and the Ed25519 signature is verified over
  // it exactly as it was sent. Only after that are the claims decoded and checked.
  std::string a = req.header("X-Oktu-Assertion");
  auto dot = a.find('.');
  ASSERT_NE(dot, std::string::npos) << a;
  std::string p = a.substr(0, dot);
  // The signature is base64url without padding, while the key file's public key is standard
  // base64.
  std::string sig = decode64(a.substr(dot + 1), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string pub = decode64(key.PubB64, sodium_base64_VARIANT_ORIGINAL);
  ASSERT_EQ(sig.size(), 64u);
  ASSERT_EQ(pub.size(), 32u);
  EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                        reinterpret_cast<const unsigned char*>(p.data()), p.size(),
                                        reinterpret_cast<const unsigned char*>(pub.data())),
            0);
  std::string claims = decode64(p, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The claims must begin in this order: iss, present only when the key file has an issuer, then
  // twin_id, owner_id, aud and exp.
  std::string head = key.Issuer.empty() ? "{" : "{\"iss\":\"" + key.Issuer + "\",";
  EXPECT_EQ(claims.rfind(head + "\"twin_id\":\"" + key.TwinID + "\",\"owner_id\":\"" + key.OwnerID +
                             "\",\"aud\":\"" + std::string(config::kAudience) + "\",\"exp\":",
                         0),
            0u)
      << claims;
}

TEST(Genkey, CreatesTheKeyFile) {
  TempDir dir;
  std::string path = dir.file("k.json");
  RunResult r = run({"genkey", "-key", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string text = readAll(path);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; the file must be 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto key = identity::decodeKeyFile(text);
  ASSERT_TRUE(key.ok());
  // The file is exactly the canonical encoding of the key it holds, with empty ids and issuer.
  EXPECT_EQ(text, identity::encodeKeyFile(*key));
  EXPECT_EQ(text.rfind("{\n  \"priv_hex\": \"", 0), 0u);
  EXPECT_NE(text.find("\",\n  \"twin_id\": \"\",\n  \"owner_id\": \"\",\n  \"issuer\": \"\"\n}"),
            std::string::npos);
  // 128 hex characters: the 64-byte Ed25519 secret key.
  EXPECT_EQ(key->PrivHex.size(), 128u);
  EXPECT_EQ(r.out, "✓ 已生成密钥：" + path + "（权限 0600）\n" + "  公钥指纹（归属证明要用它）：" +
                       identity::keyFingerprint(*key) + "\n" + "  公钥 base64：" + key->PubB64 +
                       "\n");
  EXPECT_EQ(r.out.find(key->PrivHex), std::string::npos);
}

// genkey refuses any existing path, even an empty file or a folder, and reports a missing parent
// folder. Each failure exits 1 with nothing on stdout.
TEST(Genkey, Failures) {
  TempDir dir;
  writePlain(dir.file("empty"), "");
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"no -key", {"genkey"}, "✗ 需要 -key <要创建的密钥文件路径>\n"},
      {"existing empty file",
       {"genkey", "-key", dir.file("empty")},
       "✗ 密钥文件已存在：" + dir.file("empty") + "（不覆盖，避免把已有身份弄丢）\n"},
      {"existing folder",
       {"genkey", "-key", dir.path()},
       "✗ 密钥文件已存在：" + dir.path() + "（不覆盖，避免把已有身份弄丢）\n"},
      {"missing folder",
       {"genkey", "-key", dir.file("no/k.json")},
       "✗ 写密钥文件失败: open " + dir.file("no/k.json") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // The refused genkey left the empty file untouched.
  EXPECT_EQ(readAll(dir.file("empty")), "");
}

TEST(LoadKey, Failures) {
  TempDir dir;
  // The truncated file holds this made-up key, so the error message must not echo it.
  std::string secret(128, 'a');
  writePlain(dir.file("number.json"), R"({"priv_hex":1})");
  writePlain(dir.file("truncated.json"), "{\n  \"priv_hex\": \"" + secret);
  writePlain(dir.file("array.json"), "[]");
  writePlain(dir.file("nokey.json"), R"({"twin_id":"t"})");
  writePlain(dir.file("short.json"), R"({"priv_hex":"abcd","twin_id":"t"})");
  struct {
    const char* name;
    std::string key;
    std::string err;  // the whole message, or its beginning when it ends with ": "
  } cases[] = {
      {"no -key", "", "✗ 需要 -key <密钥文件>\n"},
      {"missing file", dir.file("none.json"),
       "✗ 读密钥文件失败: open " + dir.file("none.json") + ": No such file or directory\n"},
      {"a folder", dir.path(), "✗ 读密钥文件失败: read " + dir.path() + ": Is a directory\n"},
      {"non-string member", dir.file("number.json"),
       "✗ 密钥文件不是合法 JSON: json: cannot unmarshal number into field priv_hex of type "
       "string\n"},
      {"not an object", dir.file("array.json"),
       "✗ 密钥文件不是合法 JSON: json: cannot unmarshal array into a key file (an object)\n"},
      {"truncated", dir.file("truncated.json"), "✗ 密钥文件不是合法 JSON: "},
      {"no priv_hex", dir.file("nokey.json"), "✗ 密钥文件里的 priv_hex 不是 Ed25519 私钥\n"},
      {"short priv_hex", dir.file("short.json"), "✗ 密钥文件里的 priv_hex 不是 Ed25519 私钥\n"},
  };
  for (const auto& c : cases) {
    RecordingService svc;
    std::vector<std::string> args = {"-base", svc.base(), "whoami"};
    // The "no -key" case leaves the option out entirely.
    if (!c.key.empty()) args.insert(args.end(), {"-key", c.key});
    RunResult r = run(args, nullptr, &svc);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // A message ending in ": " is checked as a prefix, because the parser's own wording follows
    // it.
    if (c.err.size() > 2 && c.err.substr(c.err.size() - 2) == ": ") {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.name << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(r.err.find(secret.substr(0, 16)), std::string::npos) << c.name;
    // A key that fails to load stops the command before any request is sent.
    EXPECT_EQ(svc.requests().size(), 0u) << c.name;
  }
}

TEST(Register, Created) {
  struct {
    const char* name;
    // owner and issuer are written to the key file before register runs.
    std::string owner, issuer;       // in the key file before
    std::vector<std::string> extra;  // options
    std::string answer;
    std::string body;         // with PUB for pub_b64
    identity::keyFile after;  // PrivHex, PubB64 left out
    bool warning;
  } cases[] = {
      {"owner_id missing: warning",
       "",
       "",
       {"-owner-token", "ot"},
       R"({"twin_id":"tw_new","issuer":"oktu"})",
       R"({"name":"","owner_token":"ot","pubkey":"PUB"})",
       {"", "", "tw_new", "", "oktu"},
       true},
      {"-owner-id given",
       "",
       "old",
       {"-owner-id", "ow_7", "-name", "小助手"},
       R"({"twin_id":"tw_new","issuer":"oktu"})",
       R"({"name":"小助手","owner_id":"ow_7","owner_token":"","pubkey":"PUB"})",
       {"", "", "tw_new", "ow_7", "oktu"},
       false},
      {"no issuer clears it, old owner stays",
       "ow_0",
       "old",
       {"-token", "tk", "-proof-url", "https://x.example/p", "-twin-id", "tw_want"},
       R"({"twin_id":"tw_want","issuer":7})",
       R"({"name":"","owner_token":"","proof_url":"https://x.example/p","pubkey":"PUB",)"
       R"("token":"tk","twin_id":"tw_want"})",
       {"", "", "tw_want", "ow_0", ""},
       false},
  };
  // Each case registers a key file whose twin_id starts as tw_old. The answer's twin_id replaces
  // it, and the answer's issuer replaces the issuer only when it is a string; otherwise the issuer
  // is cleared. An owner_id from -owner-id replaces the file's, and without it the file's stays.
  for (const auto& c : cases) {
    KeyFixture k("tw_old", c.owner, c.issuer);
    RecordingService svc;
    svc.enqueue(reply(201, c.answer));
    std::vector<std::string> args = {"-base", svc.base(), "-key", k.path, "register"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run(args, &k, &svc);
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/api/market/register");
    // register is sent unsigned.
    EXPECT_FALSE(reqs[0].hasHeader("X-Oktu-Assertion")) << c.name;
    std::string body = c.body;
    // PUB in the expected body is replaced by this key's own pub_b64.
    body.replace(body.find("PUB"), 3, k.key.PubB64);
    EXPECT_EQ(reqs[0].body, body) << c.name;

    identity::keyFile want = c.after;
    want.PrivHex = k.key.PrivHex;
    want.PubB64 = k.key.PubB64;
    // The rewritten file keeps the same keys and changes only the ids and issuer.
    EXPECT_EQ(readAll(k.path), identity::encodeKeyFile(want)) << c.name;
    // stderr holds, in order: the warning when there is one, the success line with the new ids,
    // and the HTTP status.
    EXPECT_EQ(r.err, std::string(c.warning ? kWarning : "") + "✓ 已登记并写入密钥文件：twin_id=" +
                         want.TwinID + " issuer=" + want.Issuer + "\nHTTP 201\n")
        << c.name;
  }
}

TEST(Register, NotCreatedLeavesTheFile) {
  KeyFixture k("tw_old", "", "old");
  std::string before = readAll(k.path);
  RecordingService svc;
  svc.enqueue(reply(400, R"({"error":"bad token"})"));
  RunResult r =
      run({"-base", svc.base(), "-key", k.path, "register", "-owner-token", "x"}, &k, &svc);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "HTTP 400\n");
  // A failed register prints the service's error body, pretty-printed, on stdout.
  EXPECT_EQ(r.out, "{\n  \"error\": \"bad token\"\n}\n");
  // The key file is byte for byte as before.
  EXPECT_EQ(readAll(k.path), before);
}

TEST(Register, Refusals) {
  KeyFixture k;
  KeyFixture noPub;
  // The key file is written again with pub_b64 emptied.
  noPub.key.PubB64 = "";
  writePlain(noPub.path, identity::encodeKeyFile(noPub.key));
  struct {
    const char* name;
    const KeyFixture* key;
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {"-domain",
       &k,
       {"-domain", "x.example", "-owner-token", "t"},
       "✗ 域名验证已下线（2026-10-11）：请改用 -owner-token（邮箱验证成为数字主人，推荐）或 "
       "-proof-url\n"},
      {"no token, no pub_b64", &noPub, {}, "✗ 需要 -owner-token，或先有密钥文件里的 pub_b64\n"},
  };
  // Both refusals happen before any request is sent.
  for (const auto& c : cases) {
    RecordingService svc;
    std::vector<std::string> args = {"-base", svc.base(), "-key", c.key->path, "register"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run(args, c.key, &svc);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(svc.requests().size(), 0u) << c.name;
  }
  RecordingService svc;  // an owner token stands in for a missing pub_b64
  svc.enqueue(reply(400, "{}"));
  run({"-base", svc.base(), "-key", noPub.path, "register", "-owner-token", "t"}, &noPub, &svc);
  ASSERT_EQ(svc.requests().size(), 1u);
  // With an owner token the request is sent even though pubkey is empty.
  EXPECT_EQ(svc.requests()[0].body, R"({"name":"","owner_token":"t","pubkey":""})");
}

// Signed commands. A daily quota of 0 is left out of the body, and -can-post=false sets can_post
// to false.
TEST(Signed, AuthorizeAndWhoami) {
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"whoami", {"whoami"}, "GET", "/api/market/whoami", ""},
      {"authorize defaults",
       {"authorize"},
       "POST",
       "/api/market/authorize",
       R"({"can_post":true})"},
      {"authorize with quota",
       {"authorize", "-can-post=false", "-daily-quota", "5"},
       "POST",
       "/api/market/authorize",
       R"({"can_post":false,"daily_quota":5})"},
      {"authorize, quota 0",
       {"authorize", "-daily-quota", "0"},
       "POST",
       "/api/market/authorize",
       R"({"can_post":true})"},
  };
  for (const auto& c : cases) {
    // With an issuer set, the assertion's claims must begin with iss.
    KeyFixture k("tw_1", "ow_1", "oktu");
    RecordingService svc;
    svc.enqueue(reply(200, R"({"ok":true})"));
    std::vector<std::string> args = {"-base", svc.base(), "-key", k.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, &k, &svc);
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n") << c.name;
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, c.method) << c.name;
    EXPECT_EQ(reqs[0].target, c.target) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    expectAssertion(reqs[0], k.key);
  }
}

// wallet asks whoami first and the profile second. A refused whoami stops it with exit 1. A failed
// or odd profile still exits 0 and prints only whoami. Otherwise credit and reputation are taken
// from the profile, other profile members are dropped, and a missing reputation is printed as
// null.
TEST(Wallet, Table) {
  struct {
    const char* name;
    Reply whoami;
    Reply profile;
    int requests;
    int exit;
    const char* out;
  } cases[] = {
      {"whoami refused", reply(401, R"({"error":"no"})"), reply(200, "{}"), 1, 1,
       "{\n  \"error\": \"no\"\n}\n"},
      {"profile lookup fails", reply(200, R"({"twin_id":"t"})"), reply(500, "oops"), 2, 0,
       "{\n  \"whoami\": {\n    \"twin_id\": \"t\"\n  }\n}\n"},
      {"profile not an object", reply(200, R"({"twin_id":"t"})"), reply(200, R"({"profile":3})"), 2,
       0, "{\n  \"whoami\": {\n    \"twin_id\": \"t\"\n  }\n}\n"},
      {"both accounts", reply(200, R"({"twin_id":"t"})"),
       reply(200, R"({"profile":{"credit":12,"reputation":{"level":2},"bio":"x"}})"), 2, 0,
       "{\n  \"credit\": 12,\n  \"reputation\": {\n    \"level\": 2\n  },\n  \"whoami\": {\n"
       "    \"twin_id\": \"t\"\n  }\n}\n"},
      {"reputation missing", reply(200, "{}"), reply(200, R"({"profile":{"credit":1}})"), 2, 0,
       "{\n  \"credit\": 1,\n  \"reputation\": null,\n  \"whoami\": {}\n}\n"},
  };
  for (const auto& c : cases) {
    // A twin id with a space, a slash and non-ASCII text tests how the profile query is encoded.
    KeyFixture k("tw 1/中", "ow_1");
    RecordingService svc;
    svc.enqueue(c.whoami);
    svc.enqueue(c.profile);
    RunResult r = run({"-base", svc.base(), "-key", k.path, "wallet"}, &k, &svc);
    EXPECT_EQ(r.status, c.exit) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), static_cast<size_t>(c.requests)) << c.name;
    EXPECT_EQ(reqs[0].target, "/api/market/whoami");
    expectAssertion(reqs[0], k.key);
    if (reqs.size() > 1) {
      EXPECT_EQ(reqs[1].method, "GET");
      // The space is written as '+', the '/' as %2F, and the UTF-8 bytes percent-encoded.
      EXPECT_EQ(reqs[1].target, "/api/market/profile?twin_id=tw+1%2F%E4%B8%AD");
      // The profile lookup is unsigned.
      EXPECT_FALSE(reqs[1].hasHeader("X-Oktu-Assertion"));
    }
  }
}

TEST(Profile, Table) {
  KeyFixture k;
  // A card with members out of order and extra whitespace. It must be sent compact, with members
  // in key order.
  writePlain(k.dir.file("card.json"), "{ \"z\": [1, 2],\n \"a\": \"名片\" }");
  writePlain(k.dir.file("bad.json"), "{\"a\": ");
  writePlain(k.dir.file("list.json"), "[1]");
  struct {
    const char* name;
    std::vector<std::string> extra;
    const char* method;  // nullptr when nothing is sent
    const char* body;
    std::string err;  // the whole message, or its beginning when it ends with ": "
  } cases[] = {
      {"retract", {"-retract"}, "DELETE", "", "HTTP 200\n"},
      {"retract ignores -file",
       {"-retract", "-file", k.dir.file("bad.json")},
       "DELETE",
       "",
       "HTTP 200\n"},
      {"card",
       {"-file", k.dir.file("card.json")},
       "PUT",
       R"({"a":"名片","z":[1,2]})",
       "HTTP 200\n"},
      {"no -file", {}, nullptr, "", "✗ profile 需要 -file <名片.json>（或 -retract 撤回）\n"},
      {"missing card",
       {"-file", k.dir.file("none.json")},
       nullptr,
       "",
       "✗ 读名片文件失败: open " + k.dir.file("none.json") + ": No such file or directory\n"},
      {"bad card", {"-file", k.dir.file("bad.json")}, nullptr, "", "✗ 名片文件不是合法 JSON: "},
      {"card not an object",
       {"-file", k.dir.file("list.json")},
       nullptr,
       "",
       "✗ 名片文件不是合法 JSON: json: the card is not an object\n"},
  };
  for (const auto& c : cases) {
    RecordingService svc;
    std::vector<std::string> args = {"-base", svc.base(), "-key", k.path, "profile"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run(args, &k, &svc);
    if (c.err.size() > 2 && c.err.substr(c.err.size() - 2) == ": ") {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.name << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    auto reqs = svc.requests();
    // A refused profile command exits 1 and sends nothing.
    if (c.method == nullptr) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(reqs.size(), 0u) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name;
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, c.method) << c.name;
    EXPECT_EQ(reqs[0].target, "/api/market/profile") << c.name;
    // A retract is a DELETE with an empty body even when -file names a bad card.
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    expectAssertion(reqs[0], k.key);
  }
}

}  // namespace
