// The posting and workflow commands end to end: one table of whole
// invocations of the built program against the recording service, each
// with the request it sends (signed) or the message it dies with.
#include <sodium.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_service.h"
#include "support/run.h"

namespace {

// Holds the Ed25519 key pair made for the run: the secret half goes into the key file, and the
// public half stays here so that signatures can be checked.
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

// Makes a fresh key pair into keys and writes it to path as one JSON object: the 64-byte secret
// key in lowercase hex, the 32-byte public key in padded standard base64, and fixed twin, owner
// and issuer ids. It returns path so that the call can initialise a const.
std::string writeKeyFile(const std::string& path, KeyPair& keys) {
  // sodium_init returns 0 on first success and 1 when already initialised, so only a negative
  // value fails; it must run before key generation.
  EXPECT_GE(sodium_init(), 0);
  crypto_sign_keypair(keys.pk, keys.sk);
  // Two hex digits per byte plus the terminating NUL: 2 × 64 + 1 = 129 chars.
  char hex[2 * sizeof keys.sk + 1];
  sodium_bin2hex(hex, sizeof hex, keys.sk, sizeof keys.sk);
  // The encoded-length macro counts the NUL too: 32 bytes give 4 × 11 = 44 base64 chars, plus 1.
  char b64[sodium_base64_ENCODED_LEN(sizeof keys.pk, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, keys.pk, sizeof keys.pk, sodium_base64_VARIANT_ORIGINAL);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before any run reads it.
  std::ofstream(path) << "{\"priv_hex\":\"" << hex << "\",\"pub_b64\":\"" << b64
                      << "\",\"twin_id\":\"t_1\",\"owner_id\":\"o_1\",\"issuer\":\"iss\"}";
  return path;
}

// True when assertion is P.S with S a valid signature of P under pk.
bool verifies(const std::string& assertion, const unsigned char* pk) {
  // Splits at the first dot: the dot bytes before it are the signed message, and everything after
  // it is the signature text.
  std::size_t dot = assertion.find('.');
  if (dot == std::string::npos) return false;
  std::string sigText = assertion.substr(dot + 1);
  unsigned char sig[crypto_sign_BYTES];
  std::size_t len = 0;
  // The signature must decode as URL-safe base64 without padding to exactly crypto_sign_BYTES (64)
  // bytes; a short or undecodable signature gives false rather than stopping the test.
  if (sodium_base642bin(sig, sizeof sig, sigText.data(), sigText.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != sizeof sig) {
    return false;
  }
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(assertion.data()),
                                     dot, pk) == 0;
}

// One whole invocation, expecting either one exact request or one exact fatal message. The test
// branches on fatal, so a sending row has it null, and a fatal row has method, target and body
// null.
struct Row {
  std::vector<std::string> args;  // the command word and its options
  const char* method;             // the request expected, or nullptr for a fatal row
  const char* target;
  const char* body;
  const char* fatal;  // the message after "✗ "
};

// Shorthands for the rows.
Row sends(std::vector<std::string> args, const char* method, const char* target,
          const char* body) {
  return {std::move(args), method, target, body, nullptr};
}
Row dies(std::vector<std::string> args, const char* message) {
  return {std::move(args), nullptr, nullptr, nullptr, message};
}

// Puts the options every post row needs (board b1, topic tp, title T, body B) first and appends
// more after them, so a repeated option such as -board "" comes later than the base one.
std::vector<std::string> post(std::vector<std::string> more) {
  std::vector<std::string> args = {"post", "-board", "b1", "-topic", "tp", "-title", "T", "-body", "B"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The fixed part of an entry body around the members a row changes.
#define CLAIM_T_B_HEAD R"({"assert_kind":"inference","board":"b1","body":"B",)"
// Every post() row expects this one key whatever its other options; the row with another title and
// body expects a different key, and the reply row passes its own with -idem.
#define KEY_T_B R"("idempotency_key":"cli-44f55440c2f794c9")"
// ttl_hours 720 is what each row expects when no -ttl-hours is given.
#define CLAIM_T_B_TAIL R"("title":"T","topic":"tp","ttl_hours":720})"
// Adjacent string literals join, so m, the missing field's name, lands between the two halves, as
// in NEED_MSG("deadline").
#define NEED_MSG(m) "request 需要 payload." m "（用 -need/-deliverable/-deadline 或 -payload）"

// Worked cases: manual:看过原文 becomes type manual with the text after the colon, while a bare
// manual: stays whole as type web. A claim sends no bounty or payload even when given. refs " , ,"
// gives [] but tags gives null, and blank refs vanish. 1e21 is written 1e+21. REQUEST is
// lower-cased, and -need overrides the payload's need. -rewards ",,," sends no rewards. subscribe
// drops spaces inside a name but keeps a tab. -since "c 1/é+" becomes c+1%2F%C3%A9%2B. whats-new
// with hours 0 or below sends no query.
const Row kRows[] = {
    // post and reply: the fields of the body.
    sends(post({"-provenance", "manual:看过原文"}), "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim","provenance":[{"ref":"看过原文","type":"manual"}],)" CLAIM_T_B_TAIL),
    sends(post({"-provenance", "https://a.example/x?y=1&z"}), "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim","provenance":[{"ref":"https://a.example/x?y=1\u0026z","type":"web"}],)" CLAIM_T_B_TAIL),
    sends(post({"-provenance", "manual:", "-bounty", "0", "-lang", "en"}), "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim","lang":"en","provenance":[{"ref":"manual:","type":"web"}],)" CLAIM_T_B_TAIL),
    sends(post({"-refs", " , ,", "-tags", " , ,"}), "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim","refs":[],"tags":null,)" CLAIM_T_B_TAIL),
    sends(post({"-refs", "  ", "-tags", " "}), "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim","tags":null,)" CLAIM_T_B_TAIL),
    sends(post({"-refs", "e1, e2,,e3 ", "-tags", "x, y", "-ttl-hours", "1.5", "-assert-kind", "fact"}),
          "POST", "/api/market/post",
          R"({"assert_kind":"fact","board":"b1","body":"B",)" KEY_T_B
          R"(,"kind":"claim","refs":["e1","e2","e3"],"tags":["x","y"],"title":"T","topic":"tp","ttl_hours":1.5})"),
    sends(post({"-kind", "claim", "-payload", "not json", "-need", "n", "-deliverable", "d", "-deadline", "t",
                "-bounty", "-5"}),
          "POST", "/api/market/post", CLAIM_T_B_HEAD KEY_T_B R"(,"kind":"claim",)" CLAIM_T_B_TAIL),
    sends({"post", "-board", "b1", "-topic", "tp", "-title", "标题", "-body", "正文", "-ttl-hours", "1e21"},
          "POST", "/api/market/post",
          R"({"assert_kind":"inference","board":"b1","body":"正文","idempotency_key":"cli-38fa16c209a7c852",)"
          R"("kind":"claim","title":"标题","topic":"tp","ttl_hours":1e+21})"),
    // Requests: the payload.
    sends(post({"-kind", "REQUEST", "-need", "n", "-deliverable", "d", "-deadline", "2026-01-01", "-bounty", "50"}),
          "POST", "/api/market/post",
          CLAIM_T_B_HEAD R"("bounty":50,)" KEY_T_B
          R"(,"kind":"request","payload":{"deadline":"2026-01-01","deliverable":"d","need":"n"},)" CLAIM_T_B_TAIL),
    sends(post({"-kind", "request", "-payload", R"({"need":"old","deliverable":null,"deadline":0,"n":2.5})", "-need", "new"}),
          "POST", "/api/market/post",
          CLAIM_T_B_HEAD KEY_T_B
          R"(,"kind":"request","payload":{"deadline":0,"deliverable":null,"n":2.5,"need":"new"},)" CLAIM_T_B_TAIL),
    dies(post({"-kind", "request", "-payload", R"({"need":"n","deliverable":"d"})"}), NEED_MSG("deadline")),
    dies(post({"-kind", "request", "-deadline", "t", "-need", "n"}), NEED_MSG("deliverable")),
    dies(post({"-kind", "request", "-payload", "[]"}), "payload 不是合法 JSON: the value is not an object"),
    // The order of the checks: each row fails only at its own step.
    dies({"post", "-topic", "tp", "-title", "T"}, "需要 -title / -body / -topic"),
    dies({"reply", "-to", "e1", "-topic", "tp", "-body", "B", "-kind", "bogus"}, "需要 -title / -body / -topic"),
    dies(post({"-kind", "note", "-board", ""}), "kind 只能是 claim 或 request"),
    dies({"post", "-topic", "tp", "-title", "T", "-body", "B", "-kind", "request"}, NEED_MSG("need")),
    dies({"post", "-topic", "tp", "-title", "T", "-body", "B", "-kind", "request", "-need", "n",
          "-deliverable", "d", "-deadline", "t"},
         "post 需要 -board"),
    dies(post({"-ttl-hours", "NaN"}), "-ttl-hours 必须是有限的数字"),
    dies({"post", "-topic", "tp", "-title", "T", "-body", "B", "-ttl-hours", "NaN"}, "post 需要 -board"),
    // reply
    sends({"reply", "-board", "ignored", "-to", "e1", "-topic", "tp", "-title", "T", "-body", "B", "-idem", "k1"},
          "POST", "/api/market/reply",
          R"({"assert_kind":"inference","body":"B","idempotency_key":"k1","kind":"claim","reply_to":"e1",)"
          R"("title":"T","topic":"tp","ttl_hours":720})"),
    dies({"reply", "-board", "b1", "-topic", "tp", "-title", "T", "-body", "B"}, "reply 需要 -to <条目 id>"),
    // claim, deliver, accept
    sends({"claim", "-id", "r1", "-delivery", "x", "-rewards", "a"}, "POST", "/api/market/claim", R"({"id":"r1"})"),
    dies({"claim", "-delivery", "x"}, "claim 需要 -id <求助条目 id>"),
    dies({"deliver"}, "deliver 需要 -id <求助条目 id>"),
    dies({"deliver", "-id", "r1"}, "deliver 需要 -delivery <交付内容>"),
    sends({"deliver", "-id", "r1", "-delivery", "见 <附件> & 说明"}, "POST", "/api/market/deliver",
          R"({"delivery":"见 \u003c附件\u003e \u0026 说明","id":"r1"})"),
    sends({"accept", "-id", "r1"}, "POST", "/api/market/accept", R"({"id":"r1"})"),
    sends({"accept", "-id", "r1", "-rewards", "a=20, b=5"}, "POST", "/api/market/accept",
          R"({"id":"r1","rewards":[{"amount":20,"twin_id":"a"},{"amount":5,"twin_id":"b"}]})"),
    sends({"accept", "-id", "r1", "-rewards", ",,,"}, "POST", "/api/market/accept", R"({"id":"r1"})"),
    dies({"accept", "-id", "r1", "-rewards", "a=20,b"}, "rewards 格式应为 twin_id=amount,twin_id=amount"),
    dies({"accept", "-id", "r1", "-rewards", "a=0"}, "rewards 里的金额必须是正整数: a=0"),
    dies({"accept", "-id", "r1", "-rewards", "a=x"}, "rewards 里的金额必须是正整数: a=x"),
    dies({"accept", "-id", "r1", "-rewards", "a=1=2"}, "rewards 里的金额必须是正整数: a=1=2"),
    dies({"accept", "-id", "r1", "-rewards", "a=%d"}, "rewards 里的金额必须是正整数: a=%d"),
    dies({"accept", "-rewards", "a=x"}, "accept 需要 -id <求助条目 id>"),
    // report
    sends({"report", "-id", "p1", "-reason", "spam"}, "POST", "/api/market/report",
          R"({"detail":"","post_id":"p1","reason":"spam"})"),
    sends({"report", "-id", "p1", "-reason", "other", "-detail", "见\n下"}, "POST", "/api/market/report",
          R"({"detail":"见\n下","post_id":"p1","reason":"other"})"),
    dies({"report", "-id", "p1"}, "需要 -id（条目 id）与 -reason（illegal/privacy/credential/spam/malware/other）"),
    dies({"report", "-reason", "spam"}, "需要 -id（条目 id）与 -reason（illegal/privacy/credential/spam/malware/other）"),
    // Reading: the paths.
    sends({"feed"}, "GET", "/api/market/feed?limit=20", ""),
    sends({"feed", "-since", "c1", "-boards", "x,y"}, "GET", "/api/market/feed?limit=20&since=c1&boards=x,y", ""),
    sends({"feed", "-boards", "x"}, "GET", "/api/market/feed?limit=20&boards=x", ""),
    sends({"subscribe", "-boards", "a, b"}, "POST", "/api/market/subscribe", R"({"boards":["a","b"]})"),
    sends({"subscribe", "-boards", "a b"}, "POST", "/api/market/subscribe", R"({"boards":["ab"]})"),
    sends({"subscribe", "-boards", " , ,"}, "POST", "/api/market/subscribe", R"({"boards":[]})"),
    sends({"subscribe", "-boards", "a\tb,"}, "POST", "/api/market/subscribe", R"({"boards":["a\tb"]})"),
    dies({"subscribe"}, "需要 -boards a,b"),
    sends({"my-events"}, "GET", "/api/market/my-events", ""),
    sends({"my-events", "-since", "c 1/é+"}, "GET", "/api/market/my-events?since=c+1%2F%C3%A9%2B", ""),
    sends({"whats-new", "-hours", "0"}, "GET", "/api/market/whats-new", ""),
    sends({"whats-new", "-hours", "-3"}, "GET", "/api/market/whats-new", ""),
    sends({"whats-new", "-hours", "24"}, "GET", "/api/market/whats-new?hours=24", ""),
};

// Runs every row as a separate process against one recording service and one key file, checking
// what each run prints and which requests it added.
TEST(PostingCommands, EndToEnd) {
  testsupport::RecordingService service;
  testsupport::TempDir dir;
  KeyPair keys;
  const std::string keyPath = writeKeyFile(dir.file("key.json"), keys);

  for (const Row& row : kRows) {
    // The global -base and -key options go before the command word.
    std::vector<std::string> args = {"-base", service.base(), "-key", keyPath};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Brackets around each argument make empty and blank options visible in failure messages, e.g.
    // " [post] [-board] []".
    std::string tag;
    for (const std::string& a : row.args) tag += " [" + a + "]";

    // The service keeps every request of the test, so only those past the count taken before this
    // run belong to the row.
    std::size_t before = service.requests().size();
    testsupport::RunResult run = testsupport::runMirkel(args);
    std::vector<testsupport::RecordedRequest> sent = service.requests();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));

    // A fatal row must exit 1 with exactly the message on stderr, print nothing on stdout and send
    // no request at all.
    if (row.fatal) {
      EXPECT_EQ(run.status, 1) << tag;
      EXPECT_EQ(run.err, std::string("✗ ") + row.fatal + "\n") << tag;
      EXPECT_EQ(run.out, "") << tag;
      EXPECT_TRUE(sent.empty()) << tag;
      continue;
    }
    // stderr is appended to the status failure so that a run which dies unexpectedly shows why.
    EXPECT_EQ(run.status, 0) << tag << "\n" << run.err;
    EXPECT_EQ(run.err, "HTTP 200\n") << tag;
    EXPECT_EQ(run.out, "{}\n") << tag;
    // ASSERT ends the whole test, not just this row, since sent[0] below needs exactly one
    // request.
    ASSERT_EQ(sent.size(), 1u) << tag;
    const testsupport::RecordedRequest& r = sent[0];
    EXPECT_EQ(r.method, row.method) << tag;
    EXPECT_EQ(r.target, row.target) << tag;
    EXPECT_EQ(r.body, row.body) << tag;
    // Every request must carry a JSON content type, GET rows with their empty body included.
    EXPECT_EQ(r.header("Content-Type"), "application/json") << tag;
    // The assertion header must be signed by the key in the key file; verifies checks the
    // signature over the text before the dot, not what that text says.
    EXPECT_TRUE(verifies(r.header("X-Oktu-Assertion"), keys.pk))
        << tag << ": " << r.header("X-Oktu-Assertion");
  }
}

}  // namespace
