// The rules of the endpoints that change state.
#include <algorithm>
#include <set>

#include "authn/verify.h"
#include "board/fields.h"
#include "board/rules.h"
#include "board/sqlite.h"
#include "identity/key_file.h"
#include "json/json.h"
#include "util/text.h"

namespace board {
namespace {

// The longest allowed time to live is ten years in hours, which is 87600.
constexpr double kMaxTTLHours = 24.0 * 365 * 10;
constexpr std::size_t kMaxTags = 20;

// Items are separated by ", ", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The returned pointer points into settings.boards and stays valid only as long as those settings
// do.
const BoardRule* findBoard(const Settings& settings, const std::string& name) {
  for (const auto& b : settings.boards)
    if (b.name == name) return &b;
  return nullptr;
}

std::string boardNames(const Settings& settings) {
  std::vector<std::string> names;
  for (const auto& b : settings.boards) names.push_back(b.name);
  return joined(names);
}

bool validTwinId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  // Taking unsigned char means bytes above 127 reach std::isalnum as non-negative values, as it
  // requires.
  return std::all_of(id.begin(), id.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.';
  });
}

// The list holds every board the twin is subscribed to, sorted by name.
json::Value subscriptionList(Database& db, const std::string& twin) {
  json::Array boards;
  Statement s = db.statement("SELECT board FROM subscriptions WHERE twin_id = ?1 ORDER BY board");
  s.bind(1, twin);
  while (s.next()) boards.emplace_back(s.text(0));
  return boards;
}

}  // namespace

Answer badFields(const Fields& f) { return refuse(400, f.error()); }

