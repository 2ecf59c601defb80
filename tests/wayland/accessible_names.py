#!/usr/bin/env python3
"""What a screen reader hears of the main window: the built program is
started on a small folder and its accessibility tree is read over the
accessibility bus (AT-SPI). Run by on_weston.py --accessibility.

Usage: accessible_names.py <program>. Exits 77 (skipped), saying why, when
the AT-SPI bindings are missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError):
    # The bindings belong to the system's Python; another python3 may come
    # first on the PATH.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
            and not os.environ.get("KIRABO_ATSPI_RETRY"):
        os.environ["KIRABO_ATSPI_RETRY"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("SKIP: the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0) are not installed")
    sys.exit(SKIP)

# Roles a user reaches and acts on: each must have a name to be spoken.
CONTROL_ROLES = {"push button", "text", "combo box", "list", "list item", "menu item", "check menu item",
                 "radio menu item", "spin button", "image"}

# (role, name, description or None for any) that must be there.
EXPECTED = [
    ("combo box", None, "新しいﾌｧｲﾙ名の先頭に付ける文字列。一覧は以前に使った文字列"),
    ("text", "ﾌｧｲﾙ名", None),
    ("text", "連番開始番号", "最初のﾌｧｲﾙに付ける番号"),
    ("push button", "1 増やす", None),
    ("push button", "1 減らす", None),
    ("text", "拡張子", None),
    ("list", "変更前のﾌｧｲﾙ名", None),
    ("list", "変更後のﾌｧｲﾙ名", None),
    ("list item", "a.jpg", None),
    ("list item", "NEW00.jpg", None),
    # A row whose rename cannot succeed says so and why, not only in red.
    ("list item", "NEW01.jpg (変更できません)", "変更できません: 新しい名前のﾌｧｲﾙかﾌｫﾙﾀﾞが既にあります"),
    ("push button", "変更開始(R)", None),
    ("push button", "ﾌｫﾙﾀﾞの変更(C)...", None),
    ("push button", "終了(X)", None),
    ("menu item", "元に戻す(U)", None),
    ("menu item", "Kirabo の終了(X)", None),
    ("menu item", "大文字に統一(L)", None),
    ("menu item", "名前でｿｰﾄ(N)", None),
    ("menu item", "ﾊﾞｰｼﾞｮﾝ情報(A)...", None),
]


def find_application(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application and application.get_process_id() == pid and application.get_child_count() > 0:
                window = application.get_child_at_index(0)
                # The window is listed once its controls are.
                if window and window.get_child_count() > 0:
                    return application
        time.sleep(0.1)
    return None


def walk(node, found, depth=0):
    found.append(node)
    if depth < 15:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child:
                walk(child, found, depth + 1)
    return found


def labels_of(node):
    names = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            for i in range(relation.get_n_targets()):
                names.append(relation.get_target(i).get_name())
    return names


def main():
    program = os.path.abspath(sys.argv[1])
    sandbox = tempfile.mkdtemp(prefix="kirabo-atspi-")
    # Long enough for the path label to show it cut short.
    folder = os.path.join(sandbox, "photos-of-the-long-summer-holiday")
    os.makedirs(os.path.join(folder, "NEW01.jpg"))  # a folder holds the second row's new name
    for name in ("a.jpg", "b.jpg"):
        open(os.path.join(folder, name), "w").close()
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(sandbox, "config"),
                       XDG_STATE_HOME=os.path.join(sandbox, "state"))
    process = subprocess.Popen([program, folder], env=environment)
    failures = []
    try:
        application = find_application(process.pid)
        if application is None:
            print("FAIL: the program did not appear on the accessibility bus")
            return 1
        nodes = walk(application, [])
        seen = [(node.get_role_name(), node.get_name(), node.get_description()) for node in nodes]

        for role, name, description in EXPECTED:
            if not any(r == role and (name is None or n == name) and (description is None or d == description)
                       for r, n, d in seen):
                failures.append(f"no {role} named {name!r} described {description!r}")
        if ("label", folder + "/", "作業中のﾌｫﾙﾀﾞ") not in seen:
            failures.append(f"the path label does not say the whole folder {folder}/")
        for role, name, _ in seen:
            if role in CONTROL_ROLES and not name:
                failures.append(f"a {role} without a name")
        # The prefix box is spoken with its label's caption.
        combo = [node for node in nodes if node.get_role_name() == "combo box"]
        if not combo or "ﾌｧｲﾙ名 :" not in labels_of(combo[0]):
            failures.append("the prefix box is not labelled by 'ﾌｧｲﾙ名 :'")
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(sandbox, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("What the bus shows:")
        for role, name, description in seen:
            print(f"  {role!r} {name!r} {description!r}")
        return 1
    print(f"PASS: {len(EXPECTED)} expected names found; every control has a name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
