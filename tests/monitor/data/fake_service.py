#!/usr/bin/python3
# A stand-in for korvel-mailer's two sockets, for monitor tests.
#
#   fake_service.py BASE STATS STATES [SILENT]
#
# Listens on BASE/Temp/Korvel_00_Control and BASE/Temp/Korvel_00_Data and
# prints one line per event: "ready", "key <key>" for each data connection's
# first message, "command <message>" for each control message. It answers
# "A" with the reply "A" + STATS and one state notification per stage (LPD,
# conversion, keep, mail) with the four comma-separated STATES; "Q" closes
# the client's data connection ("closed <key>"); the letters in SILENT get
# no answer; every other letter gets its acknowledgement. "R" is answered
# with the acknowledgement, the records of BASE/fake/records (separated by
# form feeds), the end mark and the reply "RY", or as BASE/fake/mode says:
# "cut" replies "RN", "silent" sends the records and nothing more, "broken"
# sends the records and closes the connection. Ends on SIGTERM.
import os
import select
import signal
import socket
import struct
import sys

base, stats, states = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3].split(",")]
silent = sys.argv[4] if len(sys.argv) > 4 else ""
os.makedirs(os.path.join(base, "Temp"), exist_ok=True)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def listen(name):
    path = os.path.join(base, "Temp", name)
    if os.path.exists(path):
        os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.bind(path)
    s.listen(16)
    return s


control, data = listen("Korvel_00_Control"), listen("Korvel_00_Data")
clients = {}  # key -> data connection
signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
say("ready")


def notify(kind, etype, category, value, text=b""):
    return b"\x03" + struct.pack("<HHHH", kind, etype, category, value) + text


def read_fake(name, default):
    try:
        with open(os.path.join(base, "fake", name), "rb") as f:
            return f.read()
    except OSError:
        return default


def send_list(client, key):
    records = [r for r in read_fake("records", b"").split(b"\f") if r]
    mode = read_fake("mode", b"complete").strip().decode()
    client.send(b"\x01R")
    for record in records:
        client.send(record)
    if mode == "broken":
        client.close()
        del clients[key]
        say("broke " + key)
        return
    if mode == "silent":
        return
    client.send(b"\x00")
    client.send(b"\x01R" + (b"N" if mode == "cut" else b"Y"))


def accept_data():
    # A monitor connects its data socket before it sends "A", but both can
    # wait here at once: the data connections are taken first, as the service
    # does, or the attach would find no client and go unanswered.
    while select.select([data], [], [], 0)[0]:
        conn, _ = data.accept()
        key = conn.recv(10314).decode("latin-1")
        clients[key.upper()] = conn
        say("key " + key)


while True:
    ready, _, _ = select.select([control, data] + list(clients.values()), [], [])
    for s in ready:
        if s is data:
            accept_data()
        elif s is control:
            conn, _ = control.accept()
            message = conn.recv(10314)
            conn.close()
            text = message.decode("latin-1")
            say("command " + text)
            letter, key = text[0], text[1:].split("?")[0].upper()
            if key not in clients:
                accept_data()
            client = clients.get(key)
            if client is None or letter in silent:
                continue
            if letter == "Q":
                client.close()
                del clients[key]
                say("closed " + key)
            elif letter == "A":
                client.send(b"\x01A" + stats.encode())
                for category, state in zip((2, 3, 5, 4), states):
                    client.send(notify(0, 225, category, state))
            elif letter == "R":
                send_list(client, key)
            else:
                client.send(b"\x01" + letter.encode())
        else:
            # A monitor went away.
            for key, conn in list(clients.items()):
                if conn is s and not conn.recv(10314):
                    conn.close()
                    del clients[key]
                    say("gone " + key)
