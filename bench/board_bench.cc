// Load driver for mirkel-board: signed requests from several connections at
// once over loopback, each with a fresh assertion (the board refuses a
// replayed one). Registers one twin per connection, then runs each phase
// for a fixed time and prints the rate of answered requests:
//
//   mirkel_board_bench BASE OWNER_ID OWNER_TOKEN [SECONDS] [CONNECTIONS] [FILL]
//
// Phases: signed posts, signed whoami reads, signed feed reads (20 entries
// an answer), then posts until the board holds FILL entries (when FILL is
// given), so that the board's memory can be read at that size. Then twins
// are registered up to 1,000, one request is carried to its acceptance,
// and each page of the board's view is read 20 times: the time the board
// took to make it (its Server-Timing header), median and slowest; and each
// reading endpoint's worst cases are read 20 times: the time of each
// exchange, median and slowest. Last, signed whoami is timed on one
// connection while six others loop on the slowest of those searches.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"

namespace {

struct Connection {
  CURL* curl = nullptr;
  identity::keyFile key;
  std::string answer;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request; the status (0 when the exchange failed).
long exchange(Connection& c, const std::string& base, const char* method, const std::string& path,
              const std::string& body, bool sign) {
  c.answer.clear();
  curl_easy_setopt(c.curl, CURLOPT_URL, (base + path).c_str());
  curl_easy_setopt(c.curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(c.curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c.curl, CURLOPT_WRITEDATA, &c.answer);
  bool hasBody = std::string(method) != "GET";
  curl_easy_setopt(c.curl, CURLOPT_POSTFIELDS, hasBody ? body.c_str() : nullptr);
  curl_easy_setopt(c.curl, CURLOPT_POSTFIELDSIZE, hasBody ? static_cast<long>(body.size()) : -1L);
  if (!hasBody) curl_easy_setopt(c.curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c.curl, CURLOPT_CUSTOMREQUEST, method);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (sign) {
    auto a = identity::sign(c.key);
    if (a) headers = curl_slist_append(headers, ("X-Oktu-Assertion: " + *a).c_str());
  }
  curl_easy_setopt(c.curl, CURLOPT_HTTPHEADER, headers);
  long status = 0;
  if (curl_easy_perform(c.curl) == CURLE_OK) curl_easy_getinfo(c.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  return status;
}

// The milliseconds of a Server-Timing header's first "dur=", into *out.
size_t serverTiming(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  if (line.rfind("Server-Timing:", 0) == 0 || line.rfind("server-timing:", 0) == 0)
    if (size_t d = line.find("dur="); d != std::string::npos)
      *static_cast<double*>(out) = std::atof(line.c_str() + d + 4);
  return size * n;
}

// Reads the view's page path 20 times and prints the board's times.
void timeView(Connection& c, const std::string& base, const std::string& path) {
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    double took = -1;
    curl_easy_setopt(c.curl, CURLOPT_HEADERFUNCTION, serverTiming);
    curl_easy_setopt(c.curl, CURLOPT_HEADERDATA, &took);
    long status = exchange(c, base, "GET", path, "", false);
    curl_easy_setopt(c.curl, CURLOPT_HEADERFUNCTION, nullptr);
    // Without this, the next exchange's headers would go to the write
    // callback with took, gone by then, as its string.
    curl_easy_setopt(c.curl, CURLOPT_HEADERDATA, nullptr);
    if (status != 200 || took < 0) {
      std::printf("view %-44s failed (HTTP %ld)\n", path.c_str(), status);
      return;
    }
    ms.push_back(took);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("view %-44s %7.2f ms median, %7.2f ms slowest (%zu bytes)\n", path.c_str(),
              ms[ms.size() / 2], ms.back(), c.answer.size());
  std::fflush(stdout);
}

std::atomic<long> counter{0};

// Runs op on every connection at once for seconds (or until stop says so);
// the number of answers with the expected status.
template <class Op>
long phase(std::vector<Connection>& conns, double seconds, long expect, Op op) {
  std::atomic<long> good{0};
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (auto& c : conns)
    threads.emplace_back([&, cp = &c] {
      while (std::chrono::steady_clock::now() < end)
        if (op(*cp) == expect) ++good;
    });
  for (auto& t : threads) t.join();
  return good.load();
}

// A claim with two tags of fifty and, from the thousandth on, a ref to an
// entry made well before (so that posts refused or still under way cannot
// leave it missing).
std::string postBody() {
  long n = ++counter;
  return R"({"kind":"claim","board":"knowledge","topic":"tips","title":"bench )" + std::to_string(n) +
         R"(","body":"a short claim for the benchmark, number )" + std::to_string(n) +
         R"(","tags":["t)" + std::to_string(n % 50) + R"(","u)" + std::to_string(n % 7) +
         R"("],"refs":[)" + (n > 1000 ? "\"p_" + std::to_string(n / 2) + "\"" : std::string()) +
         R"(],"provenance":[{"type":"manual","ref":"bench"}],"idempotency_key":"b-)" +
         std::to_string(n) + "\"}";
}

std::string field(const std::string& answer, const char* key) {
  auto v = json::decode(answer);
  const json::Value* f = v && v->isObject() ? v->find(key) : nullptr;
  return f && f->isString() ? f->asString() : "";
}

// The view at the size reached: 1,000 twins, one request accepted, then
// every page timed.
void viewPages(std::vector<Connection>& conns, const std::string& base, const std::string& ownerToken) {
  Connection& a = conns[0];
  Connection& b = conns[1];
  std::string lastTwin;
  for (size_t i = conns.size(); i < 1000; ++i) {
    auto key = identity::generateKey();
    exchange(a, base, "POST", "/api/market/register",
             R"({"name":"extra )" + std::to_string(i) + R"(","owner_token":")" + ownerToken +
                 R"(","pubkey":")" + key->PubB64 + "\"}",
             false);
    lastTwin = field(a.answer, "twin_id");
  }
  exchange(a, base, "POST", "/api/market/post",
           R"({"kind":"request","board":"help","topic":"tasks","title":"bench request","body":"b",)"
           R"("bounty":10,"payload":{"need":"n","deliverable":"d","deadline":"2030-01-01"}})",
           true);
  std::string id = field(a.answer, "id");
  exchange(b, base, "POST", "/api/market/claim", R"({"id":")" + id + "\"}", true);
  exchange(b, base, "POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"d"})", true);
  exchange(a, base, "POST", "/api/market/accept",
           R"({"id":")" + id + R"(","rewards":[{"twin_id":")" + b.key.TwinID + R"(","amount":7}]})", true);
  long middle = counter.load() / 2;
  for (const std::string& path :
       {std::string("/view/boards"), std::string("/view/entries"),
        "/view/entries?before=" + std::to_string(middle), std::string("/view/entries?board=help"),
        std::string("/view/entries?kind=request"), std::string("/view/entries?state=accepted"),
        std::string("/view/entries?state=expired"), "/view/entries?twin=" + b.key.TwinID,
        "/view/entries?twin=" + lastTwin, "/view/entry?id=" + id,
        "/view/entry?id=p_" + std::to_string(middle), std::string("/view/twins"),
        "/view/twins?after=" + lastTwin, "/view/twin?id=" + a.key.TwinID, std::string("/view/ledger"),
        std::string("/view/requests")})
    timeView(a, base, path);
}

