#pragma once
// TSmtpImport: sends the mail step's messages to the SMTP server.
//
// It turns a job's recipients, sender, body and attachments into one MIME
// message (body as text, each attachment base64 under its display name),
// keeps one SMTP connection open across consecutive messages, retries a
// failed send after a pause, reports progress while a message is uploaded
// and turns failures into the mail step's codes and texts: 46 server not
// found, 36 connection refused, 8 no answer within the time-out, 49 server
// without authentication, a server reply code with the server's text, else
// minus the transfer library's own code with its text. A recipient the
// server refuses does not stop the message for the others: it goes out to
// those the server takes, and Refused names the ones it refused; a message
// every recipient of which is refused fails with the server's reply code
// and names them all. It is the one module that knows the transfer library
// (libcurl).
//
// Safety: texts from spooled data reach headers only without CR, LF or other
// control characters, and non-ASCII header text is encoded (RFC 2047) in
// the charset of what it holds: the engine's code page windows-1252, or
// utf-8 where a sender's names in UTF-8 went into it (the one rule of host
// texts, settings/AnsiUnicode.h); the body part is labelled alike. STARTTLS is used whenever the server
// offers it; port 465 speaks TLS from the start. A login is sent only over
// TLS when FSetRequireTls says so, and always once this mailer has spoken
// TLS with its server: a server that then stops offering STARTTLS may be a
// connection someone has tampered with (a stripped STARTTLS), and the send
// fails with ErrSmtpNoTls instead of giving the password away. Server certificates are
// verified (the system's store, or the file named by SSL_CERT_FILE). The
// SMTP log file holds the dialogue without the message contents and without
// the authentication exchange, so no password reaches it.
//
// Ownership: the mail step owns the object. Threads: one worker at a time;
// FSetAbort may be called from the host's thread (during a stop) and ends
// pauses, retries and a running transfer at once: the connection's sockets
// are shut, so neither a wait for the server nor the closing QUIT holds the
// stop. Every wait for the server is bounded by the time-out: the name's
// look-up and the connect with the greeting and login, and each reply whole
// however the server trickles it; while the message is sent, the server
// must take SmtpLowestRate bytes a second over the time-out. What the
// server has taken is what left the connection's kernel buffers, not what
// was written into them: the message's last bytes go out once the server
// has taken all before them, so the wait for its reply starts then, and a
// slow link that carries the message delivers it however large it is.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Codes the mail step acts on, and their texts.
inline constexpr int ErrSmtpTimeout = 8;
inline constexpr int ErrSmtpConnect = 36;
inline constexpr int ErrSmtpNotFound = 46;
inline constexpr int ErrSmtpNoAuth = 49;
inline constexpr int ErrSmtpUnusable = 101;
// TLS was required and the server did not offer it (minus the transfer
// library's code for it).
inline constexpr int ErrSmtpNoTls = -64;
inline constexpr const char* TextSmtpNotFound = "Cannot find SMTP Server: ";
inline constexpr const char* TextSmtpConnect = "Cannot connect to SMTP Server: ";
inline constexpr const char* TextSmtpServer = "SMTP Server: ";
inline constexpr const char* TextSmtpNoAuth = " is not capable of authenticating connections.";
inline constexpr const char* TextSmtpTimeout = " did not respond within the time-out period.";
inline constexpr const char* TextSmtpUnknown = "Unknown error";
inline constexpr const char* TextSmtpAllRefused = " refused every recipient of the mail: ";
inline constexpr const char* TextSmtpUnusable = "Email dll invalid.";
inline constexpr const char* TextSmtpNoTls =
    " does not offer TLS (STARTTLS), and the login is not sent without it.";
inline constexpr const char* TextSmtpTlsStripped =
    " no longer offers TLS (STARTTLS) as it did before; the login is not sent without it.";
// The mailer's own header line on every message.
inline constexpr const char* SmtpSenderHeader = "X_Sender: Korvel 3.0";
inline constexpr const char* SmtpReceiptHeader = "Return-Receipt-To: ";
inline constexpr const char* SmtpDispositionHeader = "Disposition-Notification-To: ";
// Body lines are wrapped at this length unless the body is quoted.
inline constexpr size_t SmtpBodyLineLength = 76;
// Authentication modes of [SMTP] AUTHENTICATE.
inline constexpr int SmtpAuthCram = 0;
inline constexpr int SmtpAuthLogin = 1;
inline constexpr int SmtpAuthPlain = 2;
// The standard port of SMTP over TLS from the start.
inline constexpr int SmtpsPort = 465;
// The fewest bytes a second a server must take of a message while it is
// sent (measured over the time-out): the rate the listener asks of a
// sender's file, far below any working link.
inline constexpr long SmtpLowestRate = 512;
// How often the server's intake of a message is looked at while it is sent.
inline constexpr std::chrono::milliseconds IntakeLookInterval{100};
// The block an attachment is read in: the transfer library's upload buffer.
inline constexpr size_t AttachmentReadBlock = 64 * 1024;

