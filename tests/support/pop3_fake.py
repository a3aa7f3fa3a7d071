"""Scripted POP3 server for the error paths a real server never takes.

Usage: pop3_fake.py SCENARIO LOGFILE
Prints the bound port, serves one connection, writes every line the client
sent to LOGFILE. Scenarios:
  silent  accepts the connection and never greets
  err     greets, refuses USER with "-ERR no such mailbox here"
  junk    greets with a line that is no POP3 status
  split   sends every reply in pieces with pauses between them; its
          capability list (CAPA) names no STLS, and it refuses STLS
  strict  lists its capabilities without STLS and ends the connection at
          any command it does not know, as some servers do
  old     knows neither CAPA nor STLS: refuses both, accepts the rest
  trickle greets at once, then answers CAPA with a capability list that
          never ends, a byte every half second (each line whole within
          two and a half seconds)
No scenario offers TLS.
"""
import socket
import sys
import time

scenario, logfile = sys.argv[1], sys.argv[2]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
log = open(logfile, "wb")
buf = b""


def read_line():
    global buf
    while b"\r\n" not in buf:
        data = conn.recv(1024)
        if not data:
            return None
        buf += data
    line, buf = buf.split(b"\r\n", 1)
    log.write(line + b"\n")
    log.flush()
    return line


def send_split(text):
    for piece in (text[:1], text[1:3], text[3:]):
        conn.sendall(piece)
        time.sleep(0.15)


if scenario == "silent":
    time.sleep(30)
elif scenario == "err":
    conn.sendall(b"+OK fake ready <1896.697170952@fake>\r\n")
    read_line()
    conn.sendall(b"-ERR unknown command\r\n")
    read_line()
    conn.sendall(b"-ERR no such mailbox here\r\n")
    read_line()
elif scenario == "junk":
    conn.sendall(b"220 this is an SMTP server\r\n")
    read_line()
elif scenario == "split":
    send_split(b"+OK fake ready <1896.697170952@fake>\r\n")
    while True:
        line = read_line()
        if line is None:
            break
        if line.startswith(b"QUIT"):
            send_split(b"+OK bye\r\n")
            break
        if line.startswith(b"STLS"):
            send_split(b"-ERR unknown command\r\n")
            continue
        if line.startswith(b"CAPA"):
            send_split(b"+OK capabilities follow\r\nUSER\r\nTOP\r\n.\r\n")
            continue
        send_split(b"+OK fine\r\n")
elif scenario == "trickle":
    conn.sendall(b"+OK fake ready\r\n")
    if read_line() is not None:
        try:
            for byte in b"+OK\r\n" + b"X\r\n" * 100000:
                conn.sendall(bytes([byte]))
                time.sleep(0.5)
        except OSError:
            pass
elif scenario in ("strict", "old"):
    conn.sendall(b"+OK fake ready <1896.697170952@fake>\r\n")
    while True:
        line = read_line()
        if line is None:
            break
        command = line.split(b" ")[0].upper()
        if command == b"QUIT":
            conn.sendall(b"+OK bye\r\n")
            break
        if scenario == "strict":
            if command == b"CAPA":
                conn.sendall(b"+OK\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n")
            elif command in (b"USER", b"PASS"):
                conn.sendall(b"+OK\r\n")
            else:
                break  # an unknown command ends the connection
        elif command in (b"CAPA", b"STLS"):
            conn.sendall(b"-ERR unknown command\r\n")
        else:
            conn.sendall(b"+OK\r\n")
conn.close()
