#!/usr/bin/env python3
"""Writes the licence files of what a build ships, from what it really links.

    notices.py notices OUT [--program NAME=MAP]... [--library NAME=FILE]... [--source NAME=TEXT]...
    notices.py copyright OUT [--program NAME=MAP]... [--library NAME=FILE]... [--source NAME=TEXT]...

Each --program is a program as it is shipped (bin/mirkel) with the linker's
map of its link (-Wl,-Map=...); the archives whose members the map says
were pulled in are what the program carries of others' code. Each --library
is a library shipped beside the programs (lib/mirkel/libcurl.so.4) with the
file it was copied from. Every archive or library is traced to the Debian
package it comes from (dpkg -S), or, for one built here from Debian's source
into a cache folder, to the development package of that source; the
package's copyright file is where its licence is read. Each --source says,
for a shipped library, where the exact source it was built from is offered.

`notices` writes THIRD-PARTY-NOTICES: for each component, where it is
linked or shipped and its Debian copyright file whole, then the full text
of every licence those files refer to in /usr/share/common-licenses.
`copyright` writes the .deb's machine-readable copyright file (DEP-5): the
project's licence, then one paragraph for each program or library that
carries others' code, with their copyright lines and licences.
"""
import os
import re
import subprocess
import sys
import textwrap

PROJECT_LICENSE = "Apache-2.0"
PROJECT_COPYRIGHT = "the mirkel authors"

# Built here from Debian's source into a cache folder: the development
# package of the source, by the file's name.
BUILT_FROM_SOURCE = {
    "libcurl": "libcurl4-openssl-dev",
    "libsodium": "libsodium-dev",
    "libmicrohttpd": "libmicrohttpd-dev",
    "libsqlite3": "libsqlite3-dev",
}

# What a package is called here, and, for the packages whose copyright file
# is not machine-readable, its copyright holder and licence.
COMPONENTS = [
    (r"^libcurl4-openssl-dev$", "libcurl", None),
    (r"^libsodium-dev$", "libsodium", None),
    (r"^libsqlite3-dev$", "SQLite", None),
    (r"^libmicrohttpd-dev$", "GNU libmicrohttpd", None),
    (r"^mingw-w64-.*-dev$", "the MinGW-w64 runtime and winpthreads", None),
    (r"^(libstdc\+\+|libgcc|gcc|g\+\+)-", "the GCC runtime libraries (libstdc++, libgcc)",
     ("Free Software Foundation, Inc.", "GPL-3+ with GCC-exception-3.1")),
    (r"^libc6-dev", "the GNU C Library",
     ("Free Software Foundation, Inc.", "LGPL-2.1+")),
]

COMMON_LICENSES = "/usr/share/common-licenses"


def fail(message):
    sys.exit("notices.py: " + message)


def linked_archives(map_path):
    """The archives a link map says members were taken from, in order."""
    seen = []
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            # "Archive member included ..." lines: the archive at column 0.
            m = re.match(r"^(/[^\s()]+\.a)\(", line)
            if m and m.group(1) not in seen:
                seen.append(m.group(1))
    return seen


def owning_package(path):
    """The Debian package of a file: dpkg's owner, else the source's."""
    real = os.path.realpath(path)
    for candidate in (path, real):
        r = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if r.returncode == 0 and r.stdout:
            return r.stdout.split(":")[0].split(",")[0].strip()
    base = os.path.basename(path).split(".")[0]
    if base in BUILT_FROM_SOURCE:
        return BUILT_FROM_SOURCE[base]
    return None


def describe(package):
    for pattern, name, fixed in COMPONENTS:
        if re.search(pattern, package):
            return name, fixed
    return package, None


def package_version(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}\\n", package],
                       capture_output=True, text=True)
    versions = sorted(set(r.stdout.split()))
    return versions[0] if versions else "?"


