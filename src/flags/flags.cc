// Option sets: registration, the parse loop, the usage listing and quoting.
#include "flags/flags.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/hex.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace flags {
namespace {

// Writes one byte as \x and two lower-case hex digits: 0x07 gives \x07, 0xFF gives \xff.
void appendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += util::kHexLower[c >> 4];
  out += util::kHexLower[c & 0xF];
}

// The value name and the help text as the listing shows them: the first
// back-quoted word of the help is the name (and loses its back quotes);
// else the kind's name, none for a boolean.
std::pair<std::string, std::string> unquoteUsage(const std::string& help, Kind kind) {
  // For the help "read `file` from disk" the name is "file" and the help becomes "read file from
  // disk". An opening back quote with no closing one falls through to the kind's name.
  const std::size_t open = help.find('`');
  if (open != std::string::npos) {
    const std::size_t close = help.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = help.substr(open + 1, close - open - 1);
      return {name, help.substr(0, open) + name + help.substr(close + 1)};
    }
  }
  switch (kind) {
    case Kind::Text: return {"string", help};
    case Kind::Int: return {"int", help};
    case Kind::Float: return {"float", help};
    case Kind::Bool: break;
  }
  return {"", help};
}

// The test is on the default's text form, so a Float default of 0 counts as zero because
// formatFloat gives "0". A zero default is left out of the listing.
bool isZeroDefault(Kind kind, const std::string& def) {
  switch (kind) {
    case Kind::Text: return def.empty();
    case Kind::Bool: return def == "false";
    case Kind::Int:
    case Kind::Float: return def == "0";
  }
  return false;
}

