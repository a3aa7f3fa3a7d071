"""Scripted SMTP server for the time-outs a real server never tries.

Usage: smtp_fake.py SCENARIO
Prints the bound port, then serves each connection on a thread of its own
until killed. Scenarios:
  trickle  sends each of its replies a byte a second, from the greeting on
  slow     answers at once, but takes the message after DATA a byte a
           second (a server that has all but stopped reading)
  stops    answers at once and takes a message of up to 1 MB; of a larger
           one it takes 1 MB and then reads no more, the connection open
"""
import socket
import sys
import threading
import time

scenario = sys.argv[1]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if scenario in ("slow", "stops"):
    # A small receive buffer: the sender meets the slow reading at once.
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(("127.0.0.1", 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)


def reply(conn, text):
    if scenario != "trickle":
        conn.sendall(text)
        return
    for byte in text:
        conn.sendall(bytes([byte]))
        time.sleep(1)


def serve(conn):
    lines = conn.makefile("rb")
    reply(conn, b"220 fake ready\r\n")
    while True:
        line = lines.readline()
        if not line:
            return
        command = line[:4].upper()
        if command in (b"EHLO", b"HELO"):
            reply(conn, b"250-fake\r\n250 8BITMIME\r\n")
        elif command == b"DATA":
            reply(conn, b"354 go ahead\r\n")
            if scenario == "slow":
                while conn.recv(1):
                    time.sleep(1)
                return
            taken = 0
            while True:
                line = lines.readline()
                if line in (b".\r\n", b""):
                    break
                taken += len(line)
                if scenario == "stops" and taken > 1024 * 1024:
                    time.sleep(3600)
            reply(conn, b"250 taken\r\n")
        elif command == b"QUIT":
            reply(conn, b"221 bye\r\n")
            return
        else:
            reply(conn, b"250 fine\r\n")


def serve_closing(conn):
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()


while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve_closing, args=(conn,), daemon=True).start()
