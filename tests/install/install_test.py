#!/usr/bin/env python3
"""The installed tree, used from where it was moved to.

Installs the build with `cmake --install` into a temporary prefix, moves the
whole tree elsewhere (so no path of the install time can be what makes it
work) and checks from there:

  - each program loads its libraries from the moved tree (RUNPATH
    $ORIGIN/../lib), and those that answer --version print
    "<name> <version>" and exit 0;
  - the library has its SONAME and no RUNPATH, and the X11 module is there
    when the build made it;
  - the library installs TolvSdk.h and its types header tolvsdk_types.h,
    and no header a system's could be taken for (windows.h, wintypes.h);
  - tolvsdk.pc gives flags with which a small program compiles (-Werror)
    against the installed header alone, links against the installed library
    and runs;
  - every call the header declares and every function the library exports
    has a manual page, and every page renders without a warning;
  - the desktop entry starts an installed program and names an installed
    icon, whose PNGs are the sizes their directories say;
  - dimodule's bash completion is in bash-completion's directory, is bash
    without a syntax error, and completes dimodule's commands and options.

    install_test.py --build DIR --version V --cxx CXX --pkg-config PC
                    [--cxx-flag FLAG]... [--program NAME]... [--versioned NAME]...
                    [--module PATH]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def run(args, **kw):
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("timeout", 60)
    return subprocess.run(args, capture_output=True, text=True, **kw)


def clean_env(**extra):
    """The environment a user would run in: no library path, no display."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "DISPLAY", "PKG_CONFIG_PATH")}
    env.update(extra)
    return env


def dynamic(path):
    """Returns the dynamic section's entries as {tag: [values]}."""
    out = run(["readelf", "-d", "-W", path]).stdout
    entries = {}
    for tag, value in re.findall(r"\((\w+)\)\s+[^\[]*\[([^\]]*)\]", out):
        entries.setdefault(tag, []).append(value)
    return entries


def install_and_move(build, tmp):
    staged = os.path.join(tmp, "staged")
    result = run(["cmake", "--install", build, "--prefix", staged], timeout=120)
    if not check(result.returncode == 0, "cmake --install: " + result.stderr.strip()):
        sys.exit(1)
    moved = os.path.join(tmp, "elsewhere", "tree")
    os.makedirs(os.path.dirname(moved))
    os.rename(staged, moved)
    return moved


def check_programs(build, tree, programs, versioned, version):
    for name in programs:
        # The build tree's programs look in the same place, so a moved build runs too.
        built = dynamic(os.path.join(build, "bin", name)).get("RUNPATH")
        check(built == ["$ORIGIN/../lib"], "build/bin/%s: RUNPATH is $ORIGIN/../lib, not %s" % (name, built))
        path = os.path.join(tree, "bin", name)
        if not check(os.access(path, os.X_OK), "bin/%s installed" % name):
            continue
        check(dynamic(path).get("RUNPATH") == ["$ORIGIN/../lib"],
              "%s: RUNPATH is $ORIGIN/../lib, not %s" % (name, dynamic(path).get("RUNPATH")))
        # The dynamic loader resolves the program's libraries without running it.
        loaded = run([path], env=clean_env(LD_TRACE_LOADED_OBJECTS="1"))
        check(loaded.returncode == 0 and "not found" not in loaded.stdout,
              "%s loads from the moved tree:\n%s" % (name, loaded.stdout))
        if "libtolvsdk.so" in loaded.stdout:
            check(os.path.join(tree, "bin", "../lib/libtolvsdk.so.1") in loaded.stdout,
                  "%s takes libtolvsdk.so.1 from the moved tree:\n%s" % (name, loaded.stdout))
        if name in versioned:
            answer = run([path, "--version"], env=clean_env(), timeout=10)
            check(answer.returncode == 0 and answer.stdout == "%s %s\n" % (name, version),
                  "%s --version: exit %d, %r" % (name, answer.returncode, answer.stdout))


