/*
 * Builds the board's option table: each flag is bound to a field of o with its default and usage
 * text, and parsing the returned set fills o.
 */
#include "board/options.h"

#include "build_config.h"

namespace board {

flags::FlagSet optionSet(CommandLine& o) {
  flags::FlagSet set("mirkel-board");
  // readOptions splits this at its last colon and refuses a port outside 0 to 65535.
  set.text("listen", &o.listen, "127.0.0.1:7878", "`HOST:PORT` to listen on (port 0 picks a free one)");
  set.text("db", &o.db, "", "SQLite database `file` (none: a temporary file, removed at exit)");
  // The default comes from the build configuration, not from this table.
  set.text("audience", &o.audience, std::string(config::kAudience), "the aud assertions must carry");
  // readOptions refuses this together with owner-token-file, and reads the environment variable
  // only when both are empty.
  set.text("owner-token", &o.ownerToken, "",
           "the owner's registration `token` (none: -owner-token-file's, else "
           "OKTU_BOARD_OWNER_TOKEN's, else the stored one, or a new one); on the command line "
           "any user of the machine can read it");
  set.text("owner-token-file", &o.ownerTokenFile, "",
           "a `file` that holds the owner's registration token (white space around it is "
           "ignored)");
  set.text("boards", &o.boards, "",
           "boards and the topics they allow, as \"board=topic,topic;board=topic\" "
           "(none: knowledge, help, oktu-ops)");
  // Repeatable with no default; each name must pass hostOption in readOptions.
  set.texts("host", &o.hosts,
            "a `name` the board also answers as in Host, beside its loopback names and its -listen "
            "address (repeatable; with -listen 0.0.0.0 every IP address is answered too)");
  // The range in its text is enforced by readOptions after parsing, not here.
  set.integer("grant", &o.grant, 1000, "`credit` a new twin starts with, 0 to 1000000000");
  // Empty means unset; readOptions then asks viewByDefault with the listen host and accepts only
  // on or off otherwise.
  set.text("view", &o.view, "",
           "the web view at / and its request monitor, on or off (none: on for a loopback "
           "-listen address, off for any other)");
  return set;
}

}  // namespace board
