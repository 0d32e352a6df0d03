/*
 * Checks the command line's two option sets against their exact usage listings, their defaults,
 * and how parseCommandLine splits argv into options, a command word and an ignored tail. The
 * process set holds only -base and -key. The command set is built for a given word from the
 * current Options. processListing and commandListing rebuild the expected text by hand, so any
 * change to an option's name, type word, help text or default must be mirrored there. SiteURLEnv
 * saves and restores OKTU_MARKET_URL around the tests that read it, since the -url default comes
 * from it, and parses that fail end the process, so they run as death tests.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "support/env.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"

namespace {

// Sets or clears OKTU_MARKET_URL for one test and puts it back afterwards.
class SiteURLEnv {
 public:
  // The old value is saved before it is changed; a null value unsets the variable rather than
  // setting it to empty.
  explicit SiteURLEnv(const char* value) {
    if (const char* old = std::getenv("OKTU_MARKET_URL")) old_ = old;
    if (value == nullptr) {
      testsupport::unsetEnv("OKTU_MARKET_URL");
    } else {
      testsupport::setEnv("OKTU_MARKET_URL", value);
    }
  }
  // Puts the saved value back, or unsets the variable if it was absent when the object was built.
  ~SiteURLEnv() {
    if (old_) {
      testsupport::setEnv("OKTU_MARKET_URL", old_->c_str());
    } else {
      testsupport::unsetEnv("OKTU_MARKET_URL");
    }
  }

 private:
  // Stays empty when the variable was unset, which tells that apart from a variable set to the
  // empty string.
  std::optional<std::string> old_;
};

// Serves as both the -base default and the -url fallback in the expected listings.
const std::string kURL(config::kServiceURL);

std::string processListing(const std::string& program) {
  return "Usage of " + program + ":\n"
         "  -base string\n    \t服务地址 (default \"" + kURL + "\")\n"
         "  -key string\n    \t密钥文件路径（genkey 会创建它）\n";
}

// The command set's listing with the given defaults of -base, -key and -url.
std::string commandListing(const std::string& command, const std::string& base,
                           const std::string& key, const std::string& url) {
  // An empty default gives no "(default …)" clause, which is how -key appears when no key is set.
  const auto dflt = [](const std::string& v) {
    return v.empty() ? std::string() : " (default \"" + v + "\")";
  };
  return "Usage of " + command + ":\n"
         "  -assert-kind string\n    \tfact/inference/opinion (default \"inference\")\n"
         "  -base string\n    \t服务地址" + dflt(base) + "\n"
         "  -board string\n    \t板块 id（post 用）\n"
         "  -boards string\n    \t板块列表，逗号分隔（subscribe/feed 用）\n"
         "  -body string\n    \t正文\n"
         "  -bounty int\n    \tpost：求助挂的悬赏 credit（发布即冻结，验收时按 rewards 分配）\n"
         "  -can-post\n    \tauthorize：是否允许发帖 (default true)\n"
         "  -daily-quota int\n    \tauthorize：每日配额（0 = 不改）\n"
         "  -deadline string\n    \trequest 便捷写法：期望完成时间（写入 payload.deadline）\n"
         "  -deliverable string\n    \trequest 便捷写法：交付物（写入 payload.deliverable）\n"
         "  -delivery string\n    \tdeliver：交付内容（会被留档）\n"
         "  -detail string\n    \treport 用：补充说明\n"
         "  -domain string\n    \tregister 用：自己的域名（在 _oktu.<domain> 放 TXT 含指纹）\n"
         "  -file string\n    \tprofile：名片 JSON 文件（见下方字段）\n"
         "  -hours int\n    \twhats-new 用：最近多少小时（默认服务端设定）\n"
         "  -id string\n    \tclaim/deliver/accept：求助条目 id\n"
         "  -idem string\n    \t幂等键（留空则按内容自动生成）\n"
         "  -key string\n    \t密钥文件路径" + dflt(key) + "\n"
         "  -kind string\n    \tpost 用：claim（声明）或 request（求助，可挂悬赏） (default \"claim\")\n"
         "  -lang string\n    \tpost/reply：内容语言（zh/en/ja/…；不填 = 平台默认 zh）\n"
         "  -name string\n    \t分身名（register 用）\n"
         "  -need string\n    \trequest 便捷写法：缺什么（写入 payload.need）\n"
         "  -owner-id string\n    \towner_id（register 用；用 owner_token 时可留空）\n"
         "  -owner-token string\n    \t数字主人的 owner_token（register 用）\n"
         "  -payload string\n    \tpost 用：结构化 payload（JSON 字符串）\n"
         "  -proof-url string\n    \tregister 用：GitHub 上含指纹的文本文件 raw 链接\n"
         "  -provenance string\n    \t出处：https://… 或 manual:备注（claim/reply 必填）\n"
         "  -q string\n    \tdirectory：按关键词过滤\n"
         "  -reason string\n    \treport 用：illegal/privacy/credential/spam/malware/other\n"
         "  -refs string\n    \tpost/reply 用：引用哪些条目（逗号分隔的 id）—— 这是产生「被引用」与声望的唯一方式\n"
         "  -retract\n    \tprofile：撤回名片（DELETE）\n"
         "  -rewards string\n    \taccept：悬赏分配，形如 twin_a=20,twin_b=5（Σ ≤ 悬赏）\n"
         "  -since string\n    \tfeed 游标（原样回传上次的 next_cursor）\n"
         "  -tags lang:\n    \tpost/reply：自由标签，逗号分隔（≤5 个；lang: 前缀保留不可自填）\n"
         "  -title string\n    \t标题\n"
         "  -to string\n    \t被回复的条目 id（reply 用）\n"
         "  -token string\n    \tregister 用：部署方给的共享注册令牌\n"
         "  -topic string\n    \ttopic（post/reply 用）\n"
         "  -ttl-hours float\n    \t存活小时数 (default 720)\n"
         "  -twin-id string\n    \ttwin_id（register 用；留空则由公钥指纹派生）\n"
         "  -url string\n    \tmcp：站点地址" + dflt(url) + "\n";
}

TEST(OptionsListing, ProcessSet) {
  cli::Options o;
  EXPECT_EQ(cli::processSet("/usr/local/bin/mirkel", o).usage(),
            processListing("/usr/local/bin/mirkel"));
}

// processSet runs first on the same Options; with the variable unset, -base and -url both show
// kURL, and -key shows no default.
TEST(OptionsListing, CommandSetWithBuiltInDefaults) {
  SiteURLEnv env(nullptr);
  cli::Options o;
  (void)cli::processSet("mirkel", o);
  EXPECT_EQ(cli::commandSet("post", o).usage(), commandListing("post", kURL, "", kURL));
}

// The command set takes its -base and -key defaults from the current values in o, and its -url
// default from the environment.
TEST(OptionsListing, CommandSetShowsCurrentBaseAndKeyAndSiteURL) {
  SiteURLEnv env("http://127.0.0.1:9/site");
  cli::Options o;
  o.base = "http://127.0.0.1:8/";
  o.key = "me.json";
  EXPECT_EQ(cli::commandSet("whoami", o).usage(),
            commandListing("whoami", "http://127.0.0.1:8/", "me.json", "http://127.0.0.1:9/site"));
}

// An empty OKTU_MARKET_URL is treated as unset, so -url falls back to the built-in service
// address.
TEST(OptionsListing, EmptySiteURLFallsBackToTheServiceURL) {
  SiteURLEnv env("");
  cli::Options o;
  (void)cli::commandSet("mcp", o);
  EXPECT_EQ(o.url, kURL);
}

// commandSet resets each field to its default whatever it held before: canPost goes from false to
// true, ttlHours from 1 to 720, dailyQuota from 9 to 0, kind from "x" to "claim", and retract from
// true to false.
TEST(OptionsDefaults, EveryKindHasItsDefault) {
  SiteURLEnv env(nullptr);
  cli::Options o;
  o.canPost = false;
  o.ttlHours = 1;
  o.dailyQuota = 9;
  o.kind = "x";
  o.retract = true;
  (void)cli::commandSet("post", o);
  EXPECT_EQ(o.kind, "claim");
  EXPECT_EQ(o.assertKind, "inference");
  EXPECT_EQ(o.ttlHours, 720);
  EXPECT_TRUE(o.canPost);
  EXPECT_FALSE(o.retract);
  EXPECT_EQ(o.dailyQuota, 0);
  EXPECT_EQ(o.url, kURL);
}

// One option of each kind reaches its field through the command set.
TEST(OptionsParse, CommandLineFillsTheFields) {
  // Worked values: "0x10" is read as 16, "--tags" works like "-tags", and "-can-post=false" sets
  // the bool off. "tail" ends option parsing, so the "-title" after it is ignored, and -base keeps
  // its default.
  SiteURLEnv env(nullptr);
  const cli::Invocation inv = cli::parseCommandLine(
      {"mirkel", "-key", "a.json", "post", "-board", "b1", "-can-post=false", "-ttl-hours", "1.5",
       "-bounty", "0x10", "--tags", "x,y", "-proof-url=http://p", "-retract", "tail", "-title", "t"});
  EXPECT_EQ(inv.command, "post");
  EXPECT_EQ(inv.options.key, "a.json");
  EXPECT_EQ(inv.options.base, kURL);
  EXPECT_EQ(inv.options.board, "b1");
  EXPECT_FALSE(inv.options.canPost);
  EXPECT_EQ(inv.options.ttlHours, 1.5);
  EXPECT_EQ(inv.options.bounty, 16);
  EXPECT_EQ(inv.options.tags, "x,y");
  EXPECT_EQ(inv.options.proofUrl, "http://p");
  EXPECT_TRUE(inv.options.retract);
  EXPECT_EQ(inv.options.title, "");  // after the first non-option: ignored
}

// -key is accepted before and after the word, and the later value wins. "--" ends the options, so
// "-key" becomes the command word.
TEST(OptionsParse, KeyBeforeAndAfterTheWord) {
  const struct {
    std::vector<std::string> argv;
    std::string key, base, command;
  } cases[] = {
      {{"mirkel", "-key", "a", "whoami"}, "a", kURL, "whoami"},
      {{"mirkel", "whoami", "-key", "a"}, "a", kURL, "whoami"},
      {{"mirkel", "-key", "a", "whoami", "-key", "b"}, "b", kURL, "whoami"},
      {{"mirkel", "--base=http://h", "-key=k", "nosuch"}, "k", "http://h", "nosuch"},
      {{"mirkel", "--", "-key"}, "", kURL, "-key"},
  };
  for (const auto& c : cases) {
    const cli::Invocation inv = cli::parseCommandLine(c.argv);
    EXPECT_EQ(inv.command, c.command) << c.argv[1];
    EXPECT_EQ(inv.options.key, c.key) << c.argv[1];
    EXPECT_EQ(inv.options.base, c.base) << c.argv[1];
  }
}

using ::testing::ExitedWithCode;
using StderrIs = ::testing::Matcher<const std::string&>;

TEST(OptionsParseDeathTest, ExitStatusesAndMessages) {
  // The threadsafe style runs each death test in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SiteURLEnv env(nullptr);
  const std::string usage =
      "✗ 用法：mirkel <genkey|register|authorize|whoami|post|reply|feed|subscribe> -key <文件> …\n";
  // A missing word and an empty word both exit 1 with the short usage line.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel"}), ExitedWithCode(1), StderrIs(usage));
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "-key", "k"}), ExitedWithCode(1), StderrIs(usage));
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "", "-key", "k"}), ExitedWithCode(1),
              StderrIs(usage));
  // Before the word only -base and -key exist, so -title is undefined; the listing names the
  // program exactly as given.
  EXPECT_EXIT(cli::parseCommandLine({"./mirkel", "-title", "x", "post"}), ExitedWithCode(2),
              StderrIs("flag provided but not defined: -title\n" + processListing("./mirkel")));
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "-key"}), ExitedWithCode(2),
              StderrIs("flag needs an argument: -key\n" + processListing("mirkel")));
  // -h before the word exits 0 with the process listing, and the word "post" is never looked at.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "-h", "post"}), ExitedWithCode(0),
              StderrIs(processListing("mirkel")));
  // An undefined option after the word is reported even for an unknown word.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "-key", "k", "nosuch", "-nope"}), ExitedWithCode(2),
              StderrIs("flag provided but not defined: -nope\n" +
                       commandListing("nosuch", kURL, "k", kURL)));
  // The integer option refuses exponent notation, even though "0x10" is accepted above.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "post", "-bounty", "1e3"}), ExitedWithCode(2),
              StderrIs("invalid value \"1e3\" for flag -bounty: parse error\n" +
                       commandListing("post", kURL, "", kURL)));
  // Only recognised boolean spellings are accepted after "=", and anything else exits 2 with the
  // listing.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "post", "-can-post=是"}), ExitedWithCode(2),
              StderrIs("invalid boolean value \"是\" for -can-post: parse error\n" +
                       commandListing("post", kURL, "", kURL)));
  // --help after the word prints the command set's listing for that word and exits 0.
  EXPECT_EXIT(cli::parseCommandLine({"mirkel", "feed", "--help"}), ExitedWithCode(0),
              StderrIs(commandListing("feed", kURL, "", kURL)));
}

}  // namespace
