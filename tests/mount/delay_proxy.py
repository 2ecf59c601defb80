#!/usr/bin/env python3
"""A TCP proxy that holds every chunk DELAY milliseconds in each direction.

    delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [PORT_FILE [SMB_LOG]]

Listens on 127.0.0.1:LISTEN_PORT (0 picks a free port, written to PORT_FILE
once it listens) and forwards each connection to 127.0.0.1:TARGET_PORT.
With SMB_LOG, what clients send is read as SMB 2 messages and each message
is logged there as one line, "request N: CREATE,QUERY_INFO,CLOSE" (the
commands a compound message carries, which cross the line together).
A chunk read at time t is written on at t + DELAY, in the order read, so
the link behaves like a line with that much latency each way and no limit
on what is in flight. Runs until killed.
"""

import heapq
import socket
import sys
import threading
import time


SMB2_COMMANDS = ["NEGOTIATE", "SESSION_SETUP", "LOGOFF", "TREE_CONNECT", "TREE_DISCONNECT", "CREATE",
                 "CLOSE", "FLUSH", "READ", "WRITE", "LOCK", "IOCTL", "CANCEL", "ECHO", "QUERY_DIRECTORY",
                 "CHANGE_NOTIFY", "QUERY_INFO", "SET_INFO", "OPLOCK_BREAK"]


class SmbLog:
    """Splits a client's byte stream into SMB 2 messages and logs each one."""

    lock = threading.Lock()
    count = 0

    def __init__(self, path):
        self.path = path
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        while len(self.buffer) >= 4:
            length = int.from_bytes(self.buffer[1:4], "big")
            if len(self.buffer) < 4 + length:
                return
            message, self.buffer = self.buffer[4:4 + length], self.buffer[4 + length:]
            self.log(message)

    def log(self, message):
        names = []
        offset = 0
        while message[offset:offset + 4] == b"\xfeSMB" and len(message) >= offset + 64:
            command = int.from_bytes(message[offset + 12:offset + 14], "little")
            names.append(SMB2_COMMANDS[command] if command < len(SMB2_COMMANDS) else str(command))
            following = int.from_bytes(message[offset + 20:offset + 24], "little")
            if following == 0:
                break
            offset += following
        if not names:
            names.append("SMB1" if message[:4] == b"\xffSMB" else "OTHER")
        with SmbLog.lock:
            SmbLog.count += 1
            with open(self.path, "a") as f:
                f.write("request %d: %s\n" % (SmbLog.count, ",".join(names)))


def pump(source, sink, delay, smb_log=None):
    """Reads from source and writes to sink, each chunk `delay` s later."""
    pending = []  # (due, sequence, data)
    lock = threading.Condition()
    done = [False]

    def reader():
        sequence = 0
        while True:
            try:
                data = source.recv(65536)
                # Acknowledge at once: a delayed acknowledgement would make
                # a sender that waits for it (Nagle) lose 40 ms at a time,
                # which no line of the given latency does.
                source.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            except OSError:
                data = b""
            if smb_log is not None and data:
                smb_log.feed(data)
            with lock:
                heapq.heappush(pending, (time.monotonic() + delay, sequence, data))
                sequence += 1
                lock.notify()
            if not data:
                return

    def writer():
        while True:
            with lock:
                while not pending:
                    lock.wait()
                due, _, data = pending[0]
                now = time.monotonic()
                if due > now:
                    lock.wait(due - now)
                    continue
                heapq.heappop(pending)
            if not data:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            try:
                sink.sendall(data)
            except OSError:
                return

    threads = [threading.Thread(target=reader, daemon=True), threading.Thread(target=writer, daemon=True)]
    for t in threads:
        t.start()
    return threads


def serve(client, target_port, delay, smb_log_path):
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    smb_log = SmbLog(smb_log_path) if smb_log_path else None
    threads = pump(client, upstream, delay, smb_log) + pump(upstream, client, delay)
    for t in threads:
        t.join()
    client.close()
    upstream.close()


def main():
    listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
    delay = float(sys.argv[3]) / 1000.0
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(8)
    smb_log_path = sys.argv[5] if len(sys.argv) > 5 else None
    if len(sys.argv) > 4 and sys.argv[4]:
        with open(sys.argv[4] + ".part", "w") as f:
            f.write(str(listener.getsockname()[1]))
        import os
        os.rename(sys.argv[4] + ".part", sys.argv[4])
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, target_port, delay, smb_log_path), daemon=True).start()


if __name__ == "__main__":
    main()
