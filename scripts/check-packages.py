#!/usr/bin/env python3
"""Checks that every Debian package a build used is on a fresh machine once
scripts/install-deps.sh has run: named in its lists, pulled in by one of
those (Depends, Pre-Depends), or part of every Debian system (Essential, or
priority required, and what they pull in).

    python3 scripts/check-packages.py BUILD_DIR...

What a build used is read from the build itself, not from a list kept by
hand:
  - the headers every compilation read (the compiler's depfiles, *.d);
  - the shared libraries every program, test and extension loads (ldd);
  - the programs the scripts and tests run (cmake, the compilers, sqlite3,
    python3, node, npm, ...), where they are installed.
Each file is mapped to its package with dpkg -S. Files of the project
itself (the DuckDB it fetches into third_party/ included) are left out.
Prints the packages missing from install-deps.sh with a file of each, and
exits 1 when there are any.
"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The programs the scripts and the tests run besides the build's own.
PROGRAMS = ["cmake", "ctest", "make", "c++", "g++", "clang-14", "clang++-14", "llvm-symbolizer-14",
            "pkg-config", "sqlite3", "python3", "node", "npm", "nice", "tar", "sha256sum"]


def depfile_headers(build_dir):
    headers = set()
    for top, _, files in os.walk(build_dir):
        for name in files:
            if not name.endswith(".d"):
                continue
            with open(os.path.join(top, name), encoding="utf-8", errors="replace") as text:
                for word in text.read().replace("\\\n", " ").split():
                    if word.startswith("/") and not word.endswith(":"):
                        headers.add(os.path.normpath(word))
    return headers


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def loaded_libraries(build_dir):
    libraries = set()
    for top, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for name in files:
            path = os.path.join(top, name)
            if os.path.islink(path) or not is_elf(path) or name.endswith((".o", ".a")):
                continue
            result = subprocess.run(["ldd", path], capture_output=True, text=True)
            for line in result.stdout.splitlines():
                match = re.search(r"=>\s+(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(", line)
                if match:
                    libraries.add(match.group(1))
    return libraries


def programs():
    """Each program where the search path finds it; a copy installed by hand
    ahead of a packaged one (a version manager's shim) stands for the
    packaged one, which a fresh machine runs."""
    found = set()
    directories = [d for d in os.environ.get("PATH", "").split(os.pathsep) if d]
    for name in PROGRAMS:
        places = [os.path.join(d, name) for d in directories
                  if os.path.isfile(os.path.join(d, name)) and os.access(os.path.join(d, name), os.X_OK)]
        packaged = [p for p in places if p.startswith(("/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"))]
        if packaged or places:
            found.add((packaged or places)[0])
    return found


def outside_project(paths):
    kept = set()
    for path in paths:
        real = os.path.realpath(path)
        if real.startswith(ROOT + os.sep) or path.startswith(ROOT + os.sep):
            continue
        kept.add(path)
    return kept


def owners(paths):
    """{path: set of packages}; a path dpkg does not know is tried as its
    real path and on the other side of the /usr merge."""
    owner = {}

    def ask(batch):
        answers = {}
        for start in range(0, len(batch), 500):
            result = subprocess.run(["dpkg", "-S", *batch[start:start + 500]], capture_output=True, text=True)
            for line in result.stdout.splitlines():
                if line.startswith("diversion "):
                    continue
                packages, _, path = line.partition(": ")
                names = {p.strip().split(":")[0] for p in packages.split(",")}
                answers.setdefault(path.strip(), set()).update(names)
        return answers

    paths = sorted(paths)
    answers = ask(paths)
    unknown = []
    for path in paths:
        if path in answers:
            owner[path] = answers[path]
        else:
            unknown.append(path)
    candidates = {}
    for path in unknown:
        tries = [os.path.realpath(path)]
        for p in list(tries) + [path]:
            if p.startswith("/usr/"):
                tries.append(p[4:])
            else:
                tries.append("/usr" + p)
        candidates[path] = [t for t in dict.fromkeys(tries) if t != path]
    second = ask(sorted({t for ts in candidates.values() for t in ts}))
    for path, tries in candidates.items():
        for t in tries:
            if t in second:
                owner[path] = second[t]
                break
        else:
            owner[path] = set()
    return owner


def installed_packages():
    fields = "${Package}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}\t${Depends}\t${db:Status-Abbrev}\n"
    result = subprocess.run(["dpkg-query", "-W", "-f=" + fields], capture_output=True, text=True, check=True)
    packages = {}
    for line in result.stdout.splitlines():
        name, essential, priority, provides, pre, depends, status = (line.split("\t") + [""] * 7)[:7]
        if not status.startswith("ii"):
            continue
        packages[name] = {"essential": essential == "yes", "priority": priority,
                          "provides": [p.strip().split()[0].split(":")[0] for p in provides.split(",") if p.strip()],
                          "depends": [a for a in (pre + ("," if pre and depends else "") + depends).split(",") if a.strip()]}
    return packages


def closure(roots, packages):
    providers = {}
    for name, info in packages.items():
        for virtual in info["provides"]:
            providers.setdefault(virtual, set()).add(name)
    seen = set()
    todo = [r for r in roots if r in packages]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for alternatives in packages[name]["depends"]:
            # Every installed alternative counts: apt takes the first one
            # it can, which on a fresh machine is not always the one here.
            for alternative in alternatives.split("|"):
                dep = alternative.strip().split()[0].split(":")[0]
                for target in ([dep] if dep in packages else []) + sorted(providers.get(dep, ())):
                    if target not in seen:
                        todo.append(target)
    return seen


def candidate_dependencies(name):
    """The Depends and Pre-Depends of a package that is not installed here,
    from the package lists: what it would pull in on a fresh machine."""
    result = subprocess.run(["apt-cache", "show", "--no-all-versions", name], capture_output=True, text=True)
    names = set()
    for line in result.stdout.splitlines():
        if line.startswith(("Depends:", "Pre-Depends:")):
            for alternatives in line.partition(":")[2].split(","):
                for alternative in alternatives.split("|"):
                    if alternative.strip():
                        names.add(alternative.strip().split()[0].split(":")[0])
    return names


def named_in_install_deps():
    result = subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps.sh"), "--list"],
                            capture_output=True, text=True, check=True)
    return set(result.stdout.split())


def main(build_dirs):
    used = set()
    for build_dir in build_dirs:
        if not os.path.isdir(build_dir):
            continue
        used |= depfile_headers(build_dir)
        used |= loaded_libraries(build_dir)
    used |= programs()
    used = outside_project(used)
    owner = owners(used)
    packages = installed_packages()
    named = named_in_install_deps()
    base = [n for n, info in packages.items() if info["essential"] or info["priority"] == "required"]
    roots = set(named) | set(base)
    for name in named:
        if name not in packages:
            roots |= candidate_dependencies(name)
    allowed = closure(sorted(roots), packages)
    missing = {}
    unowned = []
    for path, names in sorted(owner.items()):
        if not names:
            unowned.append(path)
        elif not names & allowed:
            for name in names:
                missing.setdefault(name, path)
    print(f"check-packages: {len(used)} files the builds and tests used, from "
          f"{len({n for ns in owner.values() for n in ns})} packages; install-deps.sh names {len(named)}, "
          f"which with what they pull in and the base system make {len(allowed)}")
    for path in unowned:
        print(f"check-packages: no package owns {path} (a file installed by hand?)")
    for name, path in sorted(missing.items()):
        print(f"check-packages: {name} is used ({path}) but install-deps.sh neither names it nor pulls it in")
    if missing or unowned:
        return 1
    print("check-packages: every package used is named in install-deps.sh or pulled in")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["build"]))
