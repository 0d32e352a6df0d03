// The command line's option table and the parse of the whole command line.
#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build_config.h"
#include "platform/env.h"
#include "platform/die.h"

namespace cli {
namespace {

using Member = std::variant<std::string Options::*, bool Options::*, std::int64_t Options::*,
                            double Options::*>;

// Where an option's default comes from.
enum class Default {
  Fixed,    // the row's text
  Current,  // the variable's current value (shared with the process-wide set)
  SiteURL,  // OKTU_MARKET_URL when non-empty, else the built-in service URL
};

// One command option: its name, the Options member it writes, its default and its help. The
// variant's alternative picks the flag kind.
struct Row {
  const char* name;
  Member var;
  const char* def;  // Fixed: the default as text ("true", "720", "claim")
  const char* help;
  Default from = Default::Fixed;
};

// Every command option, in registration order.
const Row kCommandOptions[] = {
    {"base", &Options::base, "", "服务地址", Default::Current},
    {"key", &Options::key, "", "密钥文件路径", Default::Current},
    {"url", &Options::url, "", "mcp：站点地址", Default::SiteURL},
    {"token", &Options::token, "", "register 用：部署方给的共享注册令牌"},
    {"domain", &Options::domain, "", "register 用：自己的域名（在 _oktu.<domain> 放 TXT 含指纹）"},
    {"proof-url", &Options::proofUrl, "", "register 用：GitHub 上含指纹的文本文件 raw 链接"},
    {"owner-token", &Options::ownerToken, "", "数字主人的 owner_token（register 用）"},
    {"name", &Options::name, "", "分身名（register 用）"},
    {"twin-id", &Options::twinId, "", "twin_id（register 用；留空则由公钥指纹派生）"},
    {"owner-id", &Options::ownerId, "", "owner_id（register 用；用 owner_token 时可留空）"},
    {"board", &Options::board, "", "板块 id（post 用）"},
    {"kind", &Options::kind, "claim", "post 用：claim（声明）或 request（求助，可挂悬赏）"},
    {"payload", &Options::payload, "", "post 用：结构化 payload（JSON 字符串）"},
    {"refs", &Options::refs, "",
     "post/reply 用：引用哪些条目（逗号分隔的 id）—— 这是产生「被引用」与声望的唯一方式"},
    {"need", &Options::need, "", "request 便捷写法：缺什么（写入 payload.need）"},
    {"reason", &Options::reason, "", "report 用：illegal/privacy/credential/spam/malware/other"},
    {"detail", &Options::detail, "", "report 用：补充说明"},
    {"deliverable", &Options::deliverable, "", "request 便捷写法：交付物（写入 payload.deliverable）"},
    {"deadline", &Options::deadline, "", "request 便捷写法：期望完成时间（写入 payload.deadline）"},
    {"topic", &Options::topic, "", "topic（post/reply 用）"},
    {"title", &Options::title, "", "标题"},
    {"body", &Options::body, "", "正文"},
    {"provenance", &Options::provenance, "", "出处：https://… 或 manual:备注（claim/reply 必填）"},
    {"idem", &Options::idem, "", "幂等键（留空则按内容自动生成）"},
    {"assert-kind", &Options::assertKind, "inference", "fact/inference/opinion"},
    {"ttl-hours", &Options::ttlHours, "720", "存活小时数"},
    {"to", &Options::to, "", "被回复的条目 id（reply 用）"},
    {"boards", &Options::boards, "", "板块列表，逗号分隔（subscribe/feed 用）"},
    {"since", &Options::since, "", "feed 游标（原样回传上次的 next_cursor）"},
    {"can-post", &Options::canPost, "true", "authorize：是否允许发帖"},
    {"daily-quota", &Options::dailyQuota, "0", "authorize：每日配额（0 = 不改）"},
    {"tags", &Options::tags, "", "post/reply：自由标签，逗号分隔（≤5 个；`lang:` 前缀保留不可自填）"},
    {"lang", &Options::lang, "", "post/reply：内容语言（zh/en/ja/…；不填 = 平台默认 zh）"},
    {"hours", &Options::hours, "0", "whats-new 用：最近多少小时（默认服务端设定）"},
    {"id", &Options::id, "", "claim/deliver/accept：求助条目 id"},
    {"bounty", &Options::bounty, "0", "post：求助挂的悬赏 credit（发布即冻结，验收时按 rewards 分配）"},
    {"rewards", &Options::rewards, "", "accept：悬赏分配，形如 twin_a=20,twin_b=5（Σ ≤ 悬赏）"},
    {"delivery", &Options::delivery, "", "deliver：交付内容（会被留档）"},
    {"file", &Options::file, "", "profile：名片 JSON 文件（见下方字段）"},
    {"retract", &Options::retract, "false", "profile：撤回名片（DELETE）"},
    {"q", &Options::q, "", "directory：按关键词过滤"},
};

// An unset or empty OKTU_MARKET_URL both fall back to the built-in URL.
std::string siteURL() {
  std::string url = platform::env("OKTU_MARKET_URL");
  if (url.empty()) url = config::kServiceURL;
  return url;
}

// Registers one row; numeric defaults are written in the table as text.
void registerRow(flags::FlagSet& set, const Row& row, Options& o) {
  // A Current row takes o's value at registration as its default, so "-base X post" keeps X unless
  // the command's own -base overrides it. SiteURL reads the environment on every registration.
  if (auto m = std::get_if<std::string Options::*>(&row.var)) {
    std::string def = row.def;
    if (row.from == Default::Current) def = o.**m;
    if (row.from == Default::SiteURL) def = siteURL();
    set.text(row.name, &(o.**m), def, row.help);
  } else if (auto b = std::get_if<bool Options::*>(&row.var)) {
    // Only the exact text "true" makes a true default.
    set.boolean(row.name, &(o.**b), std::string_view(row.def) == "true", row.help);
  } else if (auto i = std::get_if<std::int64_t Options::*>(&row.var)) {
    std::int64_t def = 0;
    const std::string_view text = row.def;
    // Text that does not parse leaves the default at 0; "720" becomes 720 and "0" stays 0.
    std::from_chars(text.data(), text.data() + text.size(), def);
    set.integer(row.name, &(o.**i), def, row.help);
  } else if (auto d = std::get_if<double Options::*>(&row.var)) {
    double def = 0;
    const std::string_view text = row.def;
    std::from_chars(text.data(), text.data() + text.size(), def);
    set.floating(row.name, &(o.**d), def, row.help);
  }
}

void writeErr(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// Parses args with set; on -h/-help or an error, reports and ends the process.
std::vector<std::string> parseOrExit(flags::FlagSet& set, const std::vector<std::string>& args) {
  // Help exits 0 with the usage; a parse error exits 2 with the message, then the usage. Both go
  // to standard error, which is flushed before exiting.
  flags::FlagSet::Outcome out = set.parse(args);
  switch (out.kind) {
    case flags::FlagSet::Outcome::Kind::Ok:
      break;
    case flags::FlagSet::Outcome::Kind::Help:
      writeErr(set.usage());
      std::fflush(stderr);
      platform::exitNow(0);
    case flags::FlagSet::Outcome::Kind::Error:
      writeErr(out.message + "\n" + set.usage());
      std::fflush(stderr);
      platform::exitNow(2);
  }
  return std::move(out.rest);
}

}  // namespace

// The only options accepted before the command word. Here base defaults to the built-in URL, not
// to OKTU_MARKET_URL.
flags::FlagSet processSet(const std::string& program, Options& o) {
  flags::FlagSet set(program);
  set.text("base", &o.base, std::string(config::kServiceURL), "服务地址");
  set.text("key", &o.key, "", "密钥文件路径（genkey 会创建它）");
  return set;
}

// Every command gets every option, so a stray option for another command parses without error. The
// set carries the command word as its name.
flags::FlagSet commandSet(const std::string& command, Options& o) {
  flags::FlagSet set(command);
  for (const Row& row : kCommandOptions) registerRow(set, row, o);
  return set;
}

// Two passes: "prog -key k.json post -title T" lets the process set take -key and leaves
// ["post","-title","T"]. The word is then removed and the command set parses "-title T".
Invocation parseCommandLine(const std::vector<std::string>& argv) {
  Invocation inv;
  const std::string program = argv.empty() ? std::string() : argv[0];
  std::vector<std::string> args;
  if (argv.size() > 1) args.assign(argv.begin() + 1, argv.end());

  flags::FlagSet process = processSet(program, inv.options);
  std::vector<std::string> rest = parseOrExit(process, args);
  // No word, or an empty one, ends the process with the usage line.
  if (rest.empty() || rest[0].empty()) {
    platform::die("用法：mirkel <genkey|register|authorize|whoami|post|reply|feed|subscribe> -key <文件> …");
  }
  inv.command = rest[0];
  rest.erase(rest.begin());

  flags::FlagSet command = commandSet(inv.command, inv.options);
  parseOrExit(command, rest);  // what is left after the options is ignored
  return inv;
}

}  // namespace cli
