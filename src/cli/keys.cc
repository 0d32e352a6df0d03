#include "cli/keys.h"

#include "identity/sign.h"
#include "platform/die.h"
#include "platform/files.h"

namespace cli {

identity::keyFile loadKey(const Options& o) {
  if (o.key.empty()) platform::die("需要 -key <密钥文件>");
  auto text = platform::readFile(o.key);
  if (!text) platform::die("读密钥文件失败: " + text.error());
  auto key = identity::decodeKeyFile(*text);
  if (!key) platform::die("密钥文件不是合法 JSON: " + key.error());
  return std::move(key).value();
}

void saveKey(const Options& o, const identity::keyFile& key) {
  // Replaced as a whole, never rewritten in place: a crash or a full disk
  // must not leave a truncated file and lose the identity.
  auto saved = platform::replaceFile(o.key, identity::encodeKeyFile(key));
  if (!saved) platform::die("写密钥文件失败: " + saved.error());
}

std::string sign(const identity::keyFile& key) {
  auto text = identity::sign(key);
  if (!text) platform::die(text.error());
  return std::move(text).value();
}

}  // namespace cli
