#!/usr/bin/env python3
"""The Debian package: `cpack -G DEB` from the build, and what the .deb says.

Makes the package into a temporary directory (the system is not touched)
and checks it with dpkg-deb:

  - Package and Version as the build sets them, and Recommends names an
    installed font package with the full-width colon U+FF1A, which the X11
    window draws in its instructions;
  - every library an ELF file in the package needs is either in the package
    or comes from a package named in Depends (dpkg-shlibdeps' work), and the
    package's own library is not asked for from elsewhere;
  - the package's library has a shlibs entry, so packages built against it
    get their Depends too, and ldconfig runs after it is installed;
  - everything lies under /usr, and the ELF files are stripped.

    package_test.py --build DIR --version V --multiarch TRIPLET
"""
import argparse
import os
import re
import shutil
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
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kw)


def make_package(build, tmp):
    made = run(["cpack", "-G", "DEB", "-B", tmp], cwd=build)
    if not check(made.returncode == 0, "cpack -G DEB:\n" + made.stdout + made.stderr):
        sys.exit(1)
    debs = [f for f in os.listdir(tmp) if f.endswith(".deb")]
    if not check(len(debs) == 1, "one .deb made: %s" % debs):
        sys.exit(1)
    return os.path.join(tmp, debs[0])


def depends_packages(field):
    """The package names in a Depends field, alternatives included."""
    return {re.split(r"[\s(:]", alt.strip())[0] for part in field.split(",") for alt in part.split("|")}


def system_package_of(soname, multiarch):
    """The Debian package that holds the system's copy of a library for the
    build's target (its multiarch directories; a cross build's libraries
    are not the build machine's)."""
    for directory in ("/lib/" + multiarch, "/usr/lib/" + multiarch, "/lib", "/usr/lib"):
        path = os.path.join(directory, soname)
        if not os.path.exists(path):
            continue
        # dpkg knows a file by the path its package ships it at, which on a
        # merged /usr may be either of the two.
        for candidate in (path, os.path.realpath(path), path.replace("/usr/lib/", "/lib/", 1),
                          path.replace("/lib/", "/usr/lib/", 1)):
            owner = run(["dpkg", "-S", candidate])
            if owner.returncode == 0:
                return owner.stdout.split(":")[0]
    return None


def check_font(recommends):
    """A recommended package holds a font that fontconfig says covers U+FF1A."""
    covering = set(run(["fc-list", ":charset=ff1a", "file"]).stdout.replace(":", "").split())
    for package in depends_packages(recommends):
        files = run(["dpkg", "-L", package]).stdout.split()
        if covering & set(files):
            return
    check(False, "Recommends (%s) names an installed font package with U+FF1A; fonts with it: %s" %
          (recommends, sorted(covering)))


def elf_files(root):
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--multiarch", required=True, help="the target's triplet (CMAKE_LIBRARY_ARCHITECTURE)")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="orvane-package-")
    try:
        deb = make_package(args.build, tmp)
        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Recommends"]).stdout
        field = dict(re.findall(r"^(\w+): (.*)$", fields, re.M))
        check(field.get("Package") == "orvane", "Package: %s" % field.get("Package"))
        check(field.get("Version", "").startswith(args.version + "-"), "Version: %s" % field.get("Version"))
        check_font(field.get("Recommends", ""))
        depends = depends_packages(field.get("Depends", ""))

        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        listing = run(["dpkg-deb", "-c", deb]).stdout
        paths = [line.split()[5] for line in listing.splitlines()]
        check(all(p.startswith("./usr/") or p in ("./",) for p in paths),
              "everything under /usr: %s" % [p for p in paths if not p.startswith("./usr/")])
        packaged = {os.path.basename(p) for p in paths}

        for path in elf_files(root):
            where = os.path.relpath(path, root)
            sections = run(["readelf", "-S", "-W", path]).stdout
            check(".debug_info" not in sections, "%s is stripped" % where)
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                                run(["readelf", "-d", "-W", path]).stdout)
            for soname in needed:
                if soname in packaged:
                    continue  # the package's own library
                owner = system_package_of(soname, args.multiarch)
                check(owner is not None and owner in depends,
                      "%s needs %s (package %s), which Depends names: %s" %
                      (where, soname, owner, field.get("Depends")))
        check("libtolvsdk" not in field.get("Depends", ""), "Depends does not ask for libtolvsdk elsewhere")

        control = os.path.join(tmp, "control")
        run(["dpkg-deb", "-e", deb, control])
        shlibs_path = os.path.join(control, "shlibs")
        shlibs = open(shlibs_path).read() if os.path.exists(shlibs_path) else ""
        check(re.match(r"libtolvsdk 1 orvane \(", shlibs), "shlibs names libtolvsdk 1: %r" % shlibs)
        postinst_path = os.path.join(control, "postinst")
        postinst = open(postinst_path).read() if os.path.exists(postinst_path) else ""
        check("ldconfig" in postinst, "postinst runs ldconfig")
    finally:
        shutil.rmtree(tmp)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
    print("the package holds what it should and depends on what it needs")


if __name__ == "__main__":
    main()