// Scans left to right and copies the text between hits, then the replacement for each hit. Hits do
// not overlap, since the scan resumes after each one.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const util::Rune rune = util::decodeRune(s);
    const char32_t r = rune.code;
    const std::size_t width = rune.size;
    // A width of 0 means the byte does not start valid UTF-8. That one byte is written as \x, and
    // decoding resumes at the next byte.
    if (width == 0) {
      appendHexByte(out, static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    const std::string_view bytes = s.substr(0, width);
    s.remove_prefix(width);
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r >= 0x80 && util::isPrintable(r)) {
      out.append(bytes);
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\b') {
      out += "\\b";
    } else if (r == '\f') {
      out += "\\f";
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\v') {
      out += "\\v";
    } else if (r < 0x20 || r == 0x7F) {
      appendHexByte(out, static_cast<unsigned char>(r));
    } else {
      const bool wide = r > 0xFFFF;
      out += wide ? "\\U" : "\\u";
      for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += util::kHexLower[(r >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

// The default is written into the variable at registration. An option that is never given, or is
// read before parse, therefore holds its default.
void FlagSet::text(std::string name, std::string* var, std::string def, std::string help) {
  *var = def;
  flags_.push_back({std::move(name), Kind::Text, var, std::move(def), std::move(help)});
}

void FlagSet::boolean(std::string name, bool* var, bool def, std::string help) {
  *var = def;
  flags_.push_back({std::move(name), Kind::Bool, var, def ? "true" : "false", std::move(help)});
}

void FlagSet::integer(std::string name, std::int64_t* var, std::int64_t def, std::string help) {
  *var = def;
  flags_.push_back({std::move(name), Kind::Int, var, std::to_string(def), std::move(help)});
}

void FlagSet::floating(std::string name, double* var, double def, std::string help) {
  *var = def;
  flags_.push_back({std::move(name), Kind::Float, var, formatFloat(def), std::move(help)});
}

// var holds a vector pointer here, and repeated is what tells parse to cast it as a vector instead
// of a single string.
void FlagSet::texts(std::string name, std::vector<std::string>* var, std::string help) {
  var->clear();
  flags_.push_back({std::move(name), Kind::Text, var, "", std::move(help), true});
}

// A linear search where the first match wins. If a name is registered twice, only the first
// variable is ever set.
FlagSet::Flag* FlagSet::find(std::string_view name) {
  for (Flag& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args) {
  const auto error = [](std::string message) {
    Outcome o;
    o.kind = Outcome::Kind::Error;
    o.message = std::move(message);
    return o;
  };
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& s = args[next];
    // An argument shorter than two characters, or one without a leading dash, ends the options. A
    // lone "-" therefore stays in rest.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options
        ++next;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // Rejects forms such as "---x", "-=v" and "--=v", whose name would start with a dash or "=".
    if (name.empty() || name[0] == '-' || name[0] == '=') return error("bad flag syntax: " + s);
    ++next;

    bool hasValue = false;
    std::string value;
    // The search starts at 1 because position 0 cannot be "=" after the check above. "-n=5" gives
    // name n and value 5. "-s=" gives an empty value that still counts as given.
    const std::size_t eq = name.find('=', 1);
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      hasValue = true;
      name.resize(eq);
    }

    Flag* flag = find(name);
    if (flag == nullptr) {
      // help and h give the Help outcome only when no option of that name is registered.
      if (name == "help" || name == "h") {
        Outcome o;
        o.kind = Outcome::Kind::Help;
        return o;
      }
      return error("flag provided but not defined: -" + name);
    }

    if (flag->kind == Kind::Bool) {
      // A switch takes a value only when written with "=".
      const util::Result<bool> b = parseBool(hasValue ? value : "true");
      if (!b.ok()) {
        if (hasValue) {
          return error("invalid boolean value " + quote(value) + " for -" + name + ": " +
                       b.error());
        }
        return error("invalid boolean flag " + name + ": " + b.error());
      }
      *static_cast<bool*>(flag->var) = *b;
      continue;
    }

    // A non-boolean option takes the next argument whatever it looks like, so "-name -x" sets name
    // to "-x".
    if (!hasValue && next < args.size()) {
      value = args[next++];
      hasValue = true;
    }
    if (!hasValue) return error("flag needs an argument: -" + name);
    const auto invalid = [&](const std::string& why) {
      return error("invalid value " + quote(value) + " for flag -" + name + ": " + why);
    };
    switch (flag->kind) {
      case Kind::Text:
        if (flag->repeated) {
          static_cast<std::vector<std::string>*>(flag->var)->push_back(value);
        } else {
          *static_cast<std::string*>(flag->var) = value;
        }
        break;
      case Kind::Int: {
        const util::Result<std::int64_t> n = parseInt(value);
        // On a bad number, parse stops with the error. This variable keeps its earlier value, and
        // options already parsed stay set.
        if (!n.ok()) return invalid(n.error());
        *static_cast<std::int64_t*>(flag->var) = *n;
        break;
      }
      case Kind::Float: {
        const util::Result<double> d = parseFloat(value);
        if (!d.ok()) return invalid(d.error());
        *static_cast<double*>(flag->var) = *d;
        break;
      }
      case Kind::Bool:
        break;
    }
  }
  Outcome o;
  // rest holds everything after the last option, or after "--". For example, ["-n","3","go","-x"]
  // gives rest ["go","-x"].
  o.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return o;
}

std::vector<FlagSet::Entry> FlagSet::entries() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  // A stable sort keeps registration order among options with the same name.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<Entry> out;
  for (const Flag* f : sorted) {
    auto [valueName, help] = unquoteUsage(f->help, f->kind);
    std::string def;
    if (!isZeroDefault(f->kind, f->defValue)) {
      // Only Text defaults are quoted, so claim shows as "claim". Numbers and true show as their
      // plain text.
      def = f->kind == Kind::Text ? quote(f->defValue) : f->defValue;
    }
    out.push_back({f->name, f->kind, std::move(valueName), std::move(help), std::move(def)});
  }
  return out;
}

std::string FlagSet::usage() const {
  std::string out = "Usage of " + name_ + ":\n";
  for (const Entry& e : entries()) {
    std::string entry = "  -" + e.name;
    if (!e.valueName.empty()) entry += " " + e.valueName;
    // A one-letter switch keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    // Each newline inside the help gets the same indent, so multi-line help stays aligned under
    // its option.
    entry += replaceAll(e.help, "\n", "\n    \t");
    if (!e.defaultText.empty()) entry += " (default " + e.defaultText + ")";
    out += entry + "\n";
  }
  return out;
}

}  // namespace flags
