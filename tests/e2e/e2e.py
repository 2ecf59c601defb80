#!/usr/bin/env python3
"""Kirabo end to end on a real X server.

Starts Xvfb, a temporary folder of files and private XDG folders, then drives
the built program only from outside: key presses through xdotool (XTEST) and,
for the close box, the WM_DELETE_WINDOW message a window manager would send.
It checks what a user would find afterwards: the names and contents of the
files, the journal and the settings file. It also fails when the program
prints a sanitizer report or does not exit cleanly.

Usage: e2e.py /path/to/kirabo
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
MAIN_TITLE = "^Kirabo$"
CONFIRM_TITLE = "^確認$"
FOLDER_DIALOG_TITLE = "^ﾌｫﾙﾀﾞｰの変更$"
ABOUT_TITLE = "^Kirabo のﾊﾞｰｼﾞｮﾝ情報$"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                   "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
                   "runtime error:")

children = []


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_for(what, probe, timeout=15.0, every=0.05):
    """Polls probe() until it returns something true; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(every)


# ---------------------------------------------------------------- X server

def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(write_end)
    number = b""
    end = time.monotonic() + 15
    while not number.endswith(b"\n"):
        check(time.monotonic() < end and xvfb.poll() is None, "Xvfb did not start")
        chunk = os.read(read_end, 16)
        check(chunk, "Xvfb closed its display pipe without a display number")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    log(f"Xvfb on {os.environ['DISPLAY']}")


def xdotool(*args, check_rc=True):
    run = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if check_rc and run.returncode != 0:
        raise Failure(f"xdotool {' '.join(args)} failed: {run.stderr.strip()}")
    return run.stdout.strip()


def visible_windows(title):
    out = xdotool("search", "--onlyvisible", "--name", title, check_rc=False)
    return [int(w) for w in out.split()]


def focused_window():
    run = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return int(run.stdout) if run.returncode == 0 and run.stdout.strip().isdigit() else None


def wait_window(title, besides=(), timeout=20.0, process=None):
    def probe():
        if process is not None and process.poll() is not None:
            raise Failure(f"the program ended with status {process.returncode} before showing {title}")
        found = [w for w in visible_windows(title) if w not in besides]
        return found[0] if found else None
    return wait_for(f"a window titled {title}", probe, timeout)


def wait_gone(window, title, timeout=15.0):
    wait_for(f"window {window} ({title}) to close", lambda: window not in visible_windows(title), timeout)


def wait_focus(window, timeout=1.0):
    """Waits until the window has the keyboard focus. With no window manager
    on the server, a window that does not take the focus itself is given it,
    as clicking on it would."""
    try:
        wait_for(f"focus on window {window}", lambda: focused_window() == window, timeout)
    except Failure:
        log(f"  (giving window {window} the focus)")
        xdotool("windowfocus", "--sync", str(window))


def keys(*names):
    xdotool("key", "--delay", "40", *names)


def type_text(text):
    xdotool("type", "--delay", "40", text)


def position(window):
    out = xdotool("getwindowgeometry", str(window))
    match = re.search(r"Position: (-?\d+),(-?\d+)", out)
    check(match, f"no position in {out!r}")
    return int(match.group(1)), int(match.group(2))


