#!/usr/bin/env python3
"""Runs a command on a headless Wayland compositor of its own.

Usage: on_weston.py [--accessibility] -- COMMAND...

Starts weston's headless backend in a fresh XDG_RUNTIME_DIR, runs COMMAND
with WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland pointing at it, then stops
the compositor and removes the folder, also when COMMAND fails. With
--accessibility, COMMAND runs inside a D-Bus session of its own, where the
accessibility bus starts on demand and Qt always offers its accessibility
tree. Exits 77 (skipped), saying why, when a tool is missing."""

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def qt_wayland_plugin_present():
    patterns = ["/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so", "/usr/lib/qt6/plugins/platforms/libqwayland-*.so"]
    return any(glob.glob(pattern) for pattern in patterns)


def weston_backend_present():
    return bool(glob.glob("/usr/lib/*/libweston-*/headless-backend.so") or glob.glob("/usr/lib/libweston-*/headless-backend.so"))


def become_subreaper():
    """Helpers the compositor or the bus start are left to this process when
    their parent ends, so they can be waited for here and leave nothing behind."""
    PR_SET_CHILD_SUBREAPER = 36
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def own_children():
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == os.getpid():
                children.append(int(entry))
    return children


def reap_orphans(deadline_seconds=5):
    """Waits for what is left; whatever still runs at the deadline is stopped."""
    deadline = time.monotonic() + deadline_seconds
    stopped = False
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid:
            continue
        if stopped and time.monotonic() > deadline + 5:
            return
        if time.monotonic() > deadline and not stopped:
            for child in own_children():
                os.kill(child, signal.SIGKILL)
            stopped = True
        time.sleep(0.05)


def main():
    arguments = sys.argv[1:]
    accessibility = "--accessibility" in arguments[: arguments.index("--")]
    command = arguments[arguments.index("--") + 1:]

    if not shutil.which("weston") or not weston_backend_present():
        skip("weston with its headless backend is not installed")
    if not qt_wayland_plugin_present():
        skip("Qt's Wayland platform plugin (qt6-wayland) is not installed")
    if accessibility:
        if not shutil.which("dbus-run-session"):
            skip("dbus-run-session (dbus) is not installed")
        if not glob.glob("/usr/share/dbus-1/services/org.a11y.Bus.service"):
            skip("the accessibility bus (at-spi2-core) is not installed")
        command = ["dbus-run-session", "--"] + command

    become_subreaper()
    runtime = tempfile.mkdtemp(prefix="kirabo-wayland-")
    os.chmod(runtime, 0o700)
    socket = "kirabo-test"
    environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    environment.pop("DISPLAY", None)
    # Its own process group, so the shell helpers it launches stop with it.
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0",
         "--shell=desktop-shell.so", "--no-config", f"--log={runtime}/weston.log"],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, socket)):
            if weston.poll() is not None or time.monotonic() > deadline:
                print(open(os.path.join(runtime, "weston.log"), errors="replace").read())
                print("FAIL: the compositor did not start")
                return 1
            time.sleep(0.05)
        environment.update(WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland")
        environment.pop("QT_QPA_PLATFORMTHEME", None)
        # The headless compositor has no seat; Qt's Wayland text-input support
        # assumes one, so the plain compose input method stands in for it.
        environment["QT_IM_MODULE"] = "compose"
        if accessibility:
            environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            environment["NO_AT_BRIDGE"] = "0"
        return subprocess.run(command, env=environment).returncode
    finally:
        try:
            os.killpg(weston.pid, signal.SIGTERM)
            weston.wait(timeout=10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(weston.pid, signal.SIGKILL)
            weston.wait()
        reap_orphans()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
