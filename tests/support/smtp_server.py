"""SMTP server on a loopback port for the mail tests.

Usage: smtp_server.py OUTDIR [--port N] [--tls CERT KEY] [--auth USER PASSWORD]
                      [--refuse ADDRESS]... [--rate BYTES]
Prints the bound port on its first line, then serves until killed. Every
message received is written to OUTDIR/msgNNN.eml with its envelope in
OUTDIR/msgNNN.env (MAIL FROM on the first line, one RCPT TO per line after).
With --tls the server offers STARTTLS and insists on it; with --auth it
asks for authentication (LOGIN, PLAIN) once TLS is on. Each --refuse
ADDRESS is refused as a recipient (550, as a server refuses an unknown
user), the message going to the other recipients. With --rate the server
sits behind a slow link: it takes what a client sends at BYTES a second
(through a small receive window, so the client's kernel holds the rest),
and answers at once.
"""
import asyncio
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult


class Handler:
    def __init__(self, outdir, refused):
        self.outdir = outdir
        self.count = 0
        self.refused = refused

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "msg%03d" % self.count)
        with open(base + ".env.tmp", "w") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".env.tmp", base + ".env")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def relay_slowly(client, upstream, rate):
    """Carries client's bytes to upstream at rate bytes a second."""
    started = time.monotonic()
    carried = 0
    while True:
        due = started + carried / rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        data = client.recv(max(rate // 10, 1))
        if not data:
            break
        upstream.sendall(data)
        carried += len(data)
    upstream.shutdown(socket.SHUT_WR)


def relay(source, sink):
    while True:
        data = source.recv(65536)
        if not data:
            break
        sink.sendall(data)
    sink.shutdown(socket.SHUT_WR)


def serve_slowly(port, inner_port, rate):
    """Listens on port (0: any), prints it, and joins each client to the
    server on inner_port over a link of rate bytes a second."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    srv.bind(("127.0.0.1", port))
    srv.listen(8)
    print(srv.getsockname()[1], flush=True)

    def join(client):
        upstream = socket.create_connection(("127.0.0.1", inner_port))
        for task in (lambda: relay_slowly(client, upstream, rate), lambda: relay(upstream, client)):
            threading.Thread(target=lambda t=task: ignore_closed(t), daemon=True).start()

    while True:
        client, _ = srv.accept()
        join(client)


def ignore_closed(task):
    try:
        task()
    except OSError:
        pass


def main():
    args = sys.argv[1:]
    outdir = args.pop(0)
    tls = None
    auth = None
    port = 0
    refused = set()
    rate = 0
    while args:
        opt = args.pop(0)
        if opt == "--port":
            port = int(args.pop(0))
        elif opt == "--tls":
            tls = (args.pop(0), args.pop(0))
        elif opt == "--auth":
            auth = (args.pop(0), args.pop(0))
        elif opt == "--refuse":
            refused.add(args.pop(0).lower())
        elif opt == "--rate":
            rate = int(args.pop(0))
    handler = Handler(outdir, refused)
    kwargs = {}
    if tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(tls[0], tls[1])
        kwargs.update(tls_context=ctx, require_starttls=True)
    if auth:
        def authenticator(server, session, envelope, mechanism, data):
            ok = (data.login.decode(), data.password.decode()) == auth
            return AuthResult(success=ok, handled=False)
        kwargs.update(authenticator=authenticator, auth_require_tls=bool(tls), auth_required=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, **kwargs), "127.0.0.1", 0 if rate else port,
                           reuse_address=True))
    if rate:
        inner_port = server.sockets[0].getsockname()[1]
        threading.Thread(target=serve_slowly, args=(port, inner_port, rate), daemon=True).start()
    else:
        print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
