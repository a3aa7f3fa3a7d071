#pragma once
// TPop3Obj: the POP3 login made before mail is sent (POP before SMTP).
//
// Some mail servers accept mail only from a client that has recently
// authenticated by POP3. The mail step owns one client, sets its server,
// port, time-out, user, password and APOP switch from the [POP3] settings,
// logs in when it prepares its mail connection and logs out when it releases
// it. The client only authenticates (USER/PASS or APOP); it never lists,
// reads or deletes mail.
//
// Before it authenticates it asks the server what it offers (CAPA) and,
// where STLS is offered, asks for TLS and sends the credentials only inside
// it (TMailTls): a server that ends the connection at a command it does not
// know is never sent STLS unasked. A server without CAPA is sent STLS only
// where TLS must be had. A server that does not offer or refuses STLS gets
// the login in the clear unless TLS is required
// ([POP3] REQUIRETLS) or this client has spoken TLS with it before: then the
// login fails with 205 before the credentials are sent, since a server that
// stops offering TLS may be a connection someone has tampered with.
//
// A failed login throws KvError with the code and text of its first failure
// (201 connect, 202 send, 203 no reply, 204 the server's refusal, 205 no
// TLS where it is required). The time-out bounds each exchange whole: the
// greeting, each command with the whole of its reply (the capability list
// to its last line) and the TLS handshake; a server that trickles a reply
// a byte at a time fails it with 203 at the time-out as one that stays
// silent (a watch of the socket ends the connection then, TLS reads
// included). Threads: one thread at a time (the mail step's worker, or
// the thread of its start's check), and Abort from any thread: it ends the
// connection at once, so a stop never waits for a server that does not
// answer, and every later exchange of the object fails. Bad input: a server
// reply is read up to its CR LF however the connection splits it, at most
// MaxReplyLength bytes; a user name or password holding CR or LF is refused
// before anything is sent, so it can never add a command of its own.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class KvSocketWatch;
class KvTcpConnection;
class TMailTls;

inline constexpr int ErrPop3Connect = 201;
inline constexpr int ErrPop3Send = 202;
inline constexpr int ErrPop3NoReply = 203;
inline constexpr int ErrPop3Refused = 204;
inline constexpr int ErrPop3Tls = 205;
inline constexpr const char* TextPop3Connect = "Cannot connect to POP3 server: ";
inline constexpr const char* TextPop3ConnectPort = " - Port: ";
inline constexpr const char* TextPop3NoReply = "No response received from POP3 Server";
inline constexpr const char* TextPop3Refused = "(POP3) ";
inline constexpr const char* TextPop3TlsFailed = "Cannot start TLS with POP3 server: ";
inline constexpr const char* TextPop3NoTls =
    "POP3 server does not offer TLS (STLS), and the login is not sent without it: ";
inline constexpr const char* TextPop3TlsStripped =
    "POP3 server no longer offers TLS (STLS) as it did before; the login is not sent without it: ";
inline constexpr const char* TextPop3LineBreak =
    "POP3 user name or password holds a line break and cannot be sent";

class TPop3Obj {
public:
    TPop3Obj();
    ~TPop3Obj();
    TPop3Obj(const TPop3Obj&) = delete;
    TPop3Obj& operator=(const TPop3Obj&) = delete;

    // Connects, reads the greeting and authenticates; throws KvError.
    void Login();
    // QUIT and release the connection; true when the server acknowledged
    // it, and at once when not logged in. Never throws.
    bool Logout();
    // Ends the connection and every wait on it (any thread); what is under
    // way fails, and so does every later login.
    void Abort();
    bool Aborted() const { return FAborted; }

    const std::string& Server() const { return FServer; }
    int Port() const { return FPort; }
    int Timeout() const { return FTimeout; }
    const std::string& User() const { return FUser; }
    bool Apop() const { return FApop; }
    bool LoggedIn() const { return FLoggedIn; }
    // The connection of the last login runs in TLS.
    bool Secured() const { return FTls != nullptr; }
    // A login without TLS is refused.
    bool RequireTls() const { return FRequireTls; }
    // This client has logged in to its server over TLS before.
    bool TlsSeen() const { return FTlsSeen; }

    void FSetServer(std::string_view Value) { FServer = Value; }
    void FSetPort(int Value) { FPort = Value; }
    void FSetTimeout(int Seconds) { FTimeout = Seconds; }
    void FSetUser(std::string_view Value) { FUser = Value; }
    void FSetPassword(std::string_view Value) { FPassword = Value; }
    void FSetApop(bool Value) { FApop = Value; }
    void FSetRequireTls(bool Value) { FRequireTls = Value; }
    void FSetTlsSeen(bool Value) { FTlsSeen = Value; }

    // True when Server is a host name to look up, false for a dotted
    // address (only digits and dots, exactly three dots).
    static bool IsHostName(std::string_view Server);
    // The last "<...>" part of a greeting, or the greeting itself.
    static std::string ApopTimestamp(std::string_view Greeting);
    // MD5 of Timestamp followed by Password, as 32 lower-case hex digits.
    static std::string ApopDigest(std::string_view Timestamp, std::string_view Password);

    // A reply longer than this without CR LF is judged as it stands.
    static constexpr size_t MaxReplyLength = 4096;
    // The most lines of a capability list read.
    static constexpr int MaxCapabilities = 64;

private:
    // An exchange begins: it has the time-out from now, for the command
    // and the whole of its reply.
    void BeginExchange();
    // Sends Line as the command of a new exchange.
    void SendLine(std::string_view Line);
    // Reads one positive reply line into Reply; throws KvError.
    void ReadReply(std::string* Reply = nullptr);
    // Reads one line of the exchange's reply up to its line end (or the
    // connection's end); throws KvError when nothing comes within the
    // exchange's time.
    std::string ReadLine();
    // Asks CAPA: whether the server offers STLS; nothing when it has no CAPA.
    std::optional<bool> OffersStls();
    // CAPA, then STLS and the handshake where the server offers it; throws
    // KvError where TLS is required and the server does not give it.
    void StartTls();
    void NoTls();
    void UserPass();
    void DoApop(std::string_view Greeting);
    void Release();

    // The connection, replaced only under FAbortGuard, which Abort takes to end it.
    std::mutex FAbortGuard;
    std::atomic<bool> FAborted{false};
    std::unique_ptr<KvTcpConnection> FSocket;
    // Ends the connection when an exchange runs past its time.
    std::unique_ptr<KvSocketWatch> FWatch;
    std::chrono::steady_clock::time_point FExchangeEnds{};
    std::unique_ptr<TMailTls> FTls;
    std::string FPending; // bytes read beyond the last reply line
    bool FLoggedIn = false;
    std::string FServer;
    int FPort = 110;
    int FTimeout = 10;
    std::string FUser;
    std::string FPassword;
    bool FApop = false;
    bool FRequireTls = false;
    bool FTlsSeen = false;
};