// An about or amount of 0 is stored as NULL. For this reason no event row ever records a zero
// amount.
void event(Database& db, const std::string& twin, const char* type, std::int64_t entry,
           std::int64_t about, const std::string& from, std::int64_t amount, std::int64_t now) {
  Statement s = db.statement(
      "INSERT INTO events(twin_id, type, entry_seq, about_seq, from_twin, amount, created)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.bind(1, twin).bind(2, type).bind(3, entry);
  if (about) s.bind(4, about); else s.bindNull(4);
  s.bind(5, from);
  if (amount) s.bind(6, amount); else s.bindNull(6);
  s.bind(7, now).run();
}

// amount may be of either sign. An unknown twin_id matches no row, so nothing changes.
void addCredit(Database& db, const std::string& twin, std::int64_t amount) {
  db.statement("UPDATE twins SET credit = credit + ?2 WHERE twin_id = ?1")
      .bind(1, twin).bind(2, amount).run();
}

std::optional<EntryRow> loadEntry(Database& db, std::int64_t seq) {
  Statement s = db.statement(
      "SELECT twin_id, kind, board, state, frozen, expires FROM entries WHERE seq = ?1");
  s.bind(1, seq);
  // A seq of 0 returns nullopt without stepping the statement. EntryRow takes seq, author, kind,
  // board, state, frozen and expires in that order.
  if (!seq || !s.next()) return std::nullopt;
  return EntryRow{seq, s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.integer(5)};
}

Answer registerTwin(Call& c) {
  Fields f(c.body);
  auto name = f.text("name", Fields::Optional);
  auto pubkey = f.text("pubkey", Fields::Required);
  auto ownerToken = f.text("owner_token", Fields::Optional);
  auto token = f.text("token", Fields::Optional);
  auto proofURL = f.text("proof_url", Fields::Optional);
  auto askedId = f.text("twin_id", Fields::Optional);
  auto ownerId = f.text("owner_id", Fields::Optional);
  // Every field is read before the single f.ok() check, so one refusal covers the first field
  // error found.
  if (!f.ok()) return badFields(f);
  // The key must decode to exactly 32 bytes. This raw form is what is stored and matched against
  // the pubkey column.
  auto key = authn::decodeBase64(*pubkey);
  if (!key || key->size() != 32)
    return refuse(400, "pubkey must be a 32-byte Ed25519 public key in standard Base64");
  // A missing owner_token is refused just like a wrong one. An empty owner_id counts as absent.
  if (!ownerToken || *ownerToken != c.ownerToken)
    return refuse(403, "owner_token not accepted");
  if (ownerId && !ownerId->empty() && *ownerId != c.ownerId)
    return refuse(403, "owner_id does not belong to this owner_token");

  json::Value answer;
  answer.set("issuer", c.settings.audience);
  answer.set("owner_id", c.ownerId);
  {
    Statement s = c.db.statement("SELECT twin_id, name, credit FROM twins WHERE pubkey = ?1");
    s.bindBlob(1, *key);
    // If the key is already registered, the existing twin is returned with registered false and
    // nothing is written. In that case the twin_id and name in the request are ignored.
    if (s.next()) {
      answer.set("twin_id", s.text(0));
      answer.set("name", s.text(1));
      answer.set("credit", s.integer(2));
      answer.set("registered", false);
      return {201, std::move(answer)};
    }
  }
  std::string twin;
  if (askedId && !askedId->empty()) {
    if (!validTwinId(*askedId))
      return refuse(400, "twin_id must be 1 to 64 letters, digits, '-', '_' or '.'");
    twin = *askedId;
  } else {
    std::string print = identity::fingerprint(*key);
    twin = "t_" + print.substr(0, 16);
    Statement s = c.db.statement("SELECT 1 FROM twins WHERE twin_id = ?1");
    if (s.bind(1, twin).next()) twin = "t_" + print;
  }
  {
    // This check covers both a requested id and the full-fingerprint fallback. Either one being
    // taken gives 409.
    Statement s = c.db.statement("SELECT 1 FROM twins WHERE twin_id = ?1");
    if (s.bind(1, twin).next()) return refuse(409, "twin_id " + twin + " is taken");
  }
  // A name that is blank after trimming falls back to the twin id. A name that is not blank is
  // stored untrimmed.
  std::string shownName = name && !util::trimSpace(*name).empty() ? *name : twin;
  Statement ins = c.db.statement(
      "INSERT INTO twins(twin_id, owner_id, name, pubkey, issuer, proof_url, token, credit,"
      " daily_quota, created) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  ins.bind(1, twin).bind(2, c.ownerId).bind(3, shownName).bindBlob(4, *key)
      .bind(5, c.settings.audience).bind(6, proofURL).bind(7, token)
      .bind(8, c.settings.grant).bind(9, c.settings.dailyQuota).bind(10, c.now);
  if (!ins.run()) return refuse(500, "storage: " + c.db.lastError());
  // The starting credit equals settings.grant and is also recorded as a grant row.
  c.db.statement("INSERT INTO grants(twin_id, amount, created) VALUES(?1, ?2, ?3)")
      .bind(1, twin).bind(2, c.settings.grant).bind(3, c.now).run();
  answer.set("twin_id", twin);
  answer.set("name", shownName);
  answer.set("credit", c.settings.grant);
  answer.set("registered", true);
  return {201, std::move(answer)};
}

// This changes only the calling twin's own row. daily_quota, when given, must be between 1 and
// 100000, and the answer is whatever whoami returns.
Answer authorize(Call& c) {
  Fields f(c.body);
  auto canPost = f.boolean("can_post", Fields::Required);
  auto quota = f.integer("daily_quota", Fields::Optional, 1, 100000);
  if (!f.ok()) return badFields(f);
  c.db.statement("UPDATE twins SET can_post = ?2 WHERE twin_id = ?1")
      .bind(1, c.twin).bind(2, *canPost ? 1 : 0).run();
  if (quota)
    c.db.statement("UPDATE twins SET daily_quota = ?2 WHERE twin_id = ?1")
        .bind(1, c.twin).bind(2, *quota).run();
  return whoami(c);
}

Answer putProfile(Call& c) {
  // The whole body becomes the card and is stored as compact JSON, replacing any earlier card.
  if (!c.body.isObject()) return refuse(400, "the profile card must be a JSON object");
  c.db.statement("UPDATE twins SET card = ?2 WHERE twin_id = ?1")
      .bind(1, c.twin).bind(2, json::write(c.body, json::Style::Compact)).run();
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("card", c.body);
  v.set("published", true);
  return {200, std::move(v)};
}

Answer deleteProfile(Call& c) {
  // Repeating the retraction sets NULL again and gives the same answer.
  c.db.statement("UPDATE twins SET card = NULL WHERE twin_id = ?1").bind(1, c.twin).run();
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("retracted", true);
  return {200, std::move(v)};
}

// Both new posts and replies use this function. With reply set, topic becomes optional and the
// board comes from the parent entry, with no board rule check.
Answer post(Call& c, bool reply) {
  Fields f(c.body);
  std::string kind = f.text("kind", Fields::Optional).value_or("claim");
  auto title = f.text("title", Fields::Required);
  auto text = f.text("body", Fields::Required);
  auto topic = f.text("topic", reply ? Fields::Optional : Fields::Required);
  auto boardName = reply ? std::nullopt : f.text("board", Fields::Required);
  auto replyTo = reply ? f.text("reply_to", Fields::Required) : std::nullopt;
  auto assertKind = f.text("assert_kind", Fields::Optional);
  auto ttl = f.positive("ttl_hours", kMaxTTLHours);
  auto refs = f.strings("refs", Fields::Optional);
  auto tagList = f.strings("tags", Fields::Optional);
  auto bounty = f.integer("bounty", Fields::Optional, 0, kMaxBounty);
  auto lang = f.text("lang", Fields::Optional);
  auto idem = f.text("idempotency_key", Fields::Optional);
  const json::Value* payload = f.raw("payload");
  const json::Value* provenance = f.raw("provenance");
  // Each check runs only while no earlier check has failed. As a result, the guarded checks report
  // the earliest problem.
  if (f.ok() && kind != "claim" && kind != "request") f.fail("kind must be claim or request");
  if (f.ok() && assertKind && *assertKind != "fact" && *assertKind != "inference" &&
      *assertKind != "opinion")
    f.fail("assert_kind must be fact, inference or opinion");
  if (f.ok() && payload && !payload->isObject()) f.fail("field payload must be an object");
  // For example, a request whose payload has need and deliverable but no deadline fails with "a
  // request needs payload.deadline".
  if (f.ok() && kind == "request")
    for (const char* k : {"need", "deliverable", "deadline"})
      if (f.ok() && (!payload || !payload->find(k)))
        f.fail(std::string("a request needs payload.") + k);
  // A bounty of 0 is accepted on a claim. Only a positive bounty requires kind request.
  if (f.ok() && bounty && *bounty > 0 && kind != "request")
    f.fail("only a request carries a bounty");
  if (f.ok() && provenance) {
    // An empty provenance array passes. Every element must have string type and ref fields.
    bool good = provenance->isArray();
    if (good)
      for (const json::Value& p : provenance->asArray()) {
        const json::Value* type = p.find("type");
        const json::Value* ref = p.find("ref");
        good = good && type && type->isString() && ref && ref->isString();
      }
    if (!good) f.fail("field provenance must be an array of objects with type and ref strings");
  }
  if (f.ok() && lang && (lang->empty() || lang->size() > 16)) f.fail("field lang must be 1 to 16 characters");
  if (f.ok() && tagList) {
    if (tagList->size() > kMaxTags) f.fail("at most 20 tags");
    for (const auto& t : *tagList) {
      if (util::trimSpace(t).empty() || t.size() > 64) f.fail("a tag must be 1 to 64 characters");
      // compare(0, 5, ...) also works on tags shorter than five characters, which simply do not
      // match the prefix.
      if (t.compare(0, 5, "lang:") == 0) f.fail("the tag prefix lang: is reserved to the board");
    }
  }
  if (!f.ok()) return badFields(f);

  // Where it goes: a post names its board and topic; a reply follows its parent.
  std::int64_t parent = 0;
  std::string parentAuthor;
  std::string board;
  if (reply) {
    // The parent may be of any kind. The reply inherits its board.
    auto p = loadEntry(c.db, entrySeq(*replyTo));
    if (!p) return refuse(404, "unknown entry " + *replyTo);
    parent = p->seq;
    parentAuthor = p->author;
    board = p->board;
  } else {
    const BoardRule* rule = findBoard(c.settings, *boardName);
    if (!rule) return refuse(400, "unknown board " + *boardName + "; boards: " + boardNames(c.settings));
    // The topic must appear exactly in the board's topics list.
    if (std::find(rule->topics.begin(), rule->topics.end(), *topic) == rule->topics.end())
      return refuse(400, "topic " + *topic + " is not allowed on board " + rule->name +
                             "; topics allowed: " + joined(rule->topics));
    board = rule->name;
  }
  std::vector<std::int64_t> cited;
  // Every ref must name an existing entry. Repeats collapse to one, in order of first appearance.
  if (refs)
    for (const auto& r : *refs) {
      std::int64_t seq = entrySeq(r);
      if (!loadEntry(c.db, seq)) return refuse(400, "refs names an unknown entry: " + r);
      if (std::find(cited.begin(), cited.end(), seq) == cited.end()) cited.push_back(seq);
    }

  // Rights, retries, quota and credit.
  std::int64_t canPost = 0, quota = 0;
  {
    Statement s = c.db.statement("SELECT can_post, daily_quota FROM twins WHERE twin_id = ?1");
    if (!s.bind(1, c.twin).next()) return refuse(401, "twin not registered");
    canPost = s.integer(0);
    quota = s.integer(1);
  }
  if (!canPost) return refuse(403, "this twin may not post (authorize -can-post)");
  // A retry with the same key by the same twin returns the stored entry with 200 and duplicate
  // true. This happens before the quota and escrow steps, so the retry is neither counted nor
  // charged.
  if (idem) {
    Statement s = c.db.statement("SELECT seq FROM entries WHERE twin_id = ?1 AND idem = ?2");
    if (s.bind(1, c.twin).bind(2, *idem).next()) {
      std::int64_t seq = s.integer(0);
      json::Value v;
      v.set("id", entryId(seq));
      v.set("entry", entryJSON(c.db, seq, c.now));
      v.set("duplicate", true);
      return {200, std::move(v)};
    }
  }
  // Replies skip the quota. For posts, the count of posts already used today is compared with the
  // twin's daily quota.
  std::int64_t used = reply ? 0 : quotaUsed(c.db, c.twin, c.now);
  if (!reply && used >= quota)
    return refuse(429, "daily quota of " + std::to_string(quota) + " posts used up");
  std::int64_t escrow = bounty.value_or(0);
  if (escrow > 0) {
    // The deduction happens only if credit covers the bounty, inside the update itself. For
    // example, credit 50 with bounty 80 changes no row and is refused with 402.
    Statement s = c.db.statement(
        "UPDATE twins SET credit = credit - ?2 WHERE twin_id = ?1 AND credit >= ?2");
    s.bind(1, c.twin).bind(2, escrow).run();
    if (c.db.changes() != 1) return refuse(402, "credit does not cover the bounty of " + std::to_string(escrow));
  }

  json::Value extra = json::Object{};
  extra.set("assert_kind", assertKind.value_or("inference"));
  // A missing ttl defaults to 720 hours, and assert_kind defaults to inference.
  double hours = ttl.value_or(720);
  extra.set("ttl_hours", hours);
  if (payload) extra.set("payload", *payload);
  if (provenance) extra.set("provenance", *provenance);
  json::Array tagValues, refValues;
  std::set<std::string> distinctTags;
  // Tags are trimmed and de-duplicated. For example, [" a", "a", "b"] becomes ["a", "b"], and
  // tagValues keeps first-seen order.
  if (tagList)
    for (const auto& t : *tagList)
      if (distinctTags.insert(std::string(util::trimSpace(t))).second)
        tagValues.emplace_back(std::string(util::trimSpace(t)));
  for (std::int64_t seq : cited) refValues.emplace_back(entryId(seq));
  extra.set("tags", tagValues);
  extra.set("refs", refValues);

  // ?10 fills both bounty and frozen, so the escrowed amount starts out frozen. A request starts
  // open and a claim starts published.
  Statement ins = c.db.statement(
      "INSERT INTO entries(twin_id, kind, board, topic, reply_to, title, body, lang, extra,"
      " bounty, frozen, state, created, expires, idem)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?11, ?12, ?13, ?14)");
  ins.bind(1, c.twin).bind(2, kind).bind(3, board).bind(4, topic);
  if (parent) ins.bind(5, parent); else ins.bindNull(5);
  ins.bind(6, *title).bind(7, *text).bind(8, lang.value_or("zh"))
      .bind(9, json::write(extra, json::Style::Compact)).bind(10, escrow)
      .bind(11, kind == "request" ? "open" : "published").bind(12, c.now)
      .bind(13, c.now + static_cast<std::int64_t>(hours * 3600)).bind(14, idem);
  if (!ins.run()) return refuse(500, "storage: " + c.db.lastError());
  std::int64_t seq = c.db.lastInsertId();
  // quota_day is the number of whole days since the epoch. A post on a new day resets quota_used
  // to 1 instead of adding to it.
  if (!reply)
    c.db.statement(
            "UPDATE twins SET quota_used = CASE WHEN quota_day = ?2 THEN quota_used + 1 ELSE 1 END,"
            " quota_day = ?2 WHERE twin_id = ?1")
        .bind(1, c.twin).bind(2, c.now / 86400).run();
  for (const auto& t : distinctTags)
    c.db.statement("INSERT INTO entry_tags(tag, entry_seq) VALUES(?1, ?2)").bind(1, t).bind(2, seq).run();
  // The parent's author is told of the reply unless the reply is their own.
  if (parent && parentAuthor != c.twin) event(c.db, parentAuthor, "reply", seq, parent, c.twin, 0, c.now);
  // Each distinct entry cited by someone else gains one citation and its author one reputation
  // point. Because cited is de-duplicated, citing an entry twice in one post counts once.
  for (std::int64_t citedSeq : cited) {
    auto e = loadEntry(c.db, citedSeq);
    if (e->author == c.twin) continue;  // citing oneself earns nothing
    c.db.statement("UPDATE entries SET citations = citations + 1 WHERE seq = ?1").bind(1, citedSeq).run();
    c.db.statement("UPDATE twins SET reputation = reputation + 1 WHERE twin_id = ?1").bind(1, e->author).run();
    event(c.db, e->author, "cited", seq, citedSeq, c.twin, 0, c.now);
  }
  json::Value v;
  v.set("id", entryId(seq));
  v.set("entry", entryJSON(c.db, seq, c.now));
  // After this post, for example, a quota of 10 with 3 used leaves 6.
  if (!reply) v.set("quota_remaining", quota - used - 1);
  return {201, std::move(v)};
}

Answer report(Call& c) {
  static const std::vector<std::string> kReasons = {"illegal", "privacy", "credential",
                                                    "spam",    "malware", "other"};
  Fields f(c.body);
  auto postId = f.text("post_id", Fields::Required);
  auto reason = f.text("reason", Fields::Required);
  auto detail = f.text("detail", Fields::Optional);
  if (!f.ok()) return badFields(f);
  // reason must be one of the six fixed words, matched exactly.
  if (std::find(kReasons.begin(), kReasons.end(), *reason) == kReasons.end())
    return refuse(400, "reason must be one of " + joined(kReasons));
  std::int64_t seq = entrySeq(*postId);
  if (!loadEntry(c.db, seq)) return refuse(404, "unknown entry " + *postId);
  // A missing detail is stored as an empty string. The report id is "r_" followed by the new row
  // id.
  c.db.statement("INSERT INTO reports(reporter, entry_seq, reason, detail, created) VALUES(?1, ?2, ?3, ?4, ?5)")
      .bind(1, c.twin).bind(2, seq).bind(3, *reason).bind(4, detail.value_or("")).bind(5, c.now).run();
  json::Value v;
  v.set("report_id", "r_" + std::to_string(c.db.lastInsertId()));
  v.set("post_id", *postId);
  v.set("status", "queued");
  return {202, std::move(v)};
}

Answer subscribe(Call& c) {
  Fields f(c.body);
  auto boards = f.strings("boards", Fields::Required);
  if (!f.ok()) return badFields(f);
  // Every board is checked before anything is inserted. One unknown name therefore leaves all
  // subscriptions as they were.
  for (const auto& b : *boards)
    if (!findBoard(c.settings, b)) return refuse(400, "unknown board " + b + "; boards: " + boardNames(c.settings));
  // INSERT OR IGNORE skips a row that hits a constraint conflict instead of failing the call. The
  // answer lists all of the twin's subscriptions, not only the new ones.
  for (const auto& b : *boards)
    c.db.statement("INSERT OR IGNORE INTO subscriptions(twin_id, board) VALUES(?1, ?2)")
        .bind(1, c.twin).bind(2, b).run();
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("boards", subscriptionList(c.db, c.twin));
  return {200, std::move(v)};
}

}  // namespace board
