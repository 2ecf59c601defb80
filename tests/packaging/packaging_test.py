#!/usr/bin/env python3
"""The installed files as the desktop reads them: the menu entry, the
file-manager actions, the software-centre entry, the manual page, and the
Debian package as lintian judges it.

Usage: packaging_test.py <build folder>. The build is installed into a
temporary prefix first. A check whose tool is missing is skipped and says
so; exit status 77 when every check was skipped."""

import configparser
import gzip
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

SKIP = 77
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def read_ini(path):
    """A desktop-style file as a file manager reads it: groups of keys, the
    key's case kept, "=" the only separator (SelectionCount==1 is a value)."""
    parser = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=("#",), strict=True)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser


def check_desktop_entry(prefix, build):
    entry = os.path.join(prefix, "share/applications/kirabo.desktop")
    result = run(["desktop-file-validate", entry])
    assert result.returncode == 0 and not result.stdout.strip(), result.stdout + result.stderr
    keys = read_ini(entry)["Desktop Entry"]
    # The menu entry still takes a folder, but is never the folder type's handler.
    assert keys["Exec"] == "kirabo %f", keys["Exec"]
    assert "MimeType" not in keys, keys.get("MimeType")


def scratch_desktop(root, data_dirs, programs):
    """An environment whose XDG folders are all under `root`, with no desktop
    named, so xdg-mime and gio take the freedesktop.org rules as they are.
    gio passes over entries whose program is not on the PATH."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("XDG_", "KDE_", "GNOME_", "DESKTOP_SESSION", "DE"))}
    environment["PATH"] = os.pathsep.join(programs + [os.environ.get("PATH", "")])
    environment.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                       XDG_CONFIG_DIRS=os.path.join(root, "etc-xdg"), XDG_DATA_HOME=os.path.join(root, "data"),
                       XDG_DATA_DIRS=":".join(data_dirs), XDG_CACHE_HOME=os.path.join(root, "cache"))
    return environment


def default_folder_handler(tool, environment):
    if tool == "xdg-mime":
        return run(["xdg-mime", "query", "default", "inode/directory"], env=environment).stdout.strip()
    text = run(["gio", "mime", "inode/directory"], env=environment).stdout
    found = re.search(r"Default application for .inode/directory.: (\S+)", text)
    return found.group(1) if found else text


def check_folder_handler(prefix, build):
    """A file manager's entry for folders, where no mimeapps.list names one:
    installing Kirabo (whose data folder comes first, as /usr/local does)
    must leave the file manager the program that opens folders."""
    with tempfile.TemporaryDirectory() as root:
        manager = os.path.join(root, "system/applications")
        os.makedirs(manager)
        with open(os.path.join(manager, "pcmanfm.desktop"), "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=File Manager\nExec=pcmanfm %U\n"
                        "MimeType=inode/directory;\n")
        os.makedirs(os.path.join(root, "bin"))
        with open(os.path.join(root, "bin/pcmanfm"), "w") as program:
            program.write("#!/bin/sh\n")
        os.chmod(os.path.join(root, "bin/pcmanfm"), 0o755)
        for folder in (manager, os.path.join(prefix, "share/applications")):
            result = run(["update-desktop-database", folder])
            assert result.returncode == 0, result.stderr
        environment = scratch_desktop(root, [os.path.join(prefix, "share"), os.path.join(root, "system")],
                                      [os.path.join(prefix, "bin"), os.path.join(root, "bin")])
        for tool in ("xdg-mime", "gio"):
            if not shutil.which(tool):
                print(f"  {tool} not installed: not asked")
                continue
            handler = default_folder_handler(tool, environment)
            assert handler == "pcmanfm.desktop", f"{tool} names {handler!r} for folders"


# Each file-manager action: where it is installed, the group holding its
# label and command, the keys that make it an action on one folder, and the
# field code the file manager replaces with that folder's path.
ACTIONS = [
    ("Dolphin", "share/kio/servicemenus/kirabo.desktop", "Desktop Action renameWithKirabo",
     {"Desktop Entry": {"Type": "Service", "MimeType": "inode/directory;", "Actions": "renameWithKirabo;",
                        "X-KDE-MaxNumberOfUrls": "1"}}, "%f"),
    ("PCManFM, PCManFM-Qt, Caja", "share/file-manager/actions/kirabo.desktop", "Desktop Entry",
     {"Desktop Entry": {"Type": "Action", "Profiles": "folder;"},
      "X-Action-Profile folder": {"MimeTypes": "inode/directory;", "SelectionCount": "=1"}}, "%f"),
    ("Nemo", "share/nemo/actions/kirabo.nemo_action", "Nemo Action",
     {"Nemo Action": {"Extensions": "dir;", "Selection": "s"}}, "%F"),
]


# The keys each file manager takes the action's label from, the first one
# present: PCManFM (libfm) shows the Tooltip in place of the Name.
LABEL_KEYS = {"Dolphin": ["Name"], "PCManFM": ["Tooltip", "Name"], "PCManFM-Qt": ["Tooltip", "Name"],
              "Caja": ["Name"], "Nemo": ["Name"]}


def shown_label(keys, manager, language=""):
    for key in LABEL_KEYS[manager]:
        value = keys.get(f"{key}[{language}]" if language else key)
        if value:
            return value
    return None


def settings_value(config_home, key):
    path = os.path.join(config_home, "Tessaline/Kirabo.conf")
    if not os.path.exists(path):
        return None
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.startswith(key + "="):
            return line.split("=", 1)[1].rstrip("\r\n")
    return None


def run_action(prefix, command, folder, scratch, cwd=None):
    """Runs an action's command as the file manager would on `folder` (from
    `cwd`, else `scratch`): the installed program must take it as the one
    folder to list, which it keeps as the working folder, and start without
    an error."""
    os.makedirs(scratch, mode=0o700, exist_ok=True)
    config = os.path.join(scratch, "config")
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=config,
                       XDG_STATE_HOME=os.path.join(scratch, "state"), XDG_RUNTIME_DIR=scratch,
                       PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", ""))
    program = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, cwd=cwd or scratch)
    try:
        for _ in range(200):
            if settings_value(config, "RootDir") == folder or program.poll() is not None:
                break
            time.sleep(0.05)
        running = program.poll() is None
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            _, errors = program.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            _, errors = program.communicate()
    assert running, f"{command} ended at once: {errors}"
    assert settings_value(config, "RootDir") == folder, f"{command} did not list {folder}: {errors}"
    assert "kirabo:" not in errors, errors


def check_file_manager_actions(prefix, build):
    with tempfile.TemporaryDirectory() as scratch:
        # A folder name with a space and Japanese, as photo folders have.
        folder = os.path.join(scratch, "写真 2024")
        os.makedirs(folder)
        open(os.path.join(folder, "a.jpg"), "w").close()
        for manager, path, label_group, needed, code in ACTIONS:
            action = read_ini(os.path.join(prefix, path))
            for group, keys in needed.items():
                assert action.has_section(group), f"{manager}: no [{group}]"
                for key, value in keys.items():
                    assert action[group].get(key) == value, f"{manager}: {key}={action[group].get(key)!r}"
            labels = action[label_group]
            assert labels.get("Name") and labels.get("Name[ja]"), f"{manager}: the label is not in both languages"
            # The menu item says whose action it is, as each file manager labels it.
            for shown_by in manager.split(", "):
                for language in ("", "ja"):
                    label = shown_label(labels, shown_by, language)
                    assert label and "Kirabo" in label, f"{shown_by} labels the action {label!r}"
            command = labels.get("Exec") or action["X-Action-Profile folder"]["Exec"]
            assert command == f"kirabo {code}", f"{manager}: Exec={command}"
            # The file manager hands the path over as one argument.
            argv = [folder if word == code else word for word in shlex.split(command)]
            run_action(prefix, argv, folder, os.path.join(scratch, manager.split(",")[0]))


def check_nautilus_script(prefix, build):
    """The manual page's commands make the Nautilus script; run from a
    folder with nothing selected (no argument), it lists that folder, and
    with a folder selected, that one."""
    environment = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    page = os.path.join(prefix, "share/man/man1/kirabo.1.gz")
    text = run(["man", "-l", page], env=environment).stdout
    commands = [line.strip() for line in text.splitlines() if "nautilus/scripts" in line
                and line.strip().startswith(("mkdir", "printf", "chmod"))]
    assert [c.split()[0] for c in commands] == ["mkdir", "printf", "chmod"], commands
    with tempfile.TemporaryDirectory() as home:
        result = run(["sh", "-c", " && ".join(commands)], env=dict(os.environ, HOME=home))
        assert result.returncode == 0, result.stderr
        script = os.path.join(home, ".local/share/nautilus/scripts/Kirabo")
        assert os.access(script, os.X_OK), "the script is not executable"
        current = os.path.join(home, "写真 2024")
        selected = os.path.join(current, "selected")
        os.makedirs(selected)
        run_action(prefix, [script], current, os.path.join(home, "nothing selected"), cwd=current)
        run_action(prefix, [script, selected], selected, os.path.join(home, "one selected"), cwd=current)


def write_metainfo(out, website):
    result = run(["cmake", f"-DKIRABO_WEBSITE={website}", "-DPROJECT_VERSION=1.0",
                  f"-DMETAINFO_IN={SOURCE}/packaging/kirabo.metainfo.xml.in", f"-DMETAINFO_OUT={out}",
                  "-P", f"{SOURCE}/packaging/Metainfo.cmake"])
    assert result.returncode == 0, result.stdout + result.stderr
    return open(out, encoding="utf-8").read()


def check_metainfo(prefix, build):
    folder = os.path.join(prefix, "share/metainfo")
    files = os.listdir(folder)
    assert len(files) == 1 and files[0].endswith(".metainfo.xml"), files
    # The whole tree: the desktop entry the metadata names is the one installed.
    result = run(["appstreamcli", "validate-tree", "--no-net", prefix])
    assert result.returncode == 0, result.stdout + result.stderr
    # What a software centre shows: the description, in English and in Japanese.
    tree = ElementTree.parse(os.path.join(folder, files[0]))
    language = "{http://www.w3.org/XML/1998/namespace}lang"
    shown = {}
    for paragraph in tree.getroot().find("description"):
        lang = paragraph.get(language, "")
        shown[lang] = shown.get(lang, "") + " " + " ".join("".join(paragraph.itertext()).split())
    for feature, words in METAINFO_FEATURES:
        for lang, needed in words.items():
            for word in needed:
                assert word in shown.get(lang, ""), f"the description ({lang or 'en'}) lacks {word!r}: {feature}"
    with tempfile.TemporaryDirectory() as out:
        for website, addresses in (("", []), ("https://kirabo.test/", ["https://kirabo.test<",
                                                                       "https://kirabo.test/main-window.png"])):
            path = os.path.join(out, files[0])
            text = write_metainfo(path, website)
            result = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
            assert result.returncode == 0, f"with website {website!r}: " + result.stdout + result.stderr
            found = re.findall(r"https?://[^<\"]*", text)
            assert sorted(found) == sorted(a.rstrip("<") for a in addresses), found


def check_manual_page(prefix, build):
    page = os.path.join(prefix, "share/man/man1/kirabo.1.gz")
    with gzip.open(page) as compressed:
        compressed.read()
    environment = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-l", page], env=environment)
    assert result.returncode == 0 and not result.stderr.strip(), result.stderr
    text = " ".join(result.stdout.split())
    for needed in ("kirabo [FOLDER]", "--version", "kirabo-tmp-", "Kirabo.conf", "kirabo.ini",
                   "Ctrl+C", "Ctrl+Z", "Ctrl+S", "Ctrl+D", "Esc", "Thunar", "Nautilus", "apt remove",
                   "standard error", "KIRABO_TESTS=OFF"):
        assert needed in text, f"the page does not mention {needed}"
    for feature, words in FEATURES:
        for word in words:
            assert word in text, f"the page does not mention {word} ({feature})"


# The two things the program does that its peers do not, as the manual page
# and the software centre name them: words each must hold.
FEATURES = [
    ("the date order for photos, phones and videos", ["撮影日時でｿｰﾄ", "taken", "phones", "HEIC", "videos", "MP4"]),
    ("one number per shot", ["拡張子違いを同じ番号に", "IMG_0001.CR2", "IMG_0001.JPG", "one number"]),
]
METAINFO_FEATURES = [
    ("the date order", {"": ["taken", "phones", "HEIC", "videos", "MP4"], "ja": ["撮影した順", "スマートフォン", "動画"]}),
    ("one number per shot", {"": ["one number per shot", "IMG_0001.CR2"], "ja": ["拡張子違いを同じ番号に", "同じ番号"]}),
]


def check_debian_package(prefix, build):
    with tempfile.TemporaryDirectory() as out:
        result = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
        assert result.returncode == 0, result.stdout + result.stderr
        package = [name for name in os.listdir(out) if name.endswith(".deb")]
        assert len(package) == 1, os.listdir(out)
        deb = os.path.join(out, package[0])
        fields = run(["dpkg-deb", "-f", deb, "Recommends", "Maintainer"]).stdout
        assert "qt6-wayland" in fields, fields
        assert re.search(r"^Maintainer: .+ <[^@<>\s]+@[^@<>\s]+\.[^@<>\s]+>$", fields, re.M), fields
        listing = run(["dpkg-deb", "-c", deb]).stdout
        for installed in ("usr/bin/kirabo", "usr/libexec/kirabo/kirabo-date-reader",
                          "usr/share/man/man1/kirabo.1.gz", "usr/share/metainfo/",
                          "usr/share/doc/kirabo/copyright", "usr/share/doc/kirabo/changelog.gz",
                          "usr/share/kio/servicemenus/kirabo.desktop", "usr/share/file-manager/actions/kirabo.desktop",
                          "usr/share/nemo/actions/kirabo.nemo_action"):
            assert installed in listing, f"{installed} is not in the package"
        if not shutil.which("lintian"):
            print("  lintian not installed: the package is not checked by it")
            return
        result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb])
        print("  lintian: " + (result.stdout.strip().replace("\n", "\n  lintian: ") or "nothing to say"))
        assert result.returncode == 0 and not re.search(r"^E: ", result.stdout, re.M), result.stdout + result.stderr
        # Every warning kept is named in the README, with its reason.
        readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
        for tag in sorted(set(re.findall(r"^W: kirabo[^:]*: (\S+)", result.stdout, re.M))):
            assert tag in readme, f"lintian warns {tag}, which the README does not explain"


CHECKS = [
    ("desktop entry", ["desktop-file-validate"], check_desktop_entry),
    ("folders stay the file manager's", ["update-desktop-database", "xdg-mime"], check_folder_handler),
    ("file-manager actions", [], check_file_manager_actions),
    ("software-centre entry", ["appstreamcli", "cmake"], check_metainfo),
    ("manual page", ["man"], check_manual_page),
    ("Nautilus script", ["man"], check_nautilus_script),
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