def check_library(tree, module):
    lib = os.path.join(tree, "lib", "libtolvsdk.so.1")
    if check(os.path.exists(lib), "lib/libtolvsdk.so.1 installed"):
        entries = dynamic(lib)
        check(entries.get("SONAME") == ["libtolvsdk.so.1"], "SONAME libtolvsdk.so.1: %s" % entries)
        check("RUNPATH" not in entries and "RPATH" not in entries, "the library has no RUNPATH")
    check(os.path.realpath(os.path.join(tree, "lib", "libtolvsdk.so")) == os.path.realpath(lib),
          "lib/libtolvsdk.so links to libtolvsdk.so.1")
    if module:
        check(os.path.exists(os.path.join(tree, module)), module + " installed")


# The library's headers, and all the installed tree has under include/.
HEADERS = {"tolvsdk/TolvSdk.h", "tolvsdk/tolvsdk_types.h"}


def check_headers(tree):
    include = os.path.join(tree, "include")
    found = set()
    for dirpath, _, filenames in os.walk(include):
        found |= {os.path.relpath(os.path.join(dirpath, f), include) for f in filenames}
    check(found == HEADERS, "include/ holds %s, not %s" % (sorted(HEADERS), sorted(found)))


SMALL_PROGRAM = r"""
#include <TolvSdk.h>
#include <cstdio>

static_assert(sizeof(DWORD) == 4 && sizeof(HANDLE) == sizeof(void*), "the library's sizes");

// What needs no line: a bad connection string is refused, and the calls
// take INVALID_HANDLE_VALUE without doing anything.
int main()
{
    HANDLE port = uart_Open("no comma here");
    DWORD value = 7;
    bool ok = port == INVALID_HANDLE_VALUE && uart_Close(port) == FALSE &&
              !tolv_ReadDI(port, 1 | REMOTE_MODULE_BIT, 8, &value) &&
              !tolv_ReadDILatch(port, 1 | REMOTE_MODULE_BIT, 8, DI_LATCH_HIGH, &value) &&
              !tolv_ClearDILatch(port, 1) && value == 7;
    std::puts(ok ? "refused" : "accepted");
    return ok ? 0 : 1;
}
"""


def check_pkg_config(tree, tmp, cxx, pkg_config, version):
    env = clean_env(PKG_CONFIG_PATH=os.path.join(tree, "lib", "pkgconfig"))
    modversion = run([pkg_config, "--modversion", "tolvsdk"], env=env)
    check(modversion.stdout.strip() == version, "pkg-config --modversion: %r" % modversion.stdout)
    flags = run([pkg_config, "--cflags", "--libs", "tolvsdk"], env=env)
    if not check(flags.returncode == 0, "pkg-config tolvsdk: " + flags.stderr):
        return
    source = os.path.join(tmp, "user.cpp")
    binary = os.path.join(tmp, "user")
    with open(source, "w") as f:
        f.write(SMALL_PROGRAM)
    built = run(cxx + ["-Wall", "-Wextra", "-Werror", source, "-o", binary] + flags.stdout.split(),
                env=env, timeout=120)
    if not check(built.returncode == 0, "the small program builds:\n" + built.stderr):
        return
    ran = run([binary], env=clean_env(LD_LIBRARY_PATH=os.path.join(tree, "lib")))
    check(ran.returncode == 0 and ran.stdout == "refused\n",
          "the small program runs: exit %d, %r" % (ran.returncode, ran.stdout))


def declared_calls(header):
    with open(header) as f:
        text = f.read()
    return set(re.findall(r"^\w+\**\s+\**(\w+)\s*\(", text, re.M))


def exported_functions(lib):
    out = run(["readelf", "--dyn-syms", "-W", lib]).stdout
    return {m.group(1) for m in re.finditer(r"FUNC\s+GLOBAL\s+DEFAULT\s+\d+\s+(\w+)", out)}