class KvError;

class TSmtpImport {
public:
    explicit TSmtpImport(std::string BaseDir);
    ~TSmtpImport();
    TSmtpImport(const TSmtpImport&) = delete;
    TSmtpImport& operator=(const TSmtpImport&) = delete;

    // The transfer library can speak SMTP; without it every send fails
    // with ErrSmtpUnusable.
    bool Usable() const { return FUsable; }
    bool Connected() const { return FConnected; }
    // The last send failed on a time-out after the server had asked for the
    // message's data: it stopped taking the message, or did not accept it
    // in time. The server answered every command before it; it is this
    // message that did not go, not a server that is away.
    bool TimedOutInMessage() const { return FTimedOutInMessage; }

    // Connection values.
    void FSetServer(std::string_view Value) { FServer = Value; }
    void FSetPort(int Value) { FPort = Value; }
    void FSetUser(std::string_view Value) { FUser = Value; }
    void FSetPassword(std::string_view Value) { FPassword = Value; }
    void FSetAuthMode(int Value) { FAuthMode = Value; }
    void FSetEnvelopeSender(std::string_view Value) { FEnvelopeSender = Value; }
    void FSetTimeout(int Seconds) { FTimeout = Seconds; }
    void FSetMinWait(int Value) { FMinWait = Value; }
    void FSetRetries(int Value) { FRetries = Value; }
    void FSetDelay(int Seconds) { FDelay = Seconds; }
    void FSetLogFile(std::string_view Value) { FLogFile = Value; }
    // The folder of the service's job files: an attachment below it must be
    // a job file of the service's own (no link, FIFO or device put in its
    // place); one elsewhere must be a regular file, a link counting as what
    // it leads to.
    void FSetJobFolder(std::string_view Value) { FJobFolder = Value; }
    // A login is sent only over TLS.
    void FSetRequireTls(bool Value) { FRequireTls = Value; }
    // This mailer (or an earlier one of the step) has spoken TLS with the
    // server: a login is then sent only over TLS.
    bool TlsSeen() const { return FTlsSeen; }
    void FSetTlsSeen(bool Value) { FTlsSeen = Value; }
    // Ends pauses, retries and a running transfer (any thread).
    void FSetAbort(bool Value);
    bool Abort() const { return FAbort; }

    // One message.
    void SetTo(std::string_view Lines);
    void SetCc(std::string_view Lines);
    void SetBcc(std::string_view Lines);
    void SetSender(std::string_view Address);
    void SetQuoteType(int Value);
    void SetBody(std::string_view Text);
    void SetAttachments(std::string_view Lines);
    void FSetReceipt(bool Value) { FReceipt = Value; }
    void FSetSubject(std::string_view Value) { FSubject = Value; }
    // The message's Message-ID (without its angle brackets); none when empty.
    void FSetMessageId(std::string_view Value) { FMessageId = Value; }
    void FSetDocName(std::string_view Value) { FDocName = Value; }

    const std::string& To() const { return FTo; }
    const std::string& Cc() const { return FCc; }
    const std::string& Bcc() const { return FBcc; }
    const std::string& Body() const { return FBody; }
    // The files of the last SetAttachments, as paths.
    const std::vector<std::string>& AttachedNames() const { return FAttachedNames; }
    // A recipient the server refused, with its reply.
    struct TRefusal {
        std::string Address; // the envelope address, without angle brackets
        std::string Reply;   // the server's reply line, "550 5.1.1 ..."
    };
    // The recipients the server refused in the last send that went out:
    // the message reached the others.
    const std::vector<TRefusal>& Refused() const { return FRefused; }
    // The names the attachments are shown under, in the same order.
    const std::vector<std::string>& DisplayNames() const { return FDisplayNames; }

    // Connects (with retries) and disconnects again; throws the last
    // attempt's KvError.
    void TestConnection();
    // Sends the message (with retries); the connection stays open after a
    // success. Throws the last attempt's KvError, or, before anything is
    // sent, the KvError of an attachment that cannot be opened or is no
    // file (KvRefusedFile below the job folder). Each attachment is read
    // through the descriptor its check opened.
    void Send();
    void Disconnect();

    // Called while a message is being uploaded (every 16 kB sent).
    std::function<void()> OnProgress;

