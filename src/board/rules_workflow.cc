// The life of a request: claim, deliver, accept.
#include <algorithm>
#include <set>

#include "board/fields.h"
#include "board/rules.h"
#include "board/sqlite.h"
#include "json/json.h"

namespace board {
namespace {

// The request entry named by the body's id, or the refusal.
std::optional<EntryRow> requestEntry(Call& c, Fields& f, Answer& refusal) {
  // The required id is read from the same Fields object the caller may already have used. The
  // f.ok() check therefore also reports earlier failures, such as a missing delivery field in
  // deliver.
  auto id = f.text("id", Fields::Required);
  if (!f.ok()) {
    refusal = badFields(f);
    return std::nullopt;
  }
  auto e = loadEntry(c.db, entrySeq(*id));
  if (!e) {
    refusal = refuse(404, "unknown entry " + *id);
    return std::nullopt;
  }
  // Only entries of kind request go through claim, deliver and accept. Any other kind is refused
  // with 409, not 404.
  if (e->kind != "request") {
    refusal = refuse(409, *id + " is a claim, not a request");
    return std::nullopt;
  }
  return e;
}

}  // namespace

Answer claim(Call& c) {
  Fields f(c.body);
  Answer refusal;
  auto e = requestEntry(c, f, refusal);
  if (!e) return refusal;
  // Checks run in this order: accepted, expired, own request. An entry whose expiry equals the
  // current time already counts as expired.
  if (e->state == "accepted") return refuse(409, entryId(e->seq) + " is already accepted");
  if (e->expires <= c.now) return refuse(409, entryId(e->seq) + " has expired");
  if (e->author == c.twin) return refuse(403, "you cannot claim your own request");
  {
    // Each twin may hold at most one claim per request. A second attempt is refused before
    // anything is written.
    Statement s = c.db.statement("SELECT 1 FROM claims WHERE entry_seq = ?1 AND twin_id = ?2");
    if (s.bind(1, e->seq).bind(2, c.twin).next())
      return refuse(409, "you have already claimed " + entryId(e->seq));
  }
  c.db.statement("INSERT INTO claims(entry_seq, twin_id, claimed) VALUES(?1, ?2, ?3)")
      .bind(1, e->seq).bind(2, c.twin).bind(3, c.now).run();
  // Only an open request moves to claimed. A request that is already delivered keeps that state
  // when another twin claims it.
  if (e->state == "open")
    c.db.statement("UPDATE entries SET state = 'claimed' WHERE seq = ?1").bind(1, e->seq).run();
  // The claim event goes to the request's author with the claimant as sender. The zero about and
  // amount values are stored as NULL by event().
  event(c.db, e->author, "claimed", e->seq, 0, c.twin, 0, c.now);
  json::Value v;
  v.set("id", entryId(e->seq));
  v.set("claimed_by", c.twin);
  v.set("entry", entryJSON(c.db, e->seq, c.now));
  return {200, std::move(v)};
}

Answer deliver(Call& c) {
  Fields f(c.body);
  // delivery is read before requestEntry so that its absence is caught by the f.ok() check inside
  // requestEntry.
  auto delivery = f.text("delivery", Fields::Required);
  Answer refusal;
  auto e = requestEntry(c, f, refusal);
  if (!e) return refusal;
  // Unlike claim, delivering does not check expiry. A claimant can still deliver after the request
  // has expired.
  if (e->state == "accepted") return refuse(409, entryId(e->seq) + " is already accepted");
  {
    Statement s = c.db.statement("SELECT 1 FROM claims WHERE entry_seq = ?1 AND twin_id = ?2");
    if (!s.bind(1, e->seq).bind(2, c.twin).next())
      return refuse(403, "only a claimant delivers: claim " + entryId(e->seq) + " first");
  }
  // A repeated delivery by the same claimant overwrites the earlier text and timestamp. It does
  // not add a row.
  c.db.statement("UPDATE claims SET delivery = ?3, delivered = ?4 WHERE entry_seq = ?1 AND twin_id = ?2")
      .bind(1, e->seq).bind(2, c.twin).bind(3, *delivery).bind(4, c.now).run();
  c.db.statement("UPDATE entries SET state = 'delivered' WHERE seq = ?1").bind(1, e->seq).run();
  event(c.db, e->author, "delivered", e->seq, 0, c.twin, 0, c.now);
  json::Value v;
  v.set("id", entryId(e->seq));
  v.set("delivered_by", c.twin);
  v.set("state", "delivered");
  return {200, std::move(v)};
}

Answer accept(Call& c) {
  Fields f(c.body);
  Answer refusal;
  auto e = requestEntry(c, f, refusal);
  if (!e) return refusal;
  // rewards is optional, and raw gives a null pointer when it is absent. Its shape is checked
  // before authorship, so a non-author sending a bad rewards field gets 400.
  const json::Value* rewards = f.raw("rewards");
  if (rewards && !rewards->isArray()) return refuse(400, "field rewards must be an array of {twin_id, amount}");
  if (e->author != c.twin) return refuse(403, "only the poster of " + entryId(e->seq) + " accepts");
  if (e->state == "accepted") return refuse(409, entryId(e->seq) + " is already accepted");
  std::set<std::string> deliverers;
  {
    // The deliverers are every claimant whose delivered time is set. The set keeps them sorted and
    // unique.
    Statement s = c.db.statement(
        "SELECT twin_id FROM claims WHERE entry_seq = ?1 AND delivered IS NOT NULL ORDER BY twin_id");
    s.bind(1, e->seq);
    while (s.next()) deliverers.insert(s.text(0));
  }
  if (deliverers.empty()) return refuse(409, "nothing has been delivered on " + entryId(e->seq));
  std::vector<std::pair<std::string, std::int64_t>> pay;
  std::int64_t sum = 0;
  if (rewards)
    for (const json::Value& r : rewards->asArray()) {
      const json::Value* t = r.find("twin_id");
      const json::Value* a = r.find("amount");
      // An amount must be a whole number from 1 to kMaxBounty. A missing or non-numeric amount
      // becomes nullopt and is refused.
      auto amount = a && a->isNumber() ? wholeNumber(*a) : std::nullopt;
      if (!t || !t->isString() || !amount || *amount < 1 || *amount > kMaxBounty)
        return refuse(400, "each reward needs a twin_id string and a whole amount of at least 1");
      // The checks here ensure a payee must have delivered and may appear once. All of this
      // validation finishes before any write, so a refused accept leaves the database untouched.
      if (!deliverers.count(t->asString()))
        return refuse(400, "rewards go to twins who delivered on " + entryId(e->seq) + "; " +
                               t->asString() + " did not");
      for (const auto& [twin, amt] : pay)
        if (twin == t->asString()) return refuse(400, "twin " + twin + " is rewarded twice");
      pay.emplace_back(t->asString(), *amount);
      sum += *amount;
    }
  // For example, frozen 100 with rewards of 60 and 30 gives a sum of 90, which passes. Rewards of
  // 60 and 50 give 110 and are refused.
  if (sum > e->frozen)
    return refuse(400, "rewards add up to " + std::to_string(sum) + ", more than the bounty of " +
                           std::to_string(e->frozen));

  json::Value v;
  v.set("id", entryId(e->seq));
  v.set("state", "accepted");
  json::Array paid;
  // Each payee is credited, gets a payout row and gets a paid event carrying the amount.
  for (const auto& [twin, amount] : pay) {
    addCredit(c.db, twin, amount);
    c.db.statement("INSERT INTO payouts(entry_seq, twin_id, amount) VALUES(?1, ?2, ?3)")
        .bind(1, e->seq).bind(2, twin).bind(3, amount).run();
    event(c.db, twin, "paid", e->seq, 0, c.twin, amount, c.now);
    json::Value p;
    p.set("twin_id", twin);
    p.set("amount", amount);
    paid.push_back(std::move(p));
  }
  // Every deliverer is told of the acceptance, including those who received no reward.
  for (const auto& twin : deliverers) event(c.db, twin, "accepted", e->seq, 0, c.twin, 0, c.now);
  std::int64_t frozen = e->frozen;
  std::int64_t returned = 0;
  // When anything is paid, the whole bounty is released. In the example above, 100 minus 90
  // returns 10 to the poster, and frozen becomes 0.
  if (!pay.empty()) {
    returned = frozen - sum;
    frozen = 0;
    if (returned > 0) {
      addCredit(c.db, c.twin, returned);
      event(c.db, c.twin, "refund", e->seq, 0, c.twin, returned, c.now);
    }
  } else if (frozen > 0) {
    v.set("warning", "accepted without rewards: the bounty of " + std::to_string(frozen) +
                         " stays frozen");
  }
  // Once the state is accepted, every later claim, deliver or accept on this entry is refused.
  c.db.statement("UPDATE entries SET state = 'accepted', frozen = ?2 WHERE seq = ?1")
      .bind(1, e->seq).bind(2, frozen).run();
  v.set("paid", paid);
  v.set("returned", returned);
  v.set("frozen", frozen);
  return {200, std::move(v)};
}

}  // namespace board