def check_manual(tree, programs, version):
    man = os.path.join(tree, "share", "man")
    documented = {name[:-2] for name in os.listdir(os.path.join(man, "man3"))}
    header = os.path.join(tree, "include", "tolvsdk", "TolvSdk.h")
    for call in sorted(declared_calls(header) | exported_functions(
            os.path.join(tree, "lib", "libtolvsdk.so.1"))):
        check(call in documented, "man3/%s.3 for %s" % (call, call))
    pages = [os.path.join("man1", p + ".1") for p in programs] + \
            [os.path.join("man3", p) for p in sorted(os.listdir(os.path.join(man, "man3")))]
    for page in pages:
        if not check(os.path.exists(os.path.join(man, page)), page + " installed"):
            continue
        # groff: every warning on; .so pages are read from the manual's root.
        rendered = run(["groff", "-man", "-Tutf8", "-ww", "-s", "-I", man, page], cwd=man)
        text = plain(rendered.stdout)
        check(rendered.returncode == 0 and not rendered.stderr and "NAME" in text,
              "%s renders with groff: %s" % (page, rendered.stderr.strip()))
        check("Orvane " + version in text, "%s names the release Orvane %s" % (page, version))
        if shutil.which("man"):
            shown = run(["man", "-l", page], cwd=man, env=clean_env(MANWIDTH="80", MAN_KEEP_FORMATTING=""))
            check(shown.returncode == 0 and "NAME" in plain(shown.stdout),
                  "man -l %s: %s" % (page, shown.stderr.strip()))


def plain(text):
    """Rendered manual text without its bold and underline (overstrikes, SGR)."""
    return re.sub(r"\x1b\[[0-9;]*m", "", re.sub(r".\x08", "", text))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_desktop(tree):
    entry = os.path.join(tree, "share", "applications", "orvane.desktop")
    if not os.path.exists(entry):
        return  # a build without the X11 window
    with open(entry) as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    program = fields.get("Exec", "").split()[0] if fields.get("Exec") else ""
    check(os.access(os.path.join(tree, "bin", program), os.X_OK),
          "the desktop entry's Exec %r is installed" % program)
    for size in (16, 32):
        icon = os.path.join(tree, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                            fields.get("Icon", "") + ".png")
        check(os.path.exists(icon) and png_size(icon) == (size, size),
              "icon %s is a %dx%d PNG" % (icon, size, size))


def check_completion(tree, programs):
    if "dimodule" not in programs:
        return
    script = os.path.join(tree, "share", "bash-completion", "completions", "dimodule")
    if not check(os.path.isfile(script), "share/bash-completion/completions/dimodule installed"):
        return
    check(run(["bash", "-n", script]).returncode == 0, "%s is bash without a syntax error" % script)
    # The completion as bash calls it, with bash-completion's helper stood in
    # for when the package is not installed: COMP_WORDS in, COMPREPLY out.
    probe = r"""
        _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};
                             words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
        source "$1"
        complete() { :; }
        ask() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _dimodule; echo "${COMPREPLY[*]}"; }
        ask dimodule ''
        ask dimodule watch COM1: --c
        ask dimodule find COM1: -b ''
    """
    said = run(["bash", "-c", probe, "probe", script]).stdout.splitlines()
    check(len(said) == 3 and said[0].split()[:4] == ["read", "clear", "watch", "find"],
          "dimodule completes its commands: %r" % said)
    check(len(said) == 3 and set(said[1].split()) == {"--channels", "--count"},
          "dimodule watch completes its options: %r" % said)
    check(len(said) == 3 and "9600,19200,38400,57600,115200" in said[2].split(),
          "dimodule find completes its rates: %r" % said)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--pkg-config", required=True)
    parser.add_argument("--cxx-flag", action="append", default=[])
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--versioned", action="append", default=[])
    parser.add_argument("--module")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="orvane-install-")
    try:
        tree = install_and_move(args.build, tmp)
        check_programs(args.build, tree, args.program, args.versioned, args.version)
        check_library(tree, args.module)
        check_headers(tree)
        check_pkg_config(tree, tmp, [args.cxx] + args.cxx_flag, args.pkg_config, args.version)
        check_manual(tree, args.program, args.version)
        check_desktop(tree)
        check_completion(tree, args.program)
        check(os.path.exists(os.path.join(tree, "share", "doc", "orvane", "README.md")),
              "share/doc/orvane/README.md installed")
    finally:
        shutil.rmtree(tmp)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
    print("the moved install tree works")


if __name__ == "__main__":
    main()
