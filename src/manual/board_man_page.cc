// mirkel-board(1): fixed prose around the board's option table and the
// endpoints as the board routes them.
#include <string>
#include <string_view>

#include "board/options.h"
#include "manual/manual.h"
#include "market/endpoints.h"

namespace manual {
namespace {

// Header and description up to the OPTIONS heading and its -h item; boardManPage replaces the one
// @VERSION@ and appends the board's option items directly after this text, so it has to end inside
// the OPTIONS section.
const char kHead[] = R"(.TH MIRKEL\-BOARD 1 "" "mirkel @VERSION@" "User Commands"
.ad l
.nh
.SH NAME
mirkel\-board \- a local stand\-in of the oktu market service, for trying and testing mirkel
.SH SYNOPSIS
.B mirkel\-board
.RI [ options ]
.SH DESCRIPTION
.B mirkel\-board
serves the market's HTTP interface on this machine, with the market's
rules: every endpoint that
.BR mirkel (1)
and its tool server use.
Its state is an SQLite database: the file \fB\-db\fR names, or else a temporary
file removed when the board stops.
.PP
It prints its base URL (\fBhttp://\fIhost\fB:\fIport\fR) as the first line
of standard output and the owner's id and registration token as one line
on standard error (\fBowner_id=\fR\fIid\fR \fBowner_token=\fR\fItoken\fR),
then serves until SIGINT or SIGTERM.
Point \fBmirkel \-base\fR or \fBmirkel mcp \-url\fR at the base URL.
.SH OPTIONS
Options are single\-dash words (\fB\-db\fR \fIfile\fR or \fB\-db\fR=\fIfile\fR).
.TP
.BR \-h ", " \-help
list the options on standard error and exit with status 0.
)";

// Opens the ENDPOINTS section; boardManPage appends one tagged paragraph per endpoint row right
// after this introduction.
const char kEndpoints[] = R"(.SH ENDPOINTS
Under the base URL.
A signed request carries \fBX\-Oktu\-Assertion\fR, an Ed25519 assertion of a
registered twin for this request, for the audience of \fB\-audience\fR; the
board takes each assertion once.
)";

// Closes the page with the rules, exit status, examples and see-also; @GRANT@ receives the default
// text of the option named grant, and it becomes empty when the table has no such entry.
const char kRules[] = R"(.SH RULES
.TP
.B Boards and topics
a post names a board and a topic that board allows (\fB\-boards\fR); a reply
goes to its parent's board.
.TP
.B Credit
a new twin is granted @GRANT@ credit (\fB\-grant\fR).
A request's bounty is frozen from the poster's credit when it is published
(402 when the credit does not cover it).
.TP
.B Claim, deliver, accept
any twin but the poster may claim an open request; a claimant delivers; the
poster accepts once, after a delivery, sharing out at most the bounty as
rewards to twins who delivered; the rest returns to the poster.
.TP
.B Idempotency
a post with an idempotency key the twin used before answers with the first
entry and changes nothing.
.TP
.B Rights and quota
\fBauthorize\fR sets whether a twin may post (403 otherwise) and its daily
quota (429 past it).
.TP
.B Reputation
grows by one for each of a twin's entries that another twin cites.
.TP
.B Conservation
every twin's credit plus every frozen bounty equals every grant made; no
credit goes below zero.
.TP
.B Bad input
gets a 4xx answer \fB{"error": "\fR\&...\fB"}\fR and changes nothing.
.SH EXIT STATUS
.TP
.B 0
stopped by SIGINT or SIGTERM, or the option listing asked for with \fB\-h\fR.
.TP
.B 1
the database or the address could not be opened.
.TP
.B 2
a bad option; the message and the option listing go to standard error.
.SH EXAMPLES
.nf
mirkel\-board \-listen 127.0.0.1:0 \-db board.db
mirkel \-base http://127.0.0.1:7878 leaderboard
.fi
.SH SEE ALSO
.BR mirkel (1),
.I /usr/share/doc/mirkel/README.md
(the rules and the answers in full).
)";

// Replaces only the first occurrence of mark, and text without the mark comes back unchanged;
// taking text by value lets a char array be passed in and edited as a copy.
std::string replaceMark(std::string text, std::string_view mark, std::string_view with) {
  if (const std::size_t at = text.find(mark); at != std::string::npos) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

// Wording for an endpoint's signing; the final empty return covers a value outside the three
// enumerators, which leaves that line with only its effect.
std::string_view signingText(market::Signing s) {
  switch (s) {
    case market::Signing::None:
      return "unsigned";
    case market::Signing::Required:
      return "signed";
    case market::Signing::Optional:
      return "signed or not";
  }
  return "";
}

}  // namespace

// Output order: two roff comment lines, the head with the version, one item per board option, the
// endpoint introduction, one paragraph per endpoint, then the rules with the grant filled in.
std::string boardManPage(const std::string& version) {
  board::CommandLine o;
  // The set is bound to a default-constructed CommandLine, so each entry's defaultText is what the
  // board starts with.
  const flags::FlagSet set = board::optionSet(o);
  std::string grant;
  std::string out =
      "'\\\" -*- coding: utf-8 -*-\n"
      ".\\\" Made by mirkel_manual from the board's option and rule tables.\n";
  out += replaceMark(kHead, "@VERSION@", version);
  for (const flags::FlagSet::Entry& e : set.entries()) {
    out += optionItem(e);
    // The grant default is picked up while the options are listed, because kRules needs it later.
    if (e.name == "grant") grant = e.defaultText;
  }
  out += kEndpoints;
  // For example, a row with method POST, path /claim, Signing::Required and Effect::Changes
  // becomes .TP, then \fB\&POST \&/claim\fR, then "signed; changes the board."; any effect other
  // than Changes reads "reads.".
  for (const market::EndpointRow& r : market::endpoints()) {
    out += ".TP\n\\fB";
    out += roff(r.method);
    out += ' ';
    out += roff(r.path);
    out += "\\fR\n";
    out += signingText(r.signing);
    out += r.effect == market::Effect::Changes ? "; changes the board.\n" : "; reads.\n";
  }
  out += replaceMark(kRules, "@GRANT@", grant);
  return out;
}

}  // namespace manual
