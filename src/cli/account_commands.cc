// The identity and account commands: genkey, register, authorize, whoami,
// wallet and profile.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/call.h"
#include "cli/commands.h"
#include "cli/keys.h"
#include "cli/output.h"
#include "identity/key_file.h"
#include "json/json.h"
#include "platform/die.h"
#include "platform/files.h"
#include "service/query.h"

namespace cli {
namespace {

void writeErr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void writeOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string alreadyThere(const std::string& path) {
  return "密钥文件已存在：" + path + "（不覆盖，避免把已有身份弄丢）";
}

// The member of answer named key when it is a string, otherwise "".
std::string stringMember(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

}  // namespace

void cmdGenkey(const Options& o) {
  if (o.key.empty()) platform::die("需要 -key <要创建的密钥文件路径>");
  if (platform::exists(o.key)) platform::die(alreadyThere(o.key));

  util::Result<identity::keyFile> generated = identity::generateKey();
  if (!generated) platform::die(generated.error());
  identity::keyFile key = std::move(*generated);
  std::string print = identity::keyFingerprint(key);
  // Checking and creating are one step: whatever appeared at the path in
  // the meantime is left alone.
  auto created = platform::createNew(o.key, identity::encodeKeyFile(key));
  if (!created) {
    if (platform::exists(o.key)) platform::die(alreadyThere(o.key));
    platform::die("写密钥文件失败: " + created.error());
  }
  writeOut("✓ 已生成密钥：" + o.key + "（权限 0600）\n");
  writeOut("  公钥指纹（归属证明要用它）：" + print + "\n");
  writeOut("  公钥 base64：" + key.PubB64 + "\n");
}

void cmdRegister(const Options& o) {
  identity::keyFile key = loadKey(o);
  if (o.ownerToken.empty() && key.PubB64.empty()) {
    platform::die("需要 -owner-token，或先有密钥文件里的 pub_b64");
  }
  json::Value body = json::Object{};
  body.set("name", o.name);
  body.set("pubkey", key.PubB64);
  body.set("owner_token", o.ownerToken);
  if (!o.token.empty()) body.set("token", o.token);
  if (!o.domain.empty()) {
    platform::die(
        "域名验证已下线（2026-10-11）：请改用 -owner-token（邮箱验证成为数字主人，推荐）或 "
        "-proof-url");
  }
  if (!o.proofUrl.empty()) body.set("proof_url", o.proofUrl);
  if (!o.twinId.empty()) body.set("twin_id", o.twinId);
  if (!o.ownerId.empty()) body.set("owner_id", o.ownerId);

  Answer answer = call(o, "POST", "/api/market/register", "", body);
  if (answer.status == 201) {
    key.TwinID = stringMember(answer.value, "twin_id");
    key.Issuer = stringMember(answer.value, "issuer");
    if (!o.ownerId.empty()) key.OwnerID = o.ownerId;
    if (key.OwnerID.empty()) {
      writeErr(
          "⚠️  密钥文件缺少 owner_id：请补 -owner-id（用 owner_token "
          "登记时通常就是主人账号的 "
          "owner_id），\n    否则后续 whoami/post 签出的断言会被 401 拒。\n");
    }
    saveKey(o, key);
    writeErr("✓ 已登记并写入密钥文件：twin_id=" + key.TwinID + " issuer=" + key.Issuer + "\n");
  }
  printJSON(answer.status, answer.value);
}

void cmdAuthorize(const Options& o) {
  identity::keyFile key = loadKey(o);
  json::Value body = json::Object{};
  body.set("can_post", o.canPost);
  if (o.dailyQuota > 0) body.set("daily_quota", json::Value(o.dailyQuota));
  callAndPrint(o, "POST", "/api/market/authorize", sign(key), body);
}

void cmdWhoami(const Options& o) {
  identity::keyFile key = loadKey(o);
  callAndPrint(o, "GET", "/api/market/whoami", sign(key), std::nullopt);
}

void cmdWallet(const Options& o) {
  identity::keyFile key = loadKey(o);
  Answer whoami = call(o, "GET", "/api/market/whoami", sign(key), std::nullopt);
  if (whoami.status != 200) {
    printJSON(whoami.status, whoami.value);
    return;
  }
  Answer profile = call(o, "GET", "/api/market/profile?twin_id=" + service::queryEscape(key.TwinID),
                        "", std::nullopt);
  json::Value summary = json::Object{};
  summary.set("whoami", whoami.value);
  const json::Value* card = profile.value.find("profile");
  if (profile.status == 200 && card != nullptr && card->isObject()) {
    for (const char* name : {"credit", "reputation"}) {
      const json::Value* v = card->find(name);
      summary.set(name, v != nullptr ? *v : json::Value());
    }
  }
  printJSON(200, summary);
}

void cmdProfile(const Options& o) {
  identity::keyFile key = loadKey(o);
  if (o.retract) {
    callAndPrint(o, "DELETE", "/api/market/profile", sign(key), std::nullopt);
    return;
  }
  if (o.file.empty()) platform::die("profile 需要 -file <名片.json>（或 -retract 撤回）");
  auto text = platform::readFile(o.file);
  if (!text) platform::die("读名片文件失败: " + text.error());
  auto card = json::decode(*text);
  if (!card) platform::die("名片文件不是合法 JSON: " + card.error());
  if (!card->isObject() && !card->isNull()) {
    platform::die("名片文件不是合法 JSON: json: the card is not an object");
  }
  callAndPrint(o, "PUT", "/api/market/profile", sign(key), *card);
}

}  // namespace cli
