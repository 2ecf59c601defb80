#!/usr/bin/env python3
"""The installed files as the desktop reads them: the menu entry, the
software-centre entry, the manual page and the Debian package's relations.

Usage: packaging_test.py <build folder>. The build is installed into a
temporary prefix first. A check whose tool is missing is skipped and says
so; exit status 77 when every check was skipped."""

import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def check_desktop_entry(prefix, build):
    entry = os.path.join(prefix, "share/applications/kirabo.desktop")
    result = run(["desktop-file-validate", entry])
    assert result.returncode == 0 and not result.stdout.strip(), result.stdout + result.stderr
    keys = dict(line.split("=", 1) for line in open(entry, encoding="utf-8") if "=" in line)
    # A folder handed over by the file manager ("Open With") reaches the program.
    assert keys["Exec"].strip() == "kirabo %f", keys["Exec"]
    assert "inode/directory" in keys["MimeType"].split(";"), keys["MimeType"]


def check_metainfo(prefix, build):
    folder = os.path.join(prefix, "share/metainfo")
    files = os.listdir(folder)
    assert len(files) == 1 and files[0].endswith(".metainfo.xml"), files
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", os.path.join(folder, files[0])])
    assert result.returncode == 0, result.stdout + result.stderr
    # The whole tree: the desktop entry the metadata names is the one installed.
    result = run(["appstreamcli", "validate-tree", "--no-net", prefix])
    assert result.returncode == 0, result.stdout + result.stderr


def check_manual_page(prefix, build):
    page = os.path.join(prefix, "share/man/man1/kirabo.1")
    environment = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-l", page], env=environment)
    assert result.returncode == 0 and not result.stderr.strip(), result.stderr
    text = " ".join(result.stdout.split())
    for needed in ("kirabo [FOLDER]", "--version", "kirabo-tmp-", "Kirabo.conf", "kirabo.ini"):
        assert needed in text, f"the page does not mention {needed}"


def check_debian_package(prefix, build):
    with tempfile.TemporaryDirectory() as out:
        result = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
        assert result.returncode == 0, result.stdout + result.stderr
        package = [name for name in os.listdir(out) if name.endswith(".deb")]
        assert len(package) == 1, os.listdir(out)
        fields = run(["dpkg-deb", "-f", os.path.join(out, package[0]), "Recommends"]).stdout
        assert "qt6-wayland" in fields, fields
        listing = run(["dpkg-deb", "-c", os.path.join(out, package[0])]).stdout
        for installed in ("usr/bin/kirabo", "usr/share/man/man1/kirabo.1", "usr/share/metainfo/",
                          "usr/share/doc/kirabo/copyright"):
            assert installed in listing, f"{installed} is not in the package"


CHECKS = [
    ("desktop entry", ["desktop-file-validate"], check_desktop_entry),
    ("software-centre entry", ["appstreamcli"], check_metainfo),
    ("manual page", ["man"], check_manual_page),
    ("Debian package", ["cpack", "dpkg-deb"], check_debian_package),
]


def main():
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as prefix:
        result = run(["cmake", "--install", build, "--prefix", prefix])
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            return 1
        failed = skipped = 0
        for name, tools, check in CHECKS:
            missing = [tool for tool in tools if not shutil.which(tool)]
            if missing:
                print(f"SKIP {name}: {', '.join(missing)} not installed")
                skipped += 1
                continue
            try:
                check(prefix, build)
                print(f"PASS {name}")
            except AssertionError as error:
                print(f"FAIL {name}: {error}")
                failed += 1
    if failed:
        return 1
    return SKIP if skipped == len(CHECKS) else 0


if __name__ == "__main__":
    sys.exit(main())
