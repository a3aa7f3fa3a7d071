/*
 * Logs in to a POP3 server and, where it can, switches the connection to TLS before any credential
 * is sent. Login releases any earlier connection, connects, arms a socket watch, reads the
 * greeting, runs CAPA and STLS through StartTls, then authenticates by APOP or USER/PASS. Every
 * command goes through SendLine, which starts a new exchange deadline, and every reply comes
 * through ReadReply and ReadLine. ReadLine keeps bytes read past a line in FPending for the next
 * read. Abort may run on another thread: FAbortGuard guards the socket pointer against it, and
 * FAborted is never cleared here.
 */
#include "engine/mail/Pop3Obj.h"

// libmd's MD5 names clash with OpenSSL's: this is the one module that
// includes it.
#include <md5.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "engine/mail/MailTls.h"
#include "platform/KvError.h"
#include "platform/KvSocketWatch.h"
#include "platform/KvTcp.h"
#include "platform/KvTcpClient.h"
#include "settings/AnsiText.h"

namespace {

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

TPop3Obj::TPop3Obj() = default;

TPop3Obj::~TPop3Obj() { Release(); }

bool TPop3Obj::IsHostName(std::string_view Server) {
    int Dots = 0;
    for (const char C : Server) {
        if (C == '.')
            ++Dots;
        else if (C < '0' || C > '9')
            return true;
    }
    return Dots != 3;
}

// The last '>' and the last '<' before it bound the timestamp: "+OK ready <1.2@host>" gives
// "<1.2@host>".
std::string TPop3Obj::ApopTimestamp(std::string_view Greeting) {
    const size_t Close = Greeting.rfind('>');
    if (Close == std::string_view::npos)
        return std::string(Greeting);
    const size_t Open = Greeting.rfind('<', Close);
    if (Open == std::string_view::npos)
        return std::string(Greeting);
    return std::string(Greeting.substr(Open, Close - Open + 1));
}

std::string TPop3Obj::ApopDigest(std::string_view Timestamp, std::string_view Password) {
    MD5_CTX Ctx;
    MD5Init(&Ctx);
    MD5Update(&Ctx, reinterpret_cast<const uint8_t*>(Timestamp.data()), Timestamp.size());
    MD5Update(&Ctx, reinterpret_cast<const uint8_t*>(Password.data()), Password.size());
    uint8_t Digest[MD5_DIGEST_LENGTH];
    // The 16 digest bytes become 32 hex digits, two per byte.
    MD5Final(Digest, &Ctx);
    std::string Hex;
    for (const uint8_t B : Digest)
        Hex += fmt::format("{:02x}", B);
    return Hex;
}

void TPop3Obj::Release() {
    // The close notification is skipped after an abort or once the watch has fired, because the
    // connection is already ended then. The TLS session goes before the socket it runs on.
    if (FTls && !FAborted && !(FWatch && FWatch->Fired()))
        FTls->Close();
    FTls.reset();
    FWatch.reset();
    {
        // The socket is closed and dropped under the lock, so a concurrent Abort never shuts a
        // socket that is being destroyed.
        std::lock_guard Lock(FAbortGuard);
        if (FSocket)
            FSocket->Close();
        FSocket.reset();
    }
    // Leftover bytes are dropped so they can never be read as the next login's greeting. FTlsSeen
    // survives the release.
    FPending.clear();
    FLoggedIn = false;
}

void TPop3Obj::Abort() {
    std::lock_guard Lock(FAbortGuard);
    // Shutting the socket wakes any read or wait blocked on it on the worker thread.
    FAborted = true;
    if (FSocket)
        FSocket->Shutdown();
}

void TPop3Obj::Login() {
    Release();
    // A line break in a credential would end the command early and let the
    // rest be read as a command of its own.
    if (HasLineBreak(FUser) || HasLineBreak(FPassword))
        throw KvError(ErrPop3Send, TextPop3LineBreak);
    // Built before the attempt, for example "Cannot connect to POP3 server: mail - Port: 110", and
    // wrapped around the cause.
    const std::string CannotConnect =
        fmt::format("{}{}{}{}", TextPop3Connect, FServer, TextPop3ConnectPort, FPort);
    try {
        auto Connection = std::make_unique<KvTcpConnection>(
            KvTcpConnectHost(FServer, FPort, FTimeout * 1000, [this] { return !FAborted; }));
        // Checking again under the lock covers an Abort that came after the connect but before the
        // socket was stored. That Abort had no socket to shut, so the new connection is dropped
        // here instead.
        std::lock_guard Lock(FAbortGuard);
        if (FAborted)
            throw KvError(ErrGeneral, std::strerror(ECANCELED), FServer, ECANCELED);
        FSocket = std::move(Connection);
    } catch (const KvError& E) {
        throw KvError(ErrPop3Connect, CannotConnect, E.what());
    }
    FWatch = std::make_unique<KvSocketWatch>();
    FWatch->Watch(FSocket->Socket());
    BeginExchange();
    std::string Greeting;
    ReadReply(&Greeting);
    // Set once the greeting has come, so Logout sends QUIT even when TLS or authentication fails
    // later.
    FLoggedIn = true;
    StartTls();
    if (FApop)
        DoApop(Greeting);
    else
        UserPass();
}

std::optional<bool> TPop3Obj::OffersStls() {
    SendLine("CAPA\r\n");
    try {
        ReadReply();
    } catch (const KvError& E) {
        if (E.Code() != ErrPop3Refused)
            throw;
        return std::nullopt;
    }
    // The list ends with a line holding a single ".".
    bool Stls = false;
    // At most 64 lines are read; a list that does not end with "." by then fails with 204.
    for (int Count = 0; Count < MaxCapabilities; ++Count) {
        const std::string Line(KvTrim(ReadLine()));
        if (Line == ".")
            return Stls;
        Stls = Stls || KvSameText(Line, "STLS");
    }
    throw KvError(ErrPop3Refused, TextPop3Refused + std::string("capability list without its end"));
}

void TPop3Obj::NoTls() {
    if (FTlsSeen)
        throw KvError(ErrPop3Tls, TextPop3TlsStripped + FServer);
    if (FRequireTls)
        throw KvError(ErrPop3Tls, TextPop3NoTls + FServer);
}

void TPop3Obj::StartTls() {
    // A server that names its capabilities and leaves STLS out does not
    // offer TLS; one without CAPA is asked only where TLS must be had.
    const std::optional<bool> Offered = OffersStls();
    // Only a true answer always sends STLS. A false answer goes to NoTls; with no CAPA, STLS is
    // tried only when TLS was seen before or is required. NoTls throws 205 in those two cases and
    // otherwise returns, so the login goes in the clear.
    if (Offered == false || (!Offered && !FTlsSeen && !FRequireTls)) {
        NoTls();
        return;
    }
    SendLine("STLS\r\n");
    try {
        ReadReply();
    } catch (const KvError& E) {
        if (E.Code() != ErrPop3Refused)
            throw;
        NoTls();
        return;
    }
    // Bytes that came after the server's go-ahead were sent before TLS and
    // would be read as if they came inside it.
    if (!FPending.empty())
        throw KvError(ErrPop3Tls, TextPop3TlsFailed + FServer, "data before the TLS handshake");
    // The handshake gets a fresh exchange time. If the watch ended the connection during it, the
    // failure is reported as no reply (203) rather than as the TLS error.
    BeginExchange();
    try {
        FTls = std::make_unique<TMailTls>(FSocket->Socket(), FServer, FTimeout * 1000);
    } catch (const KvError& E) {
        if (FWatch->Expired())
            throw KvError(ErrPop3NoReply, TextPop3NoReply, "TLS handshake");
        throw;
    }
    FTlsSeen = true;
}

void TPop3Obj::UserPass() {
    SendLine("USER " + FUser + "\r\n");
    ReadReply();
    SendLine("PASS " + FPassword + "\r\n");
    ReadReply();
}

void TPop3Obj::DoApop(std::string_view Greeting) {
    // Only the digest of the timestamp and the password is sent, never the password itself.
    const std::string Digest = ApopDigest(ApopTimestamp(Greeting), FPassword);
    SendLine("APOP " + FUser + " " + Digest + "\r\n");
    ReadReply();
}

void TPop3Obj::BeginExchange() {
    // With FTimeout 10, the command and all of its reply must finish within 10 seconds from now.
    FExchangeEnds = std::chrono::steady_clock::now() + std::chrono::seconds(FTimeout);
    if (FWatch)
        FWatch->ArmUntil(FExchangeEnds);
}

void TPop3Obj::SendLine(std::string_view Line) {
    BeginExchange();
    std::string Why;
    if (FTls ? FTls->SendAll(Line, &Why) : FSocket && FSocket->SendAll(Line, FTimeout * 1000, &Why))
        return;
    // A failure with no reason given, such as having no socket, reports the no-reply text.
    throw KvError(ErrPop3Send, Why.empty() ? std::string(TextPop3NoReply) : Why);
}

void TPop3Obj::ReadReply(std::string* Reply) {
    const std::string Line = ReadLine();
    if (Reply)
        *Reply = std::string(KvTrim(Line));
    // ReadLine never returns an empty string, so Line[0] exists.
    if (Line[0] == '+')
        return;
    if (Line[0] == '-') {
        // For "-ERR denied", substr(4) gives " denied", which is trimmed to "denied".
        const std::string_view Rest = Line.size() > 4 ? std::string_view(Line).substr(4) : std::string_view();
        throw KvError(ErrPop3Refused, TextPop3Refused + std::string(KvTrim(Rest)));
    }
    throw KvError(ErrPop3Refused, TextPop3Refused + std::string(KvTrim(Line)));
}

std::string TPop3Obj::ReadLine() {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed per exchange, so a reply trickled in pieces cannot extend it.
    const auto Deadline = FExchangeEnds;
    // The watch ended the connection: what came before is no reply.
    const auto Expired = [this] { return FWatch && FWatch->Expired(); };
    std::string Line = std::move(FPending);
    FPending.clear();
    // A server may send its line in several pieces: the reply is complete
    // only at its CR LF (or LF), or when the server closes the connection.
    size_t End = Line.find('\n');
    while (End == std::string::npos && Line.size() < MaxReplyLength) {
        if (!FSocket)
            throw KvError(ErrPop3NoReply, TextPop3NoReply);
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        std::string Why;
        // Decrypted bytes held by the TLS session count as ready even while the socket is idle.
        // When no time is left, the read times out without waiting.
        const KvWaitResult Wait = FTls && FTls->Pending() ? KvWaitResult::Ready
                                  : Left.count() <= 0
                                      ? KvWaitResult::TimedOut
                                      : FSocket->WaitReadable(static_cast<int>(Left.count()), &Why);
        if (Wait == KvWaitResult::Failed)
            throw KvError(ErrPop3NoReply, Why);
        if (Wait == KvWaitResult::TimedOut)
            throw KvError(ErrPop3NoReply, TextPop3NoReply);
        char Buffer[512];
        const int64_t N = FTls ? FTls->Receive(Buffer, sizeof(Buffer), &Why)
                               : FSocket->Receive(Buffer, sizeof(Buffer), &Why);
        // Once the watch has ended the connection, whatever the receive returned is not a reply.
        if (Expired())
            throw KvError(ErrPop3NoReply, TextPop3NoReply);
        if (N < 0)
            throw KvError(ErrPop3NoReply, TextPop3NoReply, Why);
        if (N == 0)
            break; // closed: what came is the reply
        Line.append(Buffer, static_cast<size_t>(N));
        End = Line.find('\n');
    }
    if (Line.empty())
        throw KvError(ErrPop3NoReply, TextPop3NoReply);
    if (End != std::string::npos) {
        // "+OK\r\n+OK x\r\n" returns "+OK\r\n" and keeps "+OK x\r\n" for the next read. A line
        // that reaches MaxReplyLength without LF is returned whole.
        FPending = Line.substr(End + 1);
        Line.resize(End + 1);
    }
    return Line;
}

bool TPop3Obj::Logout() {
    bool Acknowledged = true;
    if (FLoggedIn) {
        try {
            SendLine("QUIT\r\n");
            ReadReply();
        } catch (const KvError&) {
            Acknowledged = false;
        }
    }
    Release();
    return Acknowledged;
}
