#!/usr/bin/env python3
"""A TCP proxy that holds every chunk DELAY milliseconds in each direction.

    delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [PORT_FILE]

Listens on 127.0.0.1:LISTEN_PORT (0 picks a free port, written to PORT_FILE
once it listens) and forwards each connection to 127.0.0.1:TARGET_PORT.
A chunk read at time t is written on at t + DELAY, in the order read, so
the link behaves like a line with that much latency each way and no limit
on what is in flight. Runs until killed.
"""

import heapq
import socket
import sys
import threading
import time


def pump(source, sink, delay):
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


def serve(client, target_port, delay):
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    threads = pump(client, upstream, delay) + pump(upstream, client, delay)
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
    if len(sys.argv) > 4:
        with open(sys.argv[4] + ".part", "w") as f:
            f.write(str(listener.getsockname()[1]))
        import os
        os.rename(sys.argv[4] + ".part", sys.argv[4])
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, target_port, delay), daemon=True).start()


if __name__ == "__main__":
    main()