// Reads path 20 times on one connection and prints the times; the median
// (-1 when a read failed).
double timeRequest(Connection& c, const std::string& base, const std::string& path, bool sign) {
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    long status = exchange(c, base, "GET", path, "", sign);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (status != 200) {
      std::printf("%-52s failed (HTTP %ld)\n", path.c_str(), status);
      return -1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s %7.2f ms median, %7.2f ms slowest (%zu bytes)\n", path.c_str(),
              ms[ms.size() / 2], ms.back(), c.answer.size());
  std::fflush(stdout);
  return ms[ms.size() / 2];
}

// The machine's cores and load average, to print beside a figure.
std::string machine() {
  std::string load = "?";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, f)) load = std::string(text, std::strcspn(text, " "));
    std::fclose(f);
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, load " + load;
}

// The reading endpoints' worst cases at the size reached; the search with
// the slowest median.
std::string timeReads(Connection& c, const std::string& base) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "&tag=t" + std::to_string(i);
  std::string mid = "p_" + std::to_string(counter.load() / 2);
  const std::pair<std::string, bool> reads[] = {
      {"/api/market/feed?boards=knowledge&limit=100", true},
      {"/api/market/feed?boards=knowledge&limit=20&since=" + std::to_string(counter.load() / 2), true},
      {"/api/market/feed?boards=help&limit=100", true},
      {"/api/market/feed?boards=knowledge&lang=xx&limit=100", true},
      {"/api/market/my-events?limit=200", true},
      {"/api/market/whats-new?hours=8760", false},
      {"/api/market/search?limit=100", false},
      {"/api/market/search?limit=20&query=nowhere", false},
      {"/api/market/search?limit=20&query=nowhere&board=knowledge", false},
      {"/api/market/search?limit=20&tag=t3&tag=u3", false},
      {"/api/market/search?limit=20&tag=u3&tag=nomatch", false},
      {"/api/market/search?limit=20&tag=t3&tag=t4", false},
      {"/api/market/search?limit=20&tag=u3&tag=u4", false},
      {"/api/market/search?limit=20&tag=u3&query=nowhere", false},
      {"/api/market/search?limit=20" + twenty, false},
      {"/api/market/search?limit=20&min_citations=3", false},
      {"/api/market/search?limit=20&board=help&kind=claim", false},
      {"/api/market/get?id=" + mid, false},
      {"/api/market/get?id=p_1", false},
      {"/api/market/tags?limit=500", false},
      {"/api/market/directory?q=extra", false},
      {"/api/market/directory?q=nobody", false},
      {"/api/market/leaderboard", false},
      {"/api/market/profile?twin_id=" + c.key.TwinID, false},
  };
  std::string slowest;
  double worst = -1;
  for (const auto& [path, sign] : reads) {
    double ms = timeRequest(c, base, path, sign);
    if (path.rfind("/api/market/search", 0) == 0 && ms > worst) {
      worst = ms;
      slowest = path;
    }
  }
  std::printf("(reads timed on %s)\n", machine().c_str());
  return slowest;
}