class Component:
    def __init__(self, package):
        self.package = package
        self.name, self.fixed = describe(package)
        self.copyright_file = os.path.realpath(f"/usr/share/doc/{package}/copyright")
        if not os.path.isfile(self.copyright_file):
            fail(f"{package} has no copyright file at {self.copyright_file}")
        self.where = []  # the shipped files that carry it
        self.sources = []  # where the source of a shipped file is offered

    def text(self):
        with open(self.copyright_file, encoding="utf-8", errors="replace") as f:
            return f.read()


def gather(programs, libraries, sources):
    """Components by copyright file, each with the shipped files carrying it."""
    found = {}
    own_archive = re.compile(r"/libmirkel[^/]*\.a$")
    inputs = [(name, linked_archives(m)) for name, m in programs]
    inputs += [(name, [path]) for name, path in libraries]
    for shipped, paths in inputs:
        for path in paths:
            if own_archive.search(path):
                continue
            package = owning_package(path)
            if package is None:
                fail(f"cannot tell which package {path} (in {shipped}) comes from")
            c = Component(package)
            c = found.setdefault(c.copyright_file, c)
            if shipped not in c.where:
                c.where.append(shipped)
            if shipped in sources and sources[shipped] not in c.sources:
                c.sources.append(sources[shipped])
    return list(found.values())


# --- machine-readable copyright (DEP-5) -------------------------------------


def paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text) if p.strip()]


def fields(paragraph):
    """A DEP-5 paragraph's fields: name -> (first line, continuation lines)."""
    out, name = {}, None
    for line in paragraph.splitlines():
        if line[:1] in (" ", "\t") and name:
            out[name][1].append(line)
        elif ":" in line:
            name, value = line.split(":", 1)
            name = name.strip().lower()
            out[name] = (value.strip(), [])
    return out


def is_dep5(text):
    return text.startswith("Format:") and "copyright-format" in text.splitlines()[0]


def dep5_summary(component):
    """Copyright lines and licence of a component, with its licence texts."""
    text = component.text()
    if not is_dep5(text):
        holder, licence = component.fixed or fail(
            f"{component.copyright_file} is not machine-readable and {component.package} "
            "has no entry in COMPONENTS")
        return [holder], licence, {licence: fixed_licence_text(component, licence)}
    paras = [fields(p) for p in paragraphs(text)]
    main = next((p for p in paras if "files" in p and p["files"][0].split()[:1] == ["*"]), None)
    if main is None or "license" not in main:
        fail(f"{component.copyright_file} has no 'Files: *' paragraph")
    holders = [main.get("copyright", ("", []))[0]] + [
        l.strip() for l in main.get("copyright", ("", []))[1]]
    licence, body = main["license"]
    texts = {}
    standalone = {p["license"][0]: p["license"][1] for p in paras
                  if "license" in p and "files" not in p}
    for name in re.split(r"\s+(?:and|or)\s+", licence):
        texts[name] = standalone.get(name) or body or [
            f" See {component.copyright_file} on a Debian system."]
    return [h for h in holders if h], licence, texts


def fixed_licence_text(component, licence):
    lines = []
    if licence.startswith("GPL-3+"):
        lines.append(" On Debian systems the complete text of the GNU General Public License")
        lines.append(f" version 3 is in {COMMON_LICENSES}/GPL-3. The exception:")
        lines.append(" .")
        lines += [" " + l if l.strip() else " ." for l in gcc_exception(component.text())]
    elif licence.startswith("LGPL-2.1"):
        lines.append(" On Debian systems the complete text of the GNU Lesser General Public")
        lines.append(f" License version 2.1 is in {COMMON_LICENSES}/LGPL-2.1.")
    return lines


def gcc_exception(text):
    """The GCC Runtime Library Exception as the GCC copyright file has it."""
    lines = text.splitlines()
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == "GCC RUNTIME LIBRARY EXCEPTION")
    except StopIteration:
        fail("the GCC copyright file has no GCC RUNTIME LIBRARY EXCEPTION")
    end = start
    for i in range(start, len(lines)):
        end = i
        if "presumption that third-party software is unaffected" in lines[i]:
            end = i + 1
            break
    return lines[start:end + 1]


