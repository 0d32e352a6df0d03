// The commands with a procedure of their own: genkey (no request), register
// (stores what the answer says) and wallet (two requests, one summary).
#include <cstdio>
#include <optional>
#include <string>

#include "cli/call.h"
#include "cli/commands.h"
#include "cli/keys.h"
#include "cli/output.h"
#include "identity/key_file.h"
#include "market/bodies.h"
#include "market/wallet.h"
#include "platform/die.h"
#include "platform/files.h"

namespace cli {
namespace {

// Flushes at once so each message is out before the next step.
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
  // An early, clear refusal before generating; the race with another writer is handled by
  // createNew below.
  if (platform::exists(o.key)) platform::die(alreadyThere(o.key));

  util::Result<identity::keyFile> generated = identity::generateKey();
  if (!generated) platform::die(generated.error());
  identity::keyFile key = std::move(*generated);
  std::string print = identity::keyFingerprint(key);
  // Checking and creating are one step: whatever appeared at the path in
  // the meantime is left alone.
  auto created = platform::createNew(o.key, identity::encodeKeyFile(key));
  // When creation fails and the path now exists, another writer got there first and is reported as
  // an existing file; any other failure reports the write error.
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
  // Registration needs either an owner token or a public key from the key file.
  if (o.ownerToken.empty() && key.PubB64.empty()) {
    platform::die("需要 -owner-token，或先有密钥文件里的 pub_b64");
  }
  // Any -domain value is refused before a request is sent.
  if (!o.domain.empty()) {
    platform::die(
        "域名验证已下线（2026-10-11）：请改用 -owner-token（邮箱验证成为数字主人，推荐）或 "
        "-proof-url");
  }
  market::Registration r{.name = o.name,
                         .pubkey = key.PubB64,
                         .ownerToken = o.ownerToken,
                         .token = o.token,
                         .proofUrl = o.proofUrl,
                         .twinId = o.twinId,
                         .ownerId = o.ownerId};
  // Sent with no assertion.
  service::Answer got =
      send(o, {market::Endpoint::Register, "", market::registrationBody(r)}, "");
  json::Value answer = market::decodeAnswer(std::move(got.body), kAnswerRules);
  // Only a 201 updates the key file: twin_id and issuer come from the answer ("" when absent or
  // not strings), -owner-id replaces the stored owner id, and a still-empty owner id only warns.
  // Any other status leaves the file alone; either way the answer is printed.
  if (got.status == 201) {
    key.TwinID = stringMember(answer, "twin_id");
    key.Issuer = stringMember(answer, "issuer");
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
  printJSON(got.status, answer);
}

void cmdWallet(const Options& o) {
  identity::keyFile key = loadKey(o);
  // Only status 200 counts as success, and profile failures are reported rather than fatal.
  auto got = market::wallet(
      client(o), key.TwinID, sign(key), [](long status) { return status == 200; },
      market::ProfileFailure::Reported);
  if (!got) dieSending(got.error());
  // Without a summary, the whoami answer is printed with its own status; otherwise the summary is
  // printed as 200.
  if (!got->summary) {
    printJSON(got->status, got->whoami);
    return;
  }
  printJSON(200, *got->summary);
}

}  // namespace cli