    // "<address>" forms: a bare address gets angle brackets, "name address"
    // becomes "name<address>", "name <address>" stays.
    static std::string FormatAddress(std::string_view Address);
    // The address inside the angle brackets of a formatted address.
    static std::string EnvelopeAddress(std::string_view Address);
    // Header text in printable ASCII: controls become blanks, and text with
    // bytes above 127 becomes RFC 2047 encoded words of windows-1252 (or of
    // Charset: "utf-8" keeps each character whole in one word).
    static std::string EncodeHeaderText(std::string_view Text);
    static std::string EncodeHeaderText(std::string_view Text, std::string_view Charset);
    // A text made of what a host sent (an attachment's name after its
    // spooled file) labelled with the charset it is in, by the rule every
    // program reads such text with (settings/AnsiUnicode.h): utf-8 where it
    // is UTF-8, else windows-1252.
    static std::string EncodeHostText(std::string_view Text);
    // The charset of such a text, and of a text made of one (a subject or
    // body that a sender's names went into): "utf-8" or "windows-1252".
    static std::string HostTextCharset(std::string_view Text);
    // Why the message cannot go out: an address of its envelope or headers
    // holds a character beyond ASCII (a Windows-1252 "ö" or one a sender
    // wrote in UTF-8), which a mail server would take for other bytes or
    // refuse. Empty when every address is ASCII.
    std::string UnsendableAddress() const;
    // A formatted address as a header value (its name part encoded).
    static std::string HeaderAddress(std::string_view Address);

private:
    struct TCurl;
    // A file to attach, open from its check to the end of the send. The
    // transfer library asks for an attachment a few hundred bytes at a time
    // (the block of its base64 encoder): the file is read ahead in blocks of
    // AttachmentReadBlock, and each request is served from the block.
    struct TAttachedFile {
        int Fd = -1;
        int64_t Size = 0;
        int64_t Read = 0; // of this attempt's message
        std::vector<char> Block;
        int64_t BlockAt = 0;    // the file's offset of Block's first byte
        size_t BlockLength = 0; // the bytes of Block read from the file
        // The message's last part: its last bytes wait for the server (MayEnd).
        TSmtpImport* EndsMessage = nullptr;
    };
    // How the server takes the message while it is sent (the progress of
    // the transfer library, every second at least).
    struct TIntake {
        bool Held = false;     // the message's last bytes wait for the server
        bool Released = false; // and went out: the wait for the reply runs
        bool Stalled = false;  // the server took too little over the time-out
        int64_t Mark = 0;      // bytes the server had taken at MarkAt
        std::chrono::steady_clock::time_point MarkAt{};
        std::chrono::steady_clock::time_point LookedAt{}; // the last look at the socket
    };
    void OpenAttachments();
    void CloseAttachments();
    int Connect(bool ConnectOnly);
    int SendMessage();
    // The error of a failed transfer (Result: minus the library's code).
    KvError FailureOf(int Result) const;
    void Pause();
    // The time-out in force (a time-out of 0 or less is the default's).
    long TimeoutSeconds() const;
    // The connection's socket, -1 while there is none or more than one.
    int ConnectionSocket();
    // The message's last bytes may go: the server has taken all sent before
    // them (or that cannot be told). Otherwise they are held, and
    // WatchIntake lets them go once it has.
    bool MayEnd();
    // Follows the server's intake of Written bytes of the message; false
    // when it took less than SmtpLowestRate bytes a second over the time-out.
    bool WatchIntake(int64_t Written);
    // One attempt, and all of them with their pauses.
    void Attempt(bool ConnectOnly);
    void Attempts(bool ConnectOnly);
    std::vector<std::string> JoinList(std::string_view Lines) const;
    std::string DisplayName(const std::string& Path) const;
    void Log(std::string_view Line);

    std::string FBaseDir;
    std::unique_ptr<TCurl> FCurl;
    bool FConnected = false;
    bool FQuoting = false;
    bool FUsable = true;
    std::atomic<bool> FAbort{false};
    // The sockets the transfer library has open, which an abort shuts.
    std::mutex FSocketsGuard;
    std::vector<int> FSockets;
    std::string FServer;
    int FPort = 25;
    std::string FUser, FPassword;
    int FAuthMode = 0;
    std::string FEnvelopeSender;
    int FTimeout = 20;
    int FMinWait = 0;
    int FRetries = 3;
    int FDelay = 5;
    std::string FLogFile;
    std::string FTo, FCc, FBcc;
    std::vector<std::string> FToList, FCcList, FBccList;
    std::string FSender;
    bool FReceipt = false;
    std::string FSubject;
    std::string FMessageId;
    int FQuoteType = 0;
    std::string FBody;
    std::string FDocName;
    std::vector<std::string> FAttachedNames;
    std::vector<std::string> FDisplayNames;
    std::vector<TAttachedFile> FAttachedFiles;
    std::string FJobFolder;

    // State of the transfer for the log and the error texts.
    friend struct TSmtpTrace;
    std::string FLastReply; // last reply line of the server
    long FLastReplyCode = 0;
    bool FAuthAdvertised = false;
    bool FStartTlsSent = false; // STARTTLS was sent on this connection
    bool FRequireTls = false;
    bool FTlsSeen = false;
    bool FInAuth = false;
    bool FGotReply = false;
    int64_t FReportedBytes = 0;
    TIntake FIntake;
    bool FTimedOutInMessage = false;
    // The recipient whose RCPT TO waits for its reply, and the refusals.
    std::string FRcptPending;
    std::vector<TRefusal> FRefused;
    // The last refusal (a reply of 400 or more) of this attempt: the
    // server's closing reply to QUIT does not hide it.
    long FRefusalCode = 0;
    std::string FRefusalReply;
};