def write_copyright(out, components, program_names):
    lines = [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        "Upstream-Name: mirkel",
        "",
        "Files: *",
        f"Copyright: {PROJECT_COPYRIGHT}",
        f"License: {PROJECT_LICENSE}",
    ]
    licence_texts = {PROJECT_LICENSE: [
        " On Debian systems the complete text of the Apache License 2.0 is in",
        f" {COMMON_LICENSES}/Apache-2.0."]}
    by_file = {}
    for c in components:
        holders, licence, texts = dep5_summary(c)
        for name, text in texts.items():
            licence_texts.setdefault(name, text)
        for shipped in c.where:
            by_file.setdefault(shipped, []).append((c, holders, licence))
    for shipped, parts in by_file.items():
        own = shipped in program_names  # a program: ours, with others' code linked in
        holders = [PROJECT_COPYRIGHT] if own else []
        licences = [PROJECT_LICENSE] if own else []
        names = []
        for c, h, licence in parts:
            holders += h
            names.append(f"{c.name} ({c.package} {package_version(c.package)})")
            if licence not in licences:
                licences.append(licence)
        holders = list(dict.fromkeys(holders))
        lines += ["", f"Files: {shipped}", "Copyright: " + holders[0]]
        lines += [" " + h for h in holders[1:]]
        lines.append("License: " + " and ".join(
            f"({l})" if " or " in l and len(licences) > 1 else l for l in licences))
        lines.append("Comment: " + ("linked in: " if own else "built from: ") + ", ".join(names))
        for c, _, _ in parts:
            for text in c.sources:
                lines.append(" .")
                lines += textwrap.wrap(text, 78, initial_indent=" ", subsequent_indent=" ")
    for name, text in licence_texts.items():
        lines += ["", f"License: {name}"] + text
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# --- THIRD-PARTY-NOTICES ------------------------------------------------------


def write_notices(out, components):
    rule = "=" * 78
    parts = [
        "Third-party code in this distribution of mirkel",
        "",
        "mirkel itself is under the Apache License 2.0 (LICENSE). The programs and",
        "libraries of this distribution also carry the code of the components",
        "below, found from what the build linked; each is given with the Debian",
        "copyright file of the package it was built from, and the licences those",
        "files refer to follow at the end.",
        "",
    ]
    for c in components:
        parts.append(f"  {c.name}: in {', '.join(c.where)}")
    referred = []
    for c in components:
        text = c.text()
        parts += ["", rule, f"{c.name}", f"Debian package {c.package} {package_version(c.package)},"
                  f" in {', '.join(c.where)}", rule, ""]
        for source in c.sources:
            parts += textwrap.wrap(source, 78) + [""]
        parts.append(text.rstrip("\n"))
        for name in re.findall(re.escape(COMMON_LICENSES) + r"/([A-Za-z0-9.+-]*[A-Za-z0-9+])", text):
            path = os.path.realpath(os.path.join(COMMON_LICENSES, name))
            if os.path.isfile(path) and path not in referred:
                referred.append(path)
    for path in referred:
        parts += ["", rule, f"{COMMON_LICENSES}/{os.path.basename(path)}", rule, ""]
        with open(path, encoding="utf-8", errors="replace") as f:
            parts.append(f.read().rstrip("\n"))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("notices", "copyright"):
        sys.exit(__doc__)
    mode, out, rest = argv[1], argv[2], argv[3:]
    programs, libraries, sources = [], [], {}
    while rest:
        if len(rest) < 2 or rest[0] not in ("--program", "--library", "--source") or "=" not in rest[1]:
            sys.exit(__doc__)
        name, value = rest[1].split("=", 1)
        if rest[0] == "--source":
            sources[name] = value
        elif not os.path.isfile(value):
            fail(f"{value} does not exist")
        else:
            (programs if rest[0] == "--program" else libraries).append((name, value))
        rest = rest[2:]
    for name in sources:
        if name not in (n for n, _ in libraries):
            fail(f"--source {name} names no --library")
    components = gather(programs, libraries, sources)
    if mode == "notices":
        write_notices(out, components)
    else:
        write_copyright(out, components, {name for name, _ in programs})


if __name__ == "__main__":
    main(sys.argv)