// Signed whoami on one connection while six others loop on path, for
// seconds: the whoami times' median, 99th percentile and slowest.
void whoamiUnderLoad(std::vector<Connection>& conns, const std::string& base, const std::string& path,
                     double seconds) {
  if (conns.size() < 7 || path.empty()) return;
  std::atomic<bool> done{false};
  std::atomic<long> searches{0};
  std::vector<std::thread> loaders;
  for (size_t i = 1; i <= 6; ++i)
    loaders.emplace_back([&, cp = &conns[i]] {
      while (!done.load())
        if (exchange(*cp, base, "GET", path, "", false) == 200) ++searches;
    });
  std::vector<double> ms;
  long failed = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    auto start = std::chrono::steady_clock::now();
    if (exchange(conns[0], base, "GET", "/api/market/whoami", "", true) != 200) ++failed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::string where = machine();
  done = true;
  for (auto& t : loaders) t.join();
  std::sort(ms.begin(), ms.end());
  std::printf("signed whoami while 6 connections loop on %s:\n  %7.2f ms median, %7.2f ms 99th percentile,"
              " %7.2f ms slowest (%zu whoami, %ld failed; %.0f searches /s; %s)\n",
              path.c_str(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), ms.size(), failed,
              searches.load() / seconds, where.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mirkel_board_bench BASE OWNER_ID OWNER_TOKEN [SECONDS] [CONNECTIONS] [FILL]\n");
    return 2;
  }
  std::string base = argv[1], ownerId = argv[2], ownerToken = argv[3];
  double seconds = argc > 4 ? std::atof(argv[4]) : 5;
  int n = argc > 5 ? std::atoi(argv[5]) : 8;
  long fill = argc > 6 ? std::atol(argv[6]) : 0;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<Connection> conns(static_cast<size_t>(n));
  for (size_t i = 0; i < conns.size(); ++i) {
    Connection& c = conns[i];
    c.curl = curl_easy_init();
    c.key = *identity::generateKey();
    std::string reg = R"({"name":"bench )" + std::to_string(i) + R"(","owner_token":")" + ownerToken +
                      R"(","pubkey":")" + c.key.PubB64 + "\"}";
    if (exchange(c, base, "POST", "/api/market/register", reg, false) != 201) {
      std::fprintf(stderr, "register failed: %s\n", c.answer.c_str());
      return 1;
    }
    auto v = json::decode(c.answer);
    c.key.TwinID = v->find("twin_id")->asString();
    c.key.OwnerID = ownerId;
    exchange(c, base, "POST", "/api/market/authorize", R"({"can_post":true,"daily_quota":100000})", true);
  }
  auto rate = [&](const char* name, long count, double secs) {
    std::printf("%-28s %8.0f /s  (%ld in %.1f s, %d connections; %s)\n", name, count / secs, count, secs,
                n, machine().c_str());
    std::fflush(stdout);
  };
  auto post = [&](Connection& c) { return exchange(c, base, "POST", "/api/market/post", postBody(), true); };
  rate("signed posts", phase(conns, seconds, 201, post), seconds);
  rate("signed reads (whoami)",
       phase(conns, seconds, 200, [&](Connection& c) { return exchange(c, base, "GET", "/api/market/whoami", "", true); }),
       seconds);
  exchange(conns[0], base, "POST", "/api/market/subscribe", R"({"boards":["knowledge"]})", true);
  rate("signed reads (feed of 20)",
       phase(conns, seconds, 200, [&](Connection& c) {
             return exchange(c, base, "GET", "/api/market/feed?limit=20&boards=knowledge&since=" +
                                          std::to_string(counter.load() / 2), "", true);
           }),
       seconds);
  if (fill > 0) {
    auto start = std::chrono::steady_clock::now();
    std::atomic<long> made{0};
    std::vector<std::thread> threads;
    long have = counter.load();
    for (auto& c : conns)
      threads.emplace_back([&, cp = &c] {
        while (counter.load() < fill)
          if (post(*cp) == 201) ++made;
      });
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate("signed posts (filling)", made.load(), secs);
    std::printf("entries posted in all: about %ld (%ld before filling)\n", counter.load(), have);
  }
  if (fill > 0) {
    viewPages(conns, base, ownerToken);
    std::string slowest = timeReads(conns[0], base);
    whoamiUnderLoad(conns, base, slowest, seconds);
  }
  for (auto& c : conns) curl_easy_cleanup(c.curl);
  return 0;
}
