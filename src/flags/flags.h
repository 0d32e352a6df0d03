// Option sets with single-dash long options: "-x" and "--x" are the same
// option, a value follows as "-x=v" or "-x v", a boolean switch takes a value
// only as "-x=v", "--" ends the options, and parsing stops at the first
// argument that is not an option. Also the usage listing and the quoting its
// messages use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace flags {

enum class Kind { Text, Bool, Int, Float };

class FlagSet {
 public:
  explicit FlagSet(std::string name);

  // Registers an option bound to *var and sets *var to the default.
  void text(std::string name, std::string* var, std::string def, std::string help);
  void boolean(std::string name, bool* var, bool def, std::string help);
  void integer(std::string name, std::int64_t* var, std::int64_t def, std::string help);
  void floating(std::string name, double* var, double def, std::string help);
  // A text option that may be given several times: each value is added to
  // *var, which starts empty.
  void texts(std::string name, std::vector<std::string>* var, std::string help);

  struct Outcome {
    enum class Kind { Ok, Help, Error };
    Kind kind = Kind::Ok;
    std::string message;            // Error: the one-line message, without newline
    std::vector<std::string> rest;  // Ok: the arguments after the options
  };

  // Parses args (not including the program or command word). Prints
  // nothing: the caller shows message and usage() and sets the status.
  Outcome parse(const std::vector<std::string>& args);

  // One option as the usage listing describes it.
  struct Entry {
    std::string name;         // without the dash
    Kind kind;                // a Bool takes no value unless written with "="
    std::string valueName;    // "string", "int", "float", the back-quoted word; "" for a Bool
    std::string help;         // without the back quotes around the value name
    std::string defaultText;  // as the listing shows it ("\"claim\"", "720"); "" when it shows none
  };

  // The options in the listing's order: ascending by name.
  std::vector<Entry> entries() const;

  // "Usage of <name>:\n" and one entry per option, sorted by name.
  std::string usage() const;

 private:
  struct Flag {
    std::string name;
    Kind kind;
    void* var;
    std::string defValue;  // the default as text, as the listing shows it
    std::string help;
    bool repeated = false;  // a Text whose var is a std::vector<std::string>
  };
  Flag* find(std::string_view name);
  std::string name_;
  std::vector<Flag> flags_;
};

// s in double quotes with backslash escapes for the quote, the backslash,
// control and non-printable characters, and \x for bytes that are not UTF-8.
std::string quote(std::string_view s);

// The value readers the option kinds use. The error text is the one the
// parser's messages show: "parse error" or "value out of range".
// parseBool: "1", "t", "T", "TRUE", "true", "True" and the six false words.
util::Result<bool> parseBool(std::string_view s);
// parseInt: optional sign, base from the prefix (0x, 0o, 0b, 0), "_" between
// digits, within the signed 64-bit range.
util::Result<std::int64_t> parseInt(std::string_view s);
// parseFloat: decimal or exponent notation, hexadecimal with a p exponent,
// inf, infinity and nan in any case; a finite text beyond the double range
// is out of range, one too small to show becomes zero.
util::Result<double> parseFloat(std::string_view s);

// A double in the shortest form that reads back, with an exponent ("1e+06",
// "1e-05") when the decimal exponent is below -4 or at least 6.
std::string formatFloat(double v);

}  // namespace flags
