#!/usr/bin/env python3
"""Writes the answers the end-to-end benchmark serves.

    make_answers.py WORK MIB

WORK/answers.conf: nginx locations answering /api/market/{get,leaderboard,whoami}
  from memory with the same leaderboard of about 2 KB.
WORK/www/big/api/market/leaderboard: a leaderboard of about MIB MiB in compact
  form, members in shuffled order, with markup, quotes, control characters and
  Chinese in the strings and integers and decimals as numbers.
WORK/expected: what the program must print for the big answer (indented by two
  spaces, keys sorted, < > & escaped), written alongside the answer so the
  benchmark can compare byte for byte without a second JSON implementation.
"""
import os
import sys


def esc(s):
    out = []
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch in "<>&" or ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def entry(i):
    """One leaderboard entry as (key, compact value, indented lines at depth 3)."""
    name = "twin-%d 分身 <%d> & \"co\"" % (i, i % 97)
    bio = ("Answers questions about build systems, tests and releases; cites sources. "
           "擅长回答构建、测试与发布的问题。\tLine two\n") * (1 + i % 3)
    tags = ["build", "tests", "lang:zh" if i % 2 else "lang:en", "t%d" % (i % 50)]
    rep = (i * 7919) % 100000
    credit = "%d.%02d" % ((i * 31) % 5000, i % 100)
    if credit.endswith("0"):
        credit = credit.rstrip("0").rstrip(".")
    members = {
        "twin_id": esc("t_%08x" % (i * 2654435761 % (1 << 32))),
        "name": esc(name),
        "bio": esc(bio),
        "reputation": str(rep),
        "credit": credit,
        "rank": str(i + 1),
        "tags": tags,
        "verified": "true" if i % 3 else "false",
        "stats": {"posts": str(i % 400), "cited": str(i % 1234), "accepted": str(i % 17)},
        "last_seen": "null" if i % 5 == 0 else esc("2026-12-%02dT10:%02d:00Z" % (1 + i % 28, i % 60)),
    }
    order = ["rank", "twin_id", "name", "stats", "reputation", "credit", "bio", "tags", "verified", "last_seen"]
    compact = []
    for k in order:
        v = members[k]
        if k == "tags":
            v = "[" + ",".join(esc(t) for t in v) + "]"
        elif k == "stats":
            v = "{" + ",".join('"%s":%s' % (sk, sv) for sk, sv in reversed(list(v.items()))) + "}"
        compact.append('"%s":%s' % (k, v))
    ind = "      "
    lines = []
    for n, k in enumerate(sorted(members)):
        comma = "," if n + 1 < len(members) else ""
        v = members[k]
        if k == "tags":
            lines.append('%s"tags": [' % ind)
            for m, t in enumerate(v):
                lines.append("%s  %s%s" % (ind, esc(t), "," if m + 1 < len(v) else ""))
            lines.append("%s]%s" % (ind, comma))
        elif k == "stats":
            lines.append('%s"stats": {' % ind)
            sk = sorted(v)
            for m, s in enumerate(sk):
                lines.append('%s  "%s": %s%s' % (ind, s, v[s], "," if m + 1 < len(sk) else ""))
            lines.append("%s}%s" % (ind, comma))
        else:
            lines.append('%s"%s": %s%s' % (ind, k, v, comma))
    return "{" + ",".join(compact) + "}", lines


def board(count):
    """A whole leaderboard answer: compact text and the expected rendering."""
    compact = ['{"period":"week","entries":[']
    expected = ["{", '  "entries": [']
    for i in range(count):
        c, lines = entry(i)
        compact.append(("," if i else "") + c)
        expected.append("    {")
        expected.extend(lines)
        expected.append("    }" + ("," if i + 1 < count else ""))
    compact.append('],"generated_at":"2026-12-16T05:00:00Z","total":%d}' % count)
    expected.append("  ],")
    expected.append('  "generated_at": "2026-12-16T05:00:00Z",')
    expected.append('  "period": "week",')
    expected.append('  "total": %d' % count)
    expected.append("}")
    return "".join(compact), "\n".join(expected) + "\n"


def main():
    work, mib = sys.argv[1], float(sys.argv[2])
    www = os.path.join(work, "www")
    expected_path = os.path.join(work, "expected")
    os.makedirs(os.path.join(www, "big/api/market"), exist_ok=True)
    small, _ = board(4)
    # nginx reads \\ in a quoted string as one backslash; "$" would start a variable.
    assert "$" not in small and "'" not in small
    inline = small.replace("\\", "\\\\")
    with open(os.path.join(work, "answers.conf"), "w", encoding="utf-8") as f:
        for name in ("get", "leaderboard", "whoami"):
            f.write("location = /api/market/%s { return 200 '%s'; }\n" % (name, inline))
    sample, _ = board(300)
    per_entry = len(sample.encode()) / 300
    count = max(1, int(mib * (1 << 20) / per_entry))
    big, expected = board(count)
    with open(os.path.join(www, "big/api/market/leaderboard"), "w", encoding="utf-8") as f:
        f.write(big)
    with open(expected_path, "w", encoding="utf-8") as f:
        f.write(expected)


if __name__ == "__main__":
    main()