def send_close(window):
    """What the close box does: a WM_DELETE_WINDOW client message."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):  # XClientMessageEvent padded to sizeof(XEvent)
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(ClientMessage)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    event = ClientMessage(type=33, window=window, format=32,  # 33: ClientMessage
                          message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    check(x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)), "XSendEvent failed")
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class StatusBarPixels:
    """Reads the pixels of the bottom rows of a window (its status bar)
    straight from the X server, to see that the window paints."""

    def __init__(self, window, rows=18):
        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the X display")
        out = xdotool("getwindowgeometry", str(window))
        match = re.search(r"Geometry: (\d+)x(\d+)", out)
        check(match, f"no geometry in {out!r}")
        self.window, self.width, self.height, self.rows = window, int(match.group(1)), int(match.group(2)), rows

    def read(self):
        image = self.x11.XGetImage(self.display, self.window, 0, self.height - self.rows, self.width, self.rows,
                                   0xFFFFFFFF, 2)  # 2: ZPixmap
        check(image, "XGetImage failed")
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        self.x11.XDestroyImage(image)
        return data

    def close(self):
        self.x11.XCloseDisplay(self.display)


# ---------------------------------------------------------------- files

def snapshot(folder):
    """Every entry of the folder: a file's name with its content, a folder's name with None."""
    entries = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            entries[name] = None
        else:
            with open(path, "rb") as f:
                entries[name] = f.read()
    return entries


def make_files(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(f"content of {name} in {os.path.basename(folder)}\n".encode())
    return snapshot(folder)


def renamed(before, mapping):
    """The folder expected after renaming: each old name's content under its new name."""
    after = {name: content for name, content in before.items() if name not in mapping}
    for old, new in mapping.items():
        check(new not in after, f"test table maps two files to {new}")
        after[new] = before[old]
    return after


def describe(expected, actual):
    lines = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            lines.append(f"  missing  {name}")
        elif name not in expected:
            lines.append(f"  extra    {name} ({actual[name]!r})")
        elif expected[name] != actual[name]:
            lines.append(f"  content  {name}: {actual[name]!r}, expected {expected[name]!r}")
    return "\n".join(lines)


def wait_folder(folder, expected, what, timeout=15.0):
    try:
        wait_for(what, lambda: snapshot(folder) == expected, timeout)
    except Failure:
        raise Failure(f"{what}: {folder} differs\n{describe(expected, snapshot(folder))}")


def read_ini(path):
    """Sections and keys in lower case; values trimmed and unquoted once."""
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].strip().lower(), {})
            elif "=" in line and current is not None and not line.startswith(";"):
                key, value = line.split("=", 1)
                value = value.strip()
                if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                    value = value[1:-1]
                current[key.strip().lower()] = value
    return sections


def check_journal(path, mapping):
    journal = read_ini(path)
    check(journal.get("itemcount", {}).get("count") == str(len(mapping) - 1),
          f"journal count {journal.get('itemcount')} for {len(mapping)} files")
    for i, (old, new) in enumerate(mapping.items()):
        check(journal["oldname"].get(f"name{i}") == old, f"journal OldName Name{i} is not {old}")
        check(journal["newname"].get(f"name{i}") == new, f"journal NewName Name{i} is not {new}")


# ---------------------------------------------------------------- the program

