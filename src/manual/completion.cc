// The bash completion: a fixed function around the command words, each
// command's options and the options that take a value.
#include <string>
#include <string_view>
#include <vector>

#include "manual/manual.h"

namespace manual {
namespace {

// The options whose value is a file name.
constexpr std::string_view kPathOptions[] = {"key", "file"};

// An exact match against kPathOptions, so only -key and -file complete as file names.
bool isPathOption(std::string_view name) {
  for (std::string_view p : kPathOptions) {
    if (p == name) return true;
  }
  return false;
}

// The names with a dash before each, separated by sep: "-base -key".
std::string dashed(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (const std::string& n : names) {
    // The separator goes only between names, so an empty list yields an empty string and a single
    // name gets no separator.
    if (!out.empty()) out += sep;
    out += '-';
    out += n;
  }
  return out;
}

// Options as a case pattern: "-base|--base|-key|--key".
std::string pattern(const std::vector<std::string>& names) {
  // Each name is pushed a second time with one more dash, so dashed gives both the single- and
  // double-dash spellings in one case pattern.
  std::vector<std::string> both;
  for (const std::string& n : names) {
    both.push_back(n);
    both.push_back("-" + n);
  }
  return dashed(both, "|");
}

// The shell function up to the open case on the command word. bashCompletion fills every @MARK@,
// and @SWITCHES@ occurs twice, which is why replaceAll is needed. One arm per command is appended
// after this text, before kTail.
const char kHead[] = R"(# bash completion for mirkel(1), made by mirkel_manual from the program's
# command and option tables.

_mirkel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prefix="" option="" command="" words=""
    local i word skip=0
    # The command word: the first word that is neither an option nor the
    # value of one before it. "=" stands as a word of its own.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" ]]; then skip=1; continue; fi
        if ((skip)); then skip=0; continue; fi
        case $word in
            @PROCESS@) skip=1 ;;
            -*) ;;
            *) command=$word; break ;;
        esac
    done

    # The option whose value is being written, if any.
    if [[ $cur == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD-1]} cur="" prefix="="
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == -* ]]; then
        option=${COMP_WORDS[COMP_CWORD-1]}
        case $option in
            @SWITCHES@) option="" ;;
        esac
    fi
    case $option in
        "") ;;
        @PATHS@)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
            return ;;
        @SWITCHES@)
            # Only written as -switch=value.
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "true false" -- "$cur")
            return ;;
        *) COMPREPLY=(); return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            words="@PROCESSWORDS@"
        else
            words="@COMMANDS@"
        fi
    elif [[ $cur == -* ]]; then
        case $command in
)";

// Closes the command case and the function; when the current word starts with --, every -name in
// words becomes --name, so that compgen still matches it.
const char kTail[] = R"(        esac
        [[ $cur == --* ]] && words=" $words" && words=${words// -/ --}
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _mirkel mirkel
)";

std::string replaceAll(std::string text, std::string_view mark, const std::string& with) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), with);
    // The search resumes past the inserted text, so a replacement is never searched again for the
    // mark.
    at += with.size();
  }
  return text;
}

}  // namespace

// Sorts the option names into switches, file-name options, process options and valued process
// options, fills the marks, then appends one case arm per command, e.g. `post) words="-board
// -body" ;;`.
std::string bashCompletion(const Reference& ref) {
  std::vector<std::string> switches, paths;
  for (const flags::FlagSet::Entry& e : ref.options) {
    // Bool options take a value only as -name=value, so the script does not treat the word after
    // them as their value.
    if (e.kind == flags::Kind::Bool) switches.push_back(e.name);
    if (isPathOption(e.name)) paths.push_back(e.name);
  }
  std::vector<std::string> process, valued;
  for (const flags::FlagSet::Entry& e : ref.processOptions) {
    process.push_back(e.name);
    // Before the command word, an option other than a switch takes the next word.
    if (e.kind != flags::Kind::Bool) valued.push_back(e.name);
  }
  std::string commands;
  for (const cli::CommandDoc& c : ref.commands) {
    if (!commands.empty()) commands += ' ';
    commands += c.word;
  }
  std::string out = kHead;
  out = replaceAll(out, "@SWITCHES@", pattern(switches));
  out = replaceAll(out, "@PATHS@", pattern(paths));
  out = replaceAll(out, "@COMMANDS@", commands);
  // @PROCESS@ holds only the valued process options, whose following word the command-word scan
  // skips; @PROCESSWORDS@ lists every process option for completing a leading dash before the
  // command.
  out = replaceAll(out, "@PROCESS@", pattern(valued));
  out = replaceAll(out, "@PROCESSWORDS@", dashed(process, " "));
  for (const cli::CommandDoc& c : ref.commands) {
    std::vector<std::string> names;
    for (std::string_view name : cli::optionNames(c)) names.emplace_back(name);
    out += "            ";
    out += c.word;
    out += ") words=\"" + dashed(names, " ") + "\" ;;\n";
  }
  out += kTail;
  return out;
}

}  // namespace manual
