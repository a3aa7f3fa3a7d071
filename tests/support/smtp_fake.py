"""Scripted SMTP server for the time-outs a real server never tries.

Usage: smtp_fake.py SCENARIO
Prints the bound port, then serves connections one after the other until
killed. Scenarios:
  trickle  sends each of its replies a byte a second, from the greeting on
  slow     answers at once, but takes the message after DATA a byte a
           second (a server that has all but stopped reading)
"""
import socket
import sys
import time

scenario = sys.argv[1]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if scenario == "slow":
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
            while lines.readline() not in (b".\r\n", b""):
                pass
            reply(conn, b"250 taken\r\n")
        elif command == b"QUIT":
            reply(conn, b"221 bye\r\n")
            return
        else:
            reply(conn, b"250 fine\r\n")


while True:
    conn, _ = srv.accept()
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()
