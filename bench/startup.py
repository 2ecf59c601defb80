#!/usr/bin/env python3
"""Start-up time of Kirabo: from launch to the main window shown and listed.

The main window lists its folder and plans the new names while it is being
created, before it is shown, so the moment the X server maps the window is the
moment the user sees the listed folder. This measures, on its own Xvfb, the
time from starting the program to the MapNotify of its main window, for an
empty folder (the baseline), for a folder of 10 000 files, and for the empty
folder with the journal of a 1 000 000-file run left behind, alternating them
in the same run, and prints the medians and what each adds to the baseline.

Usage: bench/startup.py build/app/kirabo [runs]
"""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
FILES = 10_000
JOURNAL_ROWS = 1_000_000


class XEvent(ctypes.Union):
    class Map(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                    ("override_redirect", ctypes.c_int)]
    _fields_ = [("type", ctypes.c_int), ("map", Map), ("pad", ctypes.c_long * 24)]


def xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    return x11


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


def window_name(x11, display, window):
    name = ctypes.c_char_p()
    if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode(errors="replace")
    x11.XFree(name)
    return text


def time_to_window(program, folder, config, state, x11, display):
    """Seconds from launch to the mapping of the window titled Kirabo, and the
    processor time the program used by then (less disturbed by other load)."""
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_STATE_HOME=state)
    env["QT_QPA_PLATFORM"] = "xcb"  # the X server started here, even inside a Wayland session
    event = XEvent()
    start = time.perf_counter()
    process = subprocess.Popen([program], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            if time.perf_counter() - start > 60:
                sys.exit("the main window did not appear within 60 s")
            if not x11.XPending(display):
                time.sleep(0.0005)
                continue
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and window_name(x11, display, event.map.window) == "Kirabo":
                shown = time.perf_counter() - start
                process.kill()
                _, _, usage = os.wait4(process.pid, 0)
                process.returncode = -9
                return shown, usage.ru_utime + usage.ru_stime
    finally:
        if process.returncode is None:
            process.kill()
            process.wait()


def write_large_journal(state, folder):
    """The journal a finished run over JOURNAL_ROWS files in `folder` leaves."""
    path = os.path.join(state, "Tessaline", "kirabo.ini")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    info = os.stat(folder)
    rows = range(JOURNAL_ROWS)
    with open(path, "w") as f:
        f.write(f"[Run]\nId=0123456789abcdef0123456789abcdef\nState=Finished\nFolder={folder}/\n"
                f"FolderId={info.st_dev}:{info.st_ino}\nIdentityBy=inode\n")
        f.write(f"[ItemCount]\nCount={JOURNAL_ROWS - 1}\n[NewName]\n")
        f.writelines(f"Name{i}=NEW{i:07d}.jpg\n" for i in rows)
        f.write("[OldName]\n")
        f.writelines(f"Name{i}=IMG_{i:07d}.jpg\n" for i in rows)
        f.write("[Identity]\n")
        f.writelines(f"Name{i}={4000000 + i}:123456:1700000000.123456789\n" for i in rows)


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    top = tempfile.mkdtemp(prefix="kirabo-bench-")
    xvfb = start_xvfb()
    try:
        empty = os.path.join(top, "empty")
        full = os.path.join(top, "full")
        os.makedirs(empty)
        os.makedirs(full)
        for i in range(FILES):
            with open(os.path.join(full, f"IMG_{i:05d}.jpg"), "wb") as f:
                f.write(b"x")
        config = os.path.join(top, "config")
        state = os.path.join(top, "state")
        journal_state = os.path.join(top, "state-journal")
        write_large_journal(journal_state, empty)

        x11 = xlib()
        display = x11.XOpenDisplay(None)
        x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
        x11.XFlush(display)

        cases = (("empty folder (baseline)", empty, state), (f"{FILES} files", full, state),
                 (f"journal of {JOURNAL_ROWS} files", empty, journal_state))
        times = {label: [] for label, _, _ in cases}
        for _, folder, state_home in cases:  # one unmeasured start each: caches, fonts
            time_to_window(program, folder, config, state_home, x11, display)
        for _ in range(runs):
            for label, folder, state_home in cases:
                times[label].append(time_to_window(program, folder, config, state_home, x11, display))

        print(f"start-up until the main window is shown and listed ({runs} runs each, alternating)")
        print(f"{'':30}{'median':>10}{'best':>10}{'processor':>12}")
        rows = {}
        for label, _, _ in cases:
            wall = [shown for shown, _ in times[label]]
            used = [cpu for _, cpu in times[label]]
            rows[label] = [statistics.median(wall) * 1000, min(wall) * 1000, statistics.median(used) * 1000]
            print(f"  {label:28}" + "".join(f"{v:7.1f} ms" for v in rows[label][:2]) + f"{rows[label][2]:9.1f} ms")
        base = rows[cases[0][0]]
        for label, _, _ in cases[1:]:
            added = rows[label]
            print(f"  {'added by the ' + label.split(' ')[0]:28}"
                  + "".join(f"{f - b:+8.1f} ms" for f, b in zip(added[:2], base[:2]))
                  + f"{added[2] - base[2]:+9.1f} ms")
            print(f"  {'':28}" + "".join(f"{(f / b - 1) * 100:+8.0f}% " for f, b in zip(added[:2], base[:2]))
                  + f"{(added[2] / base[2] - 1) * 100:+10.0f}%")
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
