// Posting and replying: two entry points over the same steps. check reads
// and validates the body, place finds where the entry goes (its board and
// topic, or its parent) and what it cites, charge applies the twin's
// rights, the retry key, the quota and the escrow, and record writes the
// entry, its tags, its citations and the events they cause.
#include <algorithm>
#include <set>
#include <variant>

#include "board/rules/fields.h"
#include "board/rules/rules.h"
#include "json/json.h"
#include "util/text.h"

namespace board {
namespace {

constexpr double kMaxTTLHours = 24.0 * 365 * 10;
constexpr std::size_t kMaxTags = 20;
// Seconds: a request shorter-lived could expire before anyone can claim it.
constexpr double kMinRequestLife = 60;
// Bytes. A post's topic is one its board allows; a reply's, when it has
// one, is only bounded.
constexpr std::size_t kMaxTopic = 64;
constexpr std::size_t kMaxIdempotencyKey = 128;

enum class Where { Post, Reply };

// A validated body.
struct Draft {
  std::string kind;
  std::string title, text;
  std::optional<std::string> topic, boardName, replyTo, assertKind, lang, idem;
  std::optional<double> ttl;
  std::optional<std::vector<std::string>> refs;
  std::vector<std::string> tags;  // trimmed, each once, in the order sent
  std::int64_t bounty = 0;
  const json::Value* payload = nullptr;
  const json::Value* provenance = nullptr;
  std::string payloadText, provenanceText;  // their compact JSON, as measured
};

// Where the entry goes and what it cites.
struct Place {
  std::string board;
  std::int64_t parent = 0;  // a reply's parent; 0 for a post
  std::string parentAuthor;
  std::vector<EntryRow> cited;  // distinct, in the order of refs
};

// Checks the members and settles the tags sent (trimmed, each once) and the
// text of payload and provenance.
Step checkMembers(Draft& d, const std::optional<std::vector<std::string>>& sentTags) {
  if (d.kind != "claim" && d.kind != "request") return refuse(400, "kind must be claim or request");
  if (d.assertKind && *d.assertKind != "fact" && *d.assertKind != "inference" &&
      *d.assertKind != "opinion")
    return refuse(400, "assert_kind must be fact, inference or opinion");
  if (d.payload && !d.payload->isObject()) return refuse(400, "field payload must be an object");
  if (d.kind == "request")
    for (const char* k : {"need", "deliverable", "deadline"})
      if (!d.payload || !d.payload->find(k))
        return refuse(400, std::string("a request needs payload.") + k);
  if (d.bounty > 0 && d.kind != "request") return refuse(400, "only a request carries a bounty");
  if (d.provenance) {
    bool good = d.provenance->isArray();
    if (good)
      for (const json::Value& p : d.provenance->asArray()) {
        const json::Value* type = p.find("type");
        const json::Value* ref = p.find("ref");
        good = good && type && type->isString() && ref && ref->isString();
      }
    if (!good) return refuse(400, "field provenance must be an array of objects with type and ref strings");
  }
  if (d.topic && d.topic->size() > kMaxTopic)
    return refuse(400, "field topic is at most " + std::to_string(kMaxTopic) + " bytes");
  if (d.idem && d.idem->size() > kMaxIdempotencyKey)
    return refuse(400, "field idempotency_key is at most " + std::to_string(kMaxIdempotencyKey) +
                           " bytes");
  if (d.lang && (d.lang->empty() || d.lang->size() > 16))
    return refuse(400, "field lang must be 1 to 16 characters");
  if (sentTags) {
    if (sentTags->size() > kMaxTags) return refuse(400, "at most 20 tags");
    std::set<std::string_view> seen;
    for (const auto& t : *sentTags) {
      std::string_view tag = util::trimSpace(t);
      if (tag.empty() || tag.size() > 64) return refuse(400, "a tag must be 1 to 64 characters");
      if (tag.substr(0, 5) == "lang:") return refuse(400, "the tag prefix lang: is reserved to the board");
      if (seen.insert(tag).second) d.tags.emplace_back(tag);
    }
  }
  if (d.refs && d.refs->size() > static_cast<std::size_t>(kMaxRefs))
    return refuse(400, "at most " + std::to_string(kMaxRefs) + " refs");
  std::size_t text = d.title.size() + d.text.size();
  if (d.payload) text += (d.payloadText = json::write(*d.payload, json::Style::Compact)).size();
  if (d.provenance)
    text += (d.provenanceText = json::write(*d.provenance, json::Style::Compact)).size();
  if (text > kMaxEntryText)
    return refuse(400, "an entry's text (title, body, payload, provenance) is at most " +
                           std::to_string(kMaxEntryText) + " bytes");
  if (d.kind == "request" && d.ttl && *d.ttl * 3600 < kMinRequestLife)
    return refuse(400, "a request lives at least one minute: ttl_hours at least 0.0167");
  return Done{};
}

Outcome<Draft> check(const Call& c, Where where) {
  Fields f(c.body);
  Draft d;
  const bool reply = where == Where::Reply;
  BOARD_LET(kind, f.text("kind", Fields::Optional));
  d.kind = kind.value_or("claim");
  BOARD_LET(title, f.text("title", Fields::Required));
  BOARD_LET(text, f.text("body", Fields::Required));
  d.title = *title;
  d.text = *text;
  BOARD_LET(topic, f.text("topic", reply ? Fields::Optional : Fields::Required));
  d.topic = std::move(topic);
  if (!reply) {
    BOARD_LET(boardName, f.text("board", Fields::Required));
    d.boardName = std::move(boardName);
  } else {
    BOARD_LET(replyTo, f.text("reply_to", Fields::Required));
    d.replyTo = std::move(replyTo);
  }
  BOARD_LET(assertKind, f.text("assert_kind", Fields::Optional));
  BOARD_LET(ttl, f.positive("ttl_hours", kMaxTTLHours));
  BOARD_LET(refs, f.strings("refs", Fields::Optional));
  BOARD_LET(tags, f.strings("tags", Fields::Optional));
  BOARD_LET(bounty, f.integer("bounty", Fields::Optional, 0, kMaxBounty));
  BOARD_LET(lang, f.text("lang", Fields::Optional));
  BOARD_LET(idem, f.text("idempotency_key", Fields::Optional));
  d.assertKind = std::move(assertKind);
  d.ttl = ttl;
  d.refs = std::move(refs);
  d.bounty = bounty.value_or(0);
  d.lang = std::move(lang);
  d.idem = std::move(idem);
  d.payload = f.raw("payload");
  d.provenance = f.raw("provenance");
  BOARD_TRY(checkMembers(d, tags));
  return d;
}

Step cite(Call& c, const Draft& d, Place& p) {
  if (!d.refs) return Done{};
  for (const auto& r : *d.refs) {
    std::int64_t seq = entrySeq(r);
    if (std::any_of(p.cited.begin(), p.cited.end(), [&](const EntryRow& e) { return e.seq == seq; }))
      continue;
    BOARD_LET(e, c.store.entry(seq));
    if (!e) return refuse(400, "refs names an unknown entry: " + r);
    p.cited.push_back(std::move(*e));
  }
  return Done{};
}

// A post names its board and topic.
Outcome<Place> placePost(Call& c, const Draft& d) {
  const BoardTopics* chosen = findBoard(c.settings, *d.boardName);
  if (!chosen) return refuse(400, unknownBoard(c.settings, *d.boardName));
  if (std::find(chosen->topics.begin(), chosen->topics.end(), *d.topic) == chosen->topics.end())
    return refuse(400, "topic " + *d.topic + " is not allowed on board " + chosen->name +
                           "; topics allowed: " + joined(chosen->topics));
  Place p;
  p.board = chosen->name;
  BOARD_TRY(cite(c, d, p));
  return p;
}

// A reply follows its parent.
Outcome<Place> placeReply(Call& c, const Draft& d) {
  BOARD_LET(parent, c.store.entry(entrySeq(*d.replyTo)));
  if (!parent) return refuse(404, "unknown entry " + *d.replyTo);
  Place p;
  p.board = parent->board;
  p.parent = parent->seq;
  p.parentAuthor = parent->author;
  BOARD_TRY(cite(c, d, p));
  return p;
}

// The answer to a retry: the entry its key made before.
RuleAnswer duplicate(std::int64_t seq, json::Value entry) {
  json::Value v;
  v.set("id", entryId(seq));
  v.set("entry", std::move(entry));
  v.set("duplicate", true);
  return {200, std::move(v)};
}

// Rights, retries, quota and credit. A retry answers the earlier entry;
// otherwise the posts left in today's quota after this one (-1 for a reply,
// which takes none).
Outcome<std::variant<RuleAnswer, std::int64_t>> charge(Call& c, const Draft& d, const Place& p) {
  BOARD_LET(rights, c.store.rights(c.twin, c.now));
  if (!rights) return refuse(401, "twin not registered");
  if (!rights->canPost) return refuse(403, "this twin may not post (authorize -can-post)");
  if (d.idem) {
    BOARD_LET(earlier, c.store.entryByIdem(c.twin, *d.idem));
    if (earlier) {
      BOARD_LET(entry, c.store.entryJSON(*earlier, c.now));
      return std::variant<RuleAnswer, std::int64_t>(duplicate(*earlier, std::move(entry)));
    }
  }
  std::int64_t left = -1;
  if (!p.parent) {
    if (rights->quotaUsed >= rights->dailyQuota)
      return refuse(429, "daily quota of " + std::to_string(rights->dailyQuota) + " posts used up");
    left = rights->dailyQuota - rights->quotaUsed - 1;
  }
  if (d.bounty > 0) {
    BOARD_LET(covered, c.store.takeCredit(c.twin, d.bounty));
    if (!covered) return refuse(402, "credit does not cover the bounty of " + std::to_string(d.bounty));
  }
  return std::variant<RuleAnswer, std::int64_t>(left);
}

// The extra member of the entry, what the board keeps as it was sent: its
// value, and its text to store with payload and provenance as measured.
struct Extra {
  json::Value value = json::Object{};
  std::string text;
};

Extra extraOf(const Draft& d, const Place& p) {
  const std::string assertKind = d.assertKind.value_or("inference");
  const json::Value ttl = d.ttl.value_or(720);
  json::Value tags = json::Array(d.tags.begin(), d.tags.end());
  json::Value refs = json::Array();
  for (const EntryRow& e : p.cited) refs.asArray().emplace_back(entryId(e.seq));
  // The members in the writer's order, by ascending key.
  Extra x;
  x.text = "{\"assert_kind\":";
  json::writeString(x.text, assertKind);
  if (d.payload) x.text.append(",\"payload\":").append(d.payloadText);
  if (d.provenance) x.text.append(",\"provenance\":").append(d.provenanceText);
  x.text += ",\"refs\":";
  json::write(x.text, refs, json::Style::Compact);
  x.text += ",\"tags\":";
  json::write(x.text, tags, json::Style::Compact);
  x.text += ",\"ttl_hours\":";
  json::write(x.text, ttl, json::Style::Compact);
  x.text += '}';
  x.value.set("assert_kind", assertKind);
  x.value.set("ttl_hours", ttl);
  if (d.payload) x.value.set("payload", *d.payload);
  if (d.provenance) x.value.set("provenance", *d.provenance);
  x.value.set("tags", std::move(tags));
  x.value.set("refs", std::move(refs));
  return x;
}

// Writes the entry and what follows from it; the entry's seq and its JSON
// form.
Outcome<std::pair<std::int64_t, json::Value>> record(Call& c, const Draft& d, const Place& p) {
  double hours = d.ttl.value_or(720);
  Extra extra = extraOf(d, p);
  NewEntry e{c.twin, d.kind, p.board, d.topic, p.parent, d.title, d.text, d.lang.value_or("zh"),
             std::move(extra.text), d.bounty, d.kind == "request" ? "open" : "published", c.now,
             c.now + static_cast<std::int64_t>(hours * 3600), d.idem};
  BOARD_LET(seq, c.store.insertEntry(e));
  if (!p.parent) BOARD_TRY(c.store.countPost(c.twin, c.now));
  for (const auto& t : d.tags) BOARD_TRY(c.store.tagEntry(seq, t));
  if (p.parent && p.parentAuthor != c.twin)
    BOARD_TRY(c.store.recordEvent({p.parentAuthor, "reply", seq, p.parent, c.twin, 0, c.now}));
  for (const EntryRow& cited : p.cited) {
    if (cited.author == c.twin) continue;  // citing oneself earns nothing
    BOARD_LET(first, c.store.recordCitation(c.twin, cited.seq));
    if (!first) continue;  // a twin's citation of an entry counts once
    BOARD_TRY(c.store.countCitation(cited.seq));
    BOARD_TRY(c.store.addReputation(cited.author, 1));
    BOARD_TRY(c.store.recordEvent({cited.author, "cited", seq, cited.seq, c.twin, 0, c.now}));
  }
  // A request lives at least kMinRequestLife: the entry is as written.
  return std::pair(seq, writtenEntry(seq, std::move(e), std::move(extra.value), c.now));
}

Ruling publish(Call& c, const Draft& d, const Place& p) {
  BOARD_LET(charged, charge(c, d, p));
  if (auto* earlier = std::get_if<RuleAnswer>(&charged)) return std::move(*earlier);
  std::int64_t left = std::get<std::int64_t>(charged);
  BOARD_LET(written, record(c, d, p));
  json::Value v;
  v.set("id", entryId(written.first));
  v.set("entry", std::move(written.second));
  if (!p.parent) v.set("quota_remaining", left);
  return answered(201, std::move(v));
}

}  // namespace

Ruling post(Call& c) {
  BOARD_LET(d, check(c, Where::Post));
  BOARD_LET(p, placePost(c, d));
  return publish(c, d, p);
}

Ruling reply(Call& c) {
  BOARD_LET(d, check(c, Where::Reply));
  BOARD_LET(p, placeReply(c, d));
  return publish(c, d, p);
}

}  // namespace board