class Kirabo:
    def __init__(self, folder, config, state, log_name):
        self.stderr_path = os.path.join(os.path.dirname(config), log_name)
        runtime = os.path.join(os.path.dirname(config), "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_STATE_HOME=state, XDG_RUNTIME_DIR=runtime)
        env["QT_QPA_PLATFORM"] = "xcb"  # the X server started here, even inside a Wayland session
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([PROGRAM], cwd=folder, env=env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        children.append(self.process)
        self.window = wait_window(MAIN_TITLE, timeout=30, process=self.process)
        wait_focus(self.window)

    def confirm_run(self):
        """Answers OK in the confirmation box that the start button opens."""
        box = wait_window(CONFIRM_TITLE)
        wait_focus(box)
        keys("Return")
        wait_gone(box, CONFIRM_TITLE)
        wait_focus(self.window)

    def road(self, prefix, start):
        """Prefix, Enter, start number, Enter, Enter on the start button."""
        keys("ctrl+a")
        type_text(prefix)
        keys("Return", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        type_text(str(start))
        keys("Return", "Return")

    def wait_exit(self, what):
        try:
            rc = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end after {what}")
        check(rc == 0, f"the program ended with status {rc} after {what}\n{self.stderr()}")
        self.check_sanitizers()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def check_sanitizers(self):
        text = self.stderr()
        check(not any(mark in text for mark in SANITIZER_MARKS),
              f"sanitizer report from the program:\n{text}")


def main():
    top = os.path.realpath(tempfile.mkdtemp(prefix="kirabo-e2e-"))
    ok = False
    try:
        start_xvfb()
        work = os.path.join(top, "work")
        sub = os.path.join(work, "sub")
        config = os.path.join(top, "config")
        state = os.path.join(top, "state")
        journal = os.path.join(state, "Tessaline", "kirabo.ini")
        settings = os.path.join(config, "Tessaline", "Kirabo.conf")

        make_files(sub, ["x.dat", "y.dat"])
        sub_files = snapshot(sub)
        original = make_files(work, ["b.txt", "IMG10.png", "a.JPG", "noext", "c.tar.gz",
                                     "IMG2.png", ".hidden"])
        # Sorted by name, ignoring case, digit runs by value; the hidden file and
        # the subfolder are not listed and so never renamed.
        road_names = {"a.JPG": "trip01.JPG", "b.txt": "trip02.txt", "c.tar.gz": "trip03.gz",
                      "IMG2.png": "trip04.png", "IMG10.png": "trip05.png", "noext": "trip06"}
        second_names = {old: "pic" + new[4:] for old, new in road_names.items()}

        log("first start: the typical road")
        app = Kirabo(work, config, state, "first.log")
        icon = subprocess.run(["xprop", "-id", str(app.window), "_NET_WM_ICON"], capture_output=True, text=True)
        check("Icon (48 x 48)" in icon.stdout, "the window shows no 48 x 48 icon")
        app.road("trip", 1)
        app.confirm_run()
        wait_folder(work, renamed(original, road_names), "the run")
        check_journal(journal, road_names)

        log("Ctrl+Z with the focus in the prefix box")
        keys("Tab", "ctrl+z")  # the run left the focus on the exit button; Tab wraps to the prefix box
        wait_folder(work, original, "the undo")

        log("a second run, then close through the close box")
        app.road("pic", 1)
        app.confirm_run()
        wait_folder(work, renamed(original, second_names), "the second run")
        check_journal(journal, second_names)
        xdotool("windowmove", "--sync", str(app.window), "300", "200")
        wait_for("the window at 300,200", lambda: position(app.window) == (300, 200))
        send_close(app.window)
        app.wait_exit("the close box")
        stored = read_ini(settings)
        check(stored.get("window") == {"left": "300", "top": "200"}, f"stored position {stored.get('window')}")
        check(stored.get("version", {}).get("@") == "0.16", f"stored version {stored.get('version')}")
        history = {f"item{n}": "" for n in range(10)} | {"item0": "trip", "item1": "pic"}
        check(stored.get("data") == history, f"stored history {stored.get('data')}")

        log("restart: position restored, undo offered by the start-up check")
        app = Kirabo(work, config, state, "second.log")
        check(position(app.window) == (300, 200), f"window restored at {position(app.window)}")
        keys("ctrl+z")
        wait_folder(work, original, "the undo after the restart")

        log("Ctrl+C: choose the subfolder in the folder dialog, then run there")
        keys("ctrl+c")
        dialog = wait_window(FOLDER_DIALOG_TITLE)
        wait_focus(dialog)
        time.sleep(0.5)  # the dialog lists the subfolders in the background
        keys("Down", "Return", "Tab", "Tab", "space")  # open the subfolder; Tab past the drive list to OK
        wait_gone(dialog, FOLDER_DIALOG_TITLE)
        wait_focus(app.window)
        check(read_ini(settings).get("data", {}).get("rootdir") == sub,
              f"stored folder {read_ini(settings).get('data', {}).get('rootdir')!r}, expected {sub!r}")
        app.road("sub", 5)
        app.confirm_run()
        sub_names = {"x.dat": "sub05.dat", "y.dat": "sub06.dat"}
        wait_folder(sub, renamed(sub_files, sub_names), "the run in the chosen folder")
        check_journal(journal, sub_names)
        check(snapshot(work) == {**original, "sub": None},
              f"the first folder changed\n{describe(original, snapshot(work))}")
        log("the about box from the help menu, closed by Enter")
        keys("alt+h", "a")
        about = wait_window(ABOUT_TITLE)
        wait_focus(about)
        keys("Return")
        wait_gone(about, ABOUT_TITLE)
        wait_focus(app.window)
        keys("alt+x")  # the exit button
        app.wait_exit("the exit button")
        stored = read_ini(settings)
        check(stored["data"].get("item2") == "sub" and stored["data"].get("rootdir") == sub,
              f"stored data after the exit button {stored['data']}")

        log("a journal folder that cannot be written: error box, nothing renamed")
        work3 = os.path.join(top, "work3")
        config3 = os.path.join(top, "config3")
        state3 = os.path.join(top, "state3")
        files3 = make_files(work3, ["p.txt", "q.txt"])
        os.makedirs(state3)
        with open(os.path.join(state3, "Tessaline"), "w") as f:
            f.write("a file where the journal folder should be\n")
        app = Kirabo(work3, config3, state3, "third.log")
        app.road("err", 1)
        box = wait_window(CONFIRM_TITLE)
        wait_focus(box)
        keys("Return")
        error = wait_window(MAIN_TITLE, besides=(app.window,))
        check(snapshot(work3) == files3, f"files renamed despite the error\n{describe(files3, snapshot(work3))}")
        check(os.path.isfile(os.path.join(state3, "Tessaline")), "the blocking file was replaced")
        wait_focus(error)
        keys("Return")
        wait_gone(error, MAIN_TITLE)
        wait_focus(app.window)
        keys("alt+x")
        app.wait_exit("the exit button after the error")
        check(snapshot(work3) == files3, "files changed after the error")

        # The progress shows once the work has gone on for half a second; the
        # folder must be large enough for the run to outlast that by far on a
        # fast disk (50 000 files took 0.5-0.8 s here).
        count4 = 200000
        log(f"a run of {count4} files: the status bar keeps painting the progress")
        work4 = os.path.join(top, "work4")
        config4 = os.path.join(top, "config4")
        state4 = os.path.join(top, "state4")
        names4 = [f"f{i:06d}.dat" for i in range(count4)]
        os.makedirs(work4)
        for name in names4:
            with open(os.path.join(work4, name), "wb") as f:
                f.write(name.encode())
        app = Kirabo(work4, config4, state4, "fourth.log")
        pixels = StatusBarPixels(app.window)
        idle = pixels.read()
        keys("alt+r")  # the start button
        box = wait_window(CONFIRM_TITLE)
        wait_focus(box)
        keys("Return")
        seen = set()
        # The renames go in the folder's own order, so no single name tells
        # the end: the run has ended once no old name is left.
        def old_names_left():
            with os.scandir(work4) as entries:
                return any(entry.name.startswith("f") for entry in entries)
        started = time.monotonic()
        end = started + 120
        polls = 0
        while polls % 10 != 0 or old_names_left():
            check(time.monotonic() < end and app.process.poll() is None, f"the run of {count4} files did not end")
            seen.add(pixels.read())
            time.sleep(0.02)
            polls += 1
        pixels.close()
        progress_pictures = seen - {idle}
        log(f"  {len(progress_pictures)} different status bars painted during the run"
            f" of {time.monotonic() - started:.1f} s")
        check(len(progress_pictures) >= 2, "the status bar did not paint the progress while the run worked")
        wait_focus(app.window)
        keys("alt+x")
        app.wait_exit(f"the exit button after the run of {count4} files")
        after4 = os.listdir(work4)
        check(len(after4) == count4, f"{len(after4)} files after the run of {count4}")
        for i, name in enumerate(names4):
            new = os.path.join(work4, f"NEW{i:02d}.dat")
            with open(new, "rb") as f:
                check(f.read() == name.encode(), f"{new} does not hold {name}")
        ok = True
        log("end to end: all passed")
    except Failure as failure:
        log(f"FAIL: {failure}")
        for name in ("first.log", "second.log", "third.log", "fourth.log"):
            path = os.path.join(top, name)
            if os.path.exists(path):
                log(f"--- program output {name}:\n{open(path, errors='replace').read()}")
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()  # lets Xvfb remove its socket and lock
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        if ok:
            shutil.rmtree(top, ignore_errors=True)
        else:
            log(f"kept {top} for inspection")
    return 0 if ok else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
