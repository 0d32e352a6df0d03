// The board's one result type. Whatever a request meets on its way, from
// the assertion checks through the rules to the store's statements, answers
// with an Outcome: the value, or the Refusal that becomes the request's
// answer, {"error": message} with its status (and, for a refused assertion,
// the check that failed). Opening the board and its database, before any
// request, reports with util::Status, a text for people.
#pragma once

#include <string>
#include <utility>

#include "util/result.h"

namespace board {

// Why a request is refused: its HTTP status and the text of its error.
struct Refusal {
  int status = 500;
  std::string message;
  // For a refused assertion, the check it failed, and the twin it names
  // when it could be taken apart; empty for any other refusal.
  std::string check;
  std::string twin;
};

// A value, or the refusal of the request that asked for it.
template <class T>
using Outcome = util::Result<T, Refusal>;
struct Done {};
using Step = Outcome<Done>;

inline util::Error<Refusal> refuse(int status, std::string message) {
  return {{status, std::move(message), {}, {}}};
}

// Within a function returning an Outcome: passes a refusal on.
#define BOARD_TRY(expr)                                           \
  do {                                                            \
    if (auto board_try_ = (expr); !board_try_)                    \
      return ::util::fail(board_try_.error());                    \
  } while (0)
// Within a function returning an Outcome: var is expr's value, or the
// refusal is passed on.
#define BOARD_LET(var, expr)                                                \
  auto var##_outcome_ = (expr);                                             \
  if (!var##_outcome_) return ::util::fail(var##_outcome_.error());         \
  auto var = std::move(*var##_outcome_)

}  // namespace board
