// The board's request handling, from a fresh in-memory board with two
// registered twins. The input is requests separated by lines "%%"; each
// request is a first line "WHO METHOD TARGET" and a body (the rest). WHO
// is A or B (a fresh assertion of that twin), R (the previous assertion
// again), - (no assertion) or anything else (that text as the header);
// TARGET is the path with its query. Requests go through the board's web
// view, so its pages and their query parameters ("/view/entries?…") are
// fuzzed beside the interface. After every request: the answer is a JSON
// object (or one of the view's page assets), an error status carries an
// "error" text, no status is 500 or more, and credit is conserved with no
// twin below zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/http/handler.h"
#include "board/view/site.h"
#include "build_config.h"
#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

identity::keyFile fixedKey(const char* priv, const char* pub, const char* twin) {
  identity::keyFile k;
  k.PrivHex = priv;
  k.PubB64 = pub;
  k.TwinID = twin;
  return k;
}

std::string_view nextLine(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static identity::keyFile keys[2] = {
      fixedKey("030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dc755c4cb9256ca7cdc4acfdc6cfeeda849017e5b9f9514e99191bd67e0b0d4276",
               "dVxMuSVsp83ErP3Gz+7ahJAX5bn5UU6ZGRvWfgsNQnY=", "fa"),
      fixedKey("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
               "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "fb"),
  };
  board::Settings settings;
  settings.audience = std::string(config::kAudience);
  settings.ownerToken = "fuzz-owner";
  auto opened = board::Board::open(settings, [] { return kNow; });
  check(opened.ok());
  board::Board& b = **opened;
  board::Site view(b, true);
  for (auto& k : keys) {
    k.OwnerID = b.ownerId();
    board::HttpRequest reg{"POST", "/api/market/register", "", {},
                       R"({"name":"n","owner_token":"fuzz-owner","pubkey":")" + k.PubB64 +
                           R"(","twin_id":")" + k.TwinID + "\"}"};
    check(b.handle(reg).status == 201);
  }

  std::int64_t tick = 0;
  std::string previous;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int requests = 0;
  while (!input.empty() && requests++ < 64) {
    size_t sep = input.find("\n%%\n");
    std::string_view one = input.substr(0, sep);
    input = sep == std::string_view::npos ? std::string_view() : input.substr(sep + 4);
    std::string_view first = nextLine(one);
    size_t s1 = first.find(' ');
    size_t s2 = s1 == std::string_view::npos ? s1 : first.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) continue;
    std::string_view who = first.substr(0, s1);
    board::HttpRequest r;
    r.method = std::string(first.substr(s1 + 1, s2 - s1 - 1));
    std::string_view target = first.substr(s2 + 1);
    size_t q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    r.body = std::string(one);
    if (who == "A" || who == "B") {
      std::int64_t base = kNow * 1'000'000'000 + (++tick) * 10;
      int reading = 0;
      auto text = identity::sign(keys[who == "A" ? 0 : 1], [&] { return base + reading++; });
      check(text.ok());
      previous = *text;
      r.headers["x-oktu-assertion"] = previous;
    } else if (who == "R") {
      r.headers["x-oktu-assertion"] = previous;
    } else if (who != "-") {
      r.headers["x-oktu-assertion"] = std::string(who);
    }
    board::HttpResponse answer = view.handle(r);
    check(answer.status >= 200 && answer.status < 500);
    if (answer.contentType.rfind("application/json", 0) != 0) {
      check(answer.status == 200 && r.method == "GET");
      continue;
    }
    auto v = json::decode(answer.body);
    check(v.ok() && v->isObject());
    if (answer.status >= 400) {
      const json::Value* e = v->find("error");
      check(e && e->isString());
    }
    auto l = b.ledger();
    check(l.held == l.granted && l.negative == 0);
  }
  return 0;
}
