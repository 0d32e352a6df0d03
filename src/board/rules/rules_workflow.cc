// The life of a request: claim, deliver, accept, and the end of its escrow.
// One rule about expiry: once a request has expired, nothing more happens
// on it (claim, deliver and accept are refused alike), and a bounty still
// frozen then goes back to its poster.
#include <algorithm>
#include <set>

#include "board/rules/fields.h"
#include "board/rules/rules.h"

namespace board {
namespace {

// The request entry named by the body's id.
Outcome<EntryRow> requestEntry(Call& c) {
  // The id is required; entrySeq turns it into the seq looked up, and no row for it gives 404.
  BOARD_LET(id, Fields(c.body).text("id", Fields::Required));
  BOARD_LET(e, c.store.entry(entrySeq(*id)));
  if (!e) return refuse(404, "unknown entry " + *id);
  // Any kind other than "request" is refused with 409.
  if (e->kind != "request") return refuse(409, *id + " is a claim, not a request");
  return std::move(*e);
}

// The request still open to work: not accepted, not expired.
Outcome<EntryRow> liveRequest(Call& c) {
  BOARD_LET(e, requestEntry(c));
  if (e.state == "accepted") return refuse(409, entryId(e.seq) + " is already accepted");
  // Expiry holds either by stored state or by the expiry time being reached, so a request past its
  // time counts as expired before endEscrows marks it.
  if (e.state == "expired" || e.expires <= c.now)
    return refuse(409, entryId(e.seq) + " has expired");
  return e;
}

// The rewards asked for: each to a twin who delivered, at least 1, no twin
// twice, adding up to no more than what is frozen.
Outcome<std::vector<std::pair<std::string, std::int64_t>>> rewardsOf(
    const json::Value* rewards, const EntryRow& e, const std::set<std::string>& deliverers) {
  std::vector<std::pair<std::string, std::int64_t>> pay;
  std::int64_t sum = 0;
  // No rewards field leaves pay empty and sum at 0, which passes the bounty check.
  if (rewards)
    for (const json::Value& r : rewards->asArray()) {
      const json::Value* t = r.find("twin_id");
      const json::Value* a = r.find("amount");
      // The amount must be a JSON number that wholeNumber accepts, and then lie from 1 to
      // kMaxBounty.
      auto amount = a && a->isNumber() ? wholeNumber(*a) : std::nullopt;
      if (!t || !t->isString() || !amount || *amount < 1 || *amount > kMaxBounty)
        return refuse(400, "each reward needs a twin_id string and a whole amount of at least 1");
      if (!deliverers.count(t->asString()))
        return refuse(400, "rewards go to twins who delivered on " + entryId(e.seq) + "; " +
                               t->asString() + " did not");
      // A linear scan of the rewards already taken refuses a twin named twice.
      for (const auto& [twin, amt] : pay)
        if (twin == t->asString()) return refuse(400, "twin " + twin + " is rewarded twice");
      pay.emplace_back(t->asString(), *amount);
      sum += *amount;
    }
  // Example: frozen 100 with rewards of 60 and 50 gives a sum of 110, which is refused before any
  // credit moves.
  if (sum > e.frozen)
    return refuse(400, "rewards add up to " + std::to_string(sum) + ", more than the bounty of " +
                           std::to_string(e.frozen));
  return pay;
}

}  // namespace

Ruling claim(Call& c) {
  BOARD_LET(e, liveRequest(c));
  if (e.author == c.twin) return refuse(403, "you cannot claim your own request");
  BOARD_LET(claimed, c.store.hasClaimed(e.seq, c.twin));
  if (claimed) return refuse(409, "you have already claimed " + entryId(e.seq));
  BOARD_TRY(c.store.insertClaim(e.seq, c.twin, c.now));
  // Only an open request becomes claimed; claimed or delivered ones keep their state, so a later
  // claimant does not pull a delivered request back.
  if (e.state == "open") BOARD_TRY(c.store.setState(e.seq, "claimed"));
  // The event goes to the poster, with the claimant as its source.
  BOARD_TRY(c.store.recordEvent({e.author, "claimed", e.seq, 0, c.twin, 0, c.now}));
  BOARD_LET(entry, c.store.entryJSON(e.seq, c.now));
  json::Value v;
  v.set("id", entryId(e.seq));
  v.set("claimed_by", c.twin);
  v.set("entry", std::move(entry));
  return answered(200, std::move(v));
}

Ruling deliver(Call& c) {
  BOARD_LET(asked, Fields(c.body).text("delivery", Fields::Required));
  const std::string delivery = asked.value_or(std::string());
  // The length is checked before the request is loaded, so oversized text is refused without
  // touching the store.
  if (delivery.size() > kMaxEntryText)
    return refuse(400, "field delivery is at most " + std::to_string(kMaxEntryText) + " bytes");
  BOARD_LET(e, liveRequest(c));
  BOARD_LET(claimed, c.store.hasClaimed(e.seq, c.twin));
  if (!claimed) return refuse(403, "only a claimant delivers: claim " + entryId(e.seq) + " first");
  BOARD_TRY(c.store.recordDelivery(e.seq, c.twin, delivery, c.now));
  // Each delivery sets the state to delivered, whatever it was before.
  BOARD_TRY(c.store.setState(e.seq, "delivered"));
  BOARD_TRY(c.store.recordEvent({e.author, "delivered", e.seq, 0, c.twin, 0, c.now}));
  json::Value v;
  v.set("id", entryId(e.seq));
  v.set("delivered_by", c.twin);
  v.set("state", "delivered");
  return answered(200, std::move(v));
}

Ruling accept(Call& c) {
  BOARD_LET(e, requestEntry(c));
  const json::Value* rewards = Fields(c.body).raw("rewards");
  if (rewards && !rewards->isArray())
    return refuse(400, "field rewards must be an array of {twin_id, amount}");
  if (e.author != c.twin) return refuse(403, "only the poster of " + entryId(e.seq) + " accepts");
  if (e.state == "accepted") return refuse(409, entryId(e.seq) + " is already accepted");
  // The same expiry rule as liveRequest, repeated because accept loads the entry through
  // requestEntry.
  if (e.state == "expired" || e.expires <= c.now) return refuse(409, entryId(e.seq) + " has expired");
  BOARD_LET(deliverers, c.store.deliverers(e.seq));
  if (deliverers.empty()) return refuse(409, "nothing has been delivered on " + entryId(e.seq));
  BOARD_LET(pay, rewardsOf(rewards, e, deliverers));

  json::Value v;
  v.set("id", entryId(e.seq));
  v.set("state", "accepted");
  json::Array paid;
  std::int64_t sum = 0;
  for (const auto& [twin, amount] : pay) {
    // Each reward moves credit to its twin, records the payout and tells that twin with a paid
    // event.
    BOARD_TRY(c.store.moveCredit(twin, amount));
    BOARD_TRY(c.store.insertPayout(e.seq, twin, amount));
    BOARD_TRY(c.store.recordEvent({twin, "paid", e.seq, 0, c.twin, amount, c.now}));
    json::Value p;
    p.set("twin_id", twin);
    p.set("amount", amount);
    paid.push_back(std::move(p));
    sum += amount;
  }
  // Every deliverer gets an accepted event, whether paid or not.
  for (const auto& twin : deliverers)
    BOARD_TRY(c.store.recordEvent({twin, "accepted", e.seq, 0, c.twin, 0, c.now}));
  std::int64_t frozen = e.frozen;
  std::int64_t returned = 0;
  // Paying anything releases the whole bounty: frozen 100 with 60 paid returns 40 to the poster
  // and leaves 0 frozen, while accepting with no rewards keeps all of it frozen.
  if (!pay.empty()) {
    returned = frozen - sum;
    frozen = 0;
    if (returned > 0) {
      BOARD_TRY(c.store.moveCredit(c.twin, returned));
      BOARD_TRY(c.store.recordEvent({c.twin, "refund", e.seq, 0, c.twin, returned, c.now}));
    }
  } else if (frozen > 0) {
    v.set("warning", "accepted without rewards: the bounty of " + std::to_string(frozen) +
                         " stays frozen");
  }
  // The frozen amount left after the payouts is what the store records on the closed request.
  BOARD_TRY(c.store.closeRequest(e.seq, frozen));
  v.set("paid", paid);
  v.set("returned", returned);
  v.set("frozen", frozen);
  return answered(200, std::move(v));
}

Step endEscrows(Store& store, std::int64_t now) {
  // At most kEscrowsAtOnce are handled per call, so a longer backlog takes repeated calls.
  BOARD_LET(due, store.dueEscrows(now, kEscrowsAtOnce));
  for (const EntryRow& e : due) {
    // The whole frozen amount goes back to the author, then the request is marked expired and a
    // refund event is recorded.
    BOARD_TRY(store.moveCredit(e.author, e.frozen));
    BOARD_TRY(store.expireRequest(e.seq));
    BOARD_TRY(store.recordEvent({e.author, "refund", e.seq, 0, e.author, e.frozen, now}));
  }
  return Done{};
}

}  // namespace board
