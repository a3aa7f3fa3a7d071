#include "engine/mail/SmtpImport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvSocket.h"
#include "platform/KvTcp.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/TextLines.h"

namespace {

// libcurl's global set-up, once per process.
void InitCurlOnce() {
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A server name that can stand in the connection's URL.
bool IsServerName(std::string_view Server) {
    if (Server.empty())
        return false;
    for (const char C : Server) {
        const bool Ok = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                        C == '.' || C == '-' || C == '_';
        if (!Ok)
            return false;
    }
    return true;
}

const char* AuthOption(int Mode) {
    switch (Mode) {
    case SmtpAuthLogin: return "AUTH=LOGIN";
    case SmtpAuthPlain: return "AUTH=PLAIN";
    default: return "AUTH=CRAM-MD5";
    }
}

std::string DateHeader() {
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long Offset = Local.tm_gmtoff / 60;
    return fmt::format("Date: {}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", Days[Local.tm_wday],
                       Local.tm_mday, Months[Local.tm_mon], Local.tm_year + 1900, Local.tm_hour, Local.tm_min,
                       Local.tm_sec, Offset < 0 ? '-' : '+', std::labs(Offset) / 60, std::labs(Offset) % 60);
}

} // namespace

// The transfer library's handles of one connection and one message.
struct TSmtpImport::TCurl {
    CURL* Easy = nullptr;
    curl_slist* Recipients = nullptr;
    curl_slist* Headers = nullptr;
    curl_mime* Mime = nullptr;
    std::FILE* Log = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    ~TCurl() {
        if (Easy)
            curl_easy_cleanup(Easy); // sends QUIT on an open connection
        FreeMessage();
        CloseLog();
    }
    void FreeMessage() {
        if (Mime)
            curl_mime_free(Mime);
        curl_slist_free_all(Recipients);
        curl_slist_free_all(Headers);
        Mime = nullptr;
        Recipients = Headers = nullptr;
    }
    void CloseLog() {
        if (Log)
            std::fclose(Log);
        Log = nullptr;
    }
};

// Callbacks of the transfer library.
struct TSmtpTrace {
    // An attachment's bytes, read from the descriptor its check opened a
    // block at a time; the library's small requests are served from the block.
    static size_t ReadFile(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* File = static_cast<TSmtpImport::TAttachedFile*>(User);
        const size_t Wanted = Size * Count;
        // The message's last bytes wait until the server has taken the
        // rest: the wait for its reply starts when they have gone.
        if (File->EndsMessage && File->Size - File->Read <= static_cast<int64_t>(Wanted) &&
            !File->EndsMessage->MayEnd())
            return CURL_READFUNC_PAUSE;
        const int64_t BlockEnd = File->BlockAt + static_cast<int64_t>(File->BlockLength);
        if (File->Read < File->BlockAt || File->Read >= BlockEnd) {
            File->Block.resize(AttachmentReadBlock);
            ssize_t Got;
            do
                Got =
                    ::pread(File->Fd, File->Block.data(), File->Block.size(), static_cast<off_t>(File->Read));
            while (Got < 0 && errno == EINTR);
            if (Got < 0)
                return CURL_READFUNC_ABORT;
            File->BlockAt = File->Read;
            File->BlockLength = static_cast<size_t>(Got);
        }
        const size_t From = static_cast<size_t>(File->Read - File->BlockAt);
        const size_t Taken = std::min(Wanted, File->BlockLength - From);
        std::memcpy(Buffer, File->Block.data() + From, Taken);
        File->Read += static_cast<int64_t>(Taken);
        return Taken;
    }
    static int SeekFile(void* User, curl_off_t Offset, int Origin) {
        auto* File = static_cast<TSmtpImport::TAttachedFile*>(User);
        if (Origin != SEEK_SET || Offset < 0)
            return CURL_SEEKFUNC_CANTSEEK;
        File->Read = Offset;
        return CURL_SEEKFUNC_OK;
    }

    static int Debug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User) {
        auto* Self = static_cast<TSmtpImport*>(User);
        if (Type != CURLINFO_TEXT && Type != CURLINFO_HEADER_IN && Type != CURLINFO_HEADER_OUT)
            return 0; // message contents and TLS records are never logged
        for (const std::string& Line : KvSplitLines(std::string_view(Data, Size))) {
            if (Type == CURLINFO_HEADER_IN)
                Incoming(*Self, Line);
            else if (Type == CURLINFO_HEADER_OUT)
                Outgoing(*Self, Line);
            else
                Self->Log("* " + Line);
        }
        return 0;
    }

    static void Incoming(TSmtpImport& Self, const std::string& Line) {
        Self.FGotReply = true;
        int Code = 0;
        if (Line.size() >= 3 && std::isdigit(static_cast<unsigned char>(Line[0])) &&
            std::isdigit(static_cast<unsigned char>(Line[1])) &&
            std::isdigit(static_cast<unsigned char>(Line[2])))
            Code = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
        if (Code != 0) {
            Self.FLastReplyCode = Code;
            Self.FLastReply = Line;
        }
        // The last line of a reply ("550 ...", not "550-...") ends it.
        const bool Final = Code != 0 && (Line.size() == 3 || Line[3] != '-');
        if (Final && Code >= 400) {
            Self.FRefusalCode = Code;
            Self.FRefusalReply = Line;
        }
        if (Final && !Self.FRcptPending.empty()) {
            if (Code >= 400)
                Self.FRefused.push_back({Self.FRcptPending, Line});
            Self.FRcptPending.clear();
        }
        if (Code == 250 && Line.size() > 4 && KvStartsText(std::string_view(Line).substr(4), "AUTH"))
            Self.FAuthAdvertised = true;
        // The challenges of the authentication exchange stay out of the log.
        if (Self.FInAuth) {
            if (Code == 334)
                return;
            Self.FInAuth = false;
        }
        Self.Log("< " + Line);
    }

    static void Outgoing(TSmtpImport& Self, const std::string& Line) {
        if (KvStartsText(Line, "EHLO ") || KvStartsText(Line, "HELO "))
            Self.FAuthAdvertised = false;
        if (KvStartsText(Line, "STARTTLS"))
            Self.FStartTlsSent = true;
        if (KvStartsText(Line, "RCPT TO:"))
            Self.FRcptPending = TSmtpImport::EnvelopeAddress(std::string_view(Line).substr(8));
        if (KvStartsText(Line, "AUTH ")) {
            // The mechanism is logged; its initial response and every answer
            // to a challenge carry the credentials and are not.
            const size_t Blank = Line.find(' ', 5);
            Self.Log("> " + Line.substr(0, Blank) + " (credentials not logged)");
            Self.FInAuth = true;
            return;
        }
        if (Self.FInAuth)
            return;
        Self.Log("> " + Line);
    }

    // The connection's sockets, known to the mailer so that an abort can
    // shut them from another thread.
    static int OpenedSocket(void* User, curl_socket_t Socket, curlsocktype) {
        auto* Self = static_cast<TSmtpImport*>(User);
        std::lock_guard Lock(Self->FSocketsGuard);
        Self->FSockets.push_back(Socket);
        if (Self->FAbort)
            KvShutdownSocket(Socket);
        return CURL_SOCKOPT_OK;
    }
    static int CloseSocket(void* User, curl_socket_t Socket) {
        auto* Self = static_cast<TSmtpImport*>(User);
        std::lock_guard Lock(Self->FSocketsGuard);
        std::erase(Self->FSockets, Socket);
        KvCloseSocket(Socket);
        return 0;
    }

    static int Progress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t UpNow) {
        auto* Self = static_cast<TSmtpImport*>(User);
        if (Self->FAbort)
            return 1;
        if (UpNow > 0 && !Self->WatchIntake(UpNow))
            return 1;
        if (Self->OnProgress && UpNow >= Self->FReportedBytes + 16384) {
            Self->FReportedBytes = UpNow;
            Self->OnProgress();
        }
        return 0;
    }
};

TSmtpImport::TSmtpImport(std::string BaseDir) : FBaseDir(std::move(BaseDir)) {
    InitCurlOnce();
    const curl_version_info_data* Info = curl_version_info(CURLVERSION_NOW);
    bool HasSmtp = false;
    for (const char* const* P = Info ? Info->protocols : nullptr; P && *P; ++P)
        HasSmtp = HasSmtp || std::string_view(*P) == "smtp";
    FUsable = HasSmtp;
}

TSmtpImport::~TSmtpImport() { Disconnect(); }

void TSmtpImport::FSetAbort(bool Value) {
    FAbort = Value;
    if (!Value)
        return;
    std::lock_guard Lock(FSocketsGuard);
    for (const int Socket : FSockets)
        KvShutdownSocket(Socket);
}

void TSmtpImport::Log(std::string_view Line) {
    if (!FCurl || !FCurl->Log)
        return;
    const std::string Stamp = fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::time(nullptr)));
    std::fprintf(FCurl->Log, "%s %.*s\n", Stamp.c_str(), static_cast<int>(Line.size()), Line.data());
    std::fflush(FCurl->Log);
}

// ---- Texts

std::string TSmtpImport::FormatAddress(std::string_view Address) {
    std::string S(KvTrim(Address));
    if (S.empty())
        return S;
    bool SeenLt = false;
    bool Append = false;
    for (size_t I = S.size(); I-- > 0;) {
        char& C = S[I];
        if (SeenLt && (C == '<' || C == '>'))
            C = ' ';
        if (I == S.size() - 1 && C != '>')
            Append = true;
        if (!SeenLt && C == ' ')
            C = '<';
        if (C == '<')
            SeenLt = true;
    }
    if (Append)
        S += '>';
    if (!SeenLt)
        S.insert(S.begin(), '<');
    return std::string(KvTrim(S));
}

std::string TSmtpImport::EnvelopeAddress(std::string_view Address) {
    const size_t Open = Address.rfind('<');
    if (Open == std::string_view::npos)
        return KvBlankControls(KvTrim(Address), KvControls::Below32AndDel);
    size_t Close = Address.find('>', Open);
    if (Close == std::string_view::npos)
        Close = Address.size();
    return KvBlankControls(KvTrim(Address.substr(Open + 1, Close - Open - 1)), KvControls::Below32AndDel);
}

std::string TSmtpImport::EncodeHeaderText(std::string_view Text) {
    return EncodeHeaderText(Text, "windows-1252");
}

std::string TSmtpImport::EncodeHeaderText(std::string_view Text, std::string_view Charset) {
    const std::string Clean = KvBlankControls(Text, KvControls::Below32AndDel);
    if (KvIsAscii(Clean))
        return Clean;
    // Encoded words of at most 75 characters, separated by blanks; a
    // character of UTF-8 stays whole in one word.
    const bool Utf8 = Charset == "utf-8";
    const std::string Prefix = "=?" + std::string(Charset) + "?Q?";
    std::string Out, Word;
    const auto Flush = [&] {
        if (Word.empty())
            return;
        if (!Out.empty())
            Out += ' ';
        Out += Prefix + Word + "?=";
        Word.clear();
    };
    for (size_t I = 0; I < Clean.size();) {
        const size_t Length =
            Utf8 ? std::max<size_t>(KvUtf8LeadOf(static_cast<unsigned char>(Clean[I])).Length, 1) : 1;
        std::string Piece;
        for (const char C : std::string_view(Clean).substr(I, Length)) {
            const auto U = static_cast<unsigned char>(C);
            if (U == ' ')
                Piece += "_";
            else if (U > 127 || C == '=' || C == '?' || C == '_' || C == '"' || C == '(' || C == ')')
                Piece += fmt::format("={:02X}", U);
            else
                Piece += C;
        }
        if (Prefix.size() + Word.size() + Piece.size() + 2 > 75)
            Flush();
        Word += Piece;
        I += Length;
    }
    Flush();
    return Out;
}

std::string TSmtpImport::HostTextCharset(std::string_view Text) {
    return KvHostTextIsUtf8(Text) ? "utf-8" : "windows-1252";
}

std::string TSmtpImport::EncodeHostText(std::string_view Text) {
    return EncodeHeaderText(Text, HostTextCharset(Text));
}

std::string TSmtpImport::UnsendableAddress() const {
    std::vector<std::string> Addresses = {FormatAddress(FEnvelopeSender), FSender};
    for (const auto* List : {&FToList, &FCcList, &FBccList})
        Addresses.insert(Addresses.end(), List->begin(), List->end());
    for (const std::string& Formatted : Addresses) {
        const std::string Refusal = MailAddressRefusal(EnvelopeAddress(Formatted));
        // Said in Windows-1252 where it has the characters, as the job's
        // other texts are.
        if (!Refusal.empty())
            return KvHostTextOfUtf8(Refusal + ". The mail was not sent.");
    }
    return {};
}

std::string TSmtpImport::HeaderAddress(std::string_view Address) {
    const std::string Formatted = FormatAddress(KvBlankControls(Address, KvControls::Below32AndDel));
    const size_t Open = Formatted.rfind('<');
    const std::string Addr = "<" + EnvelopeAddress(Formatted) + ">";
    const std::string Name(
        KvTrim(std::string_view(Formatted).substr(0, Open == std::string::npos ? 0 : Open)));
    if (Name.empty())
        return Addr;
    if (!KvIsAscii(Name))
        return EncodeHostText(Name) + " " + Addr;
    if (Name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos)
        return Name + " " + Addr;
    std::string Quoted = "\"";
    for (const char C : Name) {
        if (C == '"' || C == '\\')
            Quoted += '\\';
        Quoted += C;
    }
    return Quoted + "\" " + Addr;
}

std::vector<std::string> TSmtpImport::JoinList(std::string_view Lines) const {
    std::vector<std::string> Out;
    for (const std::string& Line : KvSplitLines(Lines)) {
        if (std::string_view(KvTrim(Line)).empty())
            continue;
        bool Seen = false;
        for (const auto& Earlier : Out)
            Seen = Seen || Earlier == FormatAddress(Line);
        if (!Seen)
            Out.push_back(FormatAddress(Line));
    }
    return Out;
}

void TSmtpImport::SetTo(std::string_view Lines) {
    FToList = JoinList(Lines);
    FTo = KvJoinLines(FToList, ";");
}

void TSmtpImport::SetCc(std::string_view Lines) {
    FCcList = JoinList(Lines);
    FCc = KvJoinLines(FCcList, ";");
}

void TSmtpImport::SetBcc(std::string_view Lines) {
    FBccList = JoinList(Lines);
    FBcc = KvJoinLines(FBccList, ";");
}

void TSmtpImport::SetSender(std::string_view Address) { FSender = FormatAddress(Address); }

void TSmtpImport::SetQuoteType(int Value) {
    FQuoteType = Value;
    FQuoting = Value != 0;
}

void TSmtpImport::SetBody(std::string_view Text) {
    // A body in UTF-8 is wrapped between its characters, never inside one.
    const bool Utf8 = KvHostTextIsUtf8(Text);
    std::vector<std::string> Out;
    for (const std::string& Line : KvSplitLines(Text)) {
        if (FQuoting || Line.size() <= SmtpBodyLineLength) {
            Out.push_back(Line);
            continue;
        }
        for (size_t At = 0; At < Line.size();) {
            const std::string_view Rest = std::string_view(Line).substr(At);
            size_t Size = Utf8 ? KvHostTextCutLength(Rest, SmtpBodyLineLength)
                               : std::min(Rest.size(), SmtpBodyLineLength);
            if (Size == 0)
                Size = std::min(Rest.size(), SmtpBodyLineLength);
            Out.push_back(std::string(Rest.substr(0, Size)));
            At += Size;
        }
    }
    FBody = KvJoinLines(Out, "\r\n");
}

std::string TSmtpImport::DisplayName(const std::string& Path) const {
    const std::string Name = KvFileNameOf(Path, KvAnySeparator);
    std::string Shown = Name;
    if (!FDocName.empty()) {
        const std::string Base = KvChangeExtension(Name, "");
        const std::string Ext = KvExtensionOf(Name);
        Shown = FDocName + (Base.size() > 8 ? Base.substr(8) : std::string()) + Ext;
    }
    // The name is a file name for the receiver: no folder, no line break.
    for (char& C : Shown) {
        const auto U = static_cast<unsigned char>(C);
        if (U < 32 || U == 127 || C == '/' || C == '\\' || C == '"')
            C = '_';
    }
    return Shown;
}

void TSmtpImport::SetAttachments(std::string_view Lines) {
    FAttachedNames.clear();
    FDisplayNames.clear();
    for (const std::string& Line : KvSplitLines(Lines)) {
        const std::string Path(KvTrim(Line));
        if (Path.empty())
            continue;
        bool Seen = false;
        for (const auto& Earlier : FAttachedNames)
            Seen = Seen || Earlier == Path;
        if (Seen)
            continue;
        FAttachedNames.push_back(Path);
        FDisplayNames.push_back(DisplayName(Path));
    }
}

// ---- Connection

int TSmtpImport::Connect(bool ConnectOnly) {
    if (!FUsable)
        return -CURLE_FAILED_INIT;
    if (!IsServerName(FServer))
        return -CURLE_COULDNT_RESOLVE_HOST;
    if (!FCurl)
        FCurl = std::make_unique<TCurl>();
    TCurl& C = *FCurl;
    if (!C.Easy) {
        C.Easy = curl_easy_init();
        if (!C.Easy)
            return -CURLE_FAILED_INIT;
    }
    CURL* E = C.Easy;
    std::string EhloName = KvHostName();
    if (!IsServerName(EhloName))
        EhloName = "localhost";
    const bool Tls = FPort == SmtpsPort;
    const std::string Url = fmt::format("{}://{}:{}/{}", Tls ? "smtps" : "smtp", FServer, FPort, EhloName);
    curl_easy_setopt(E, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(E, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(E, CURLOPT_ERRORBUFFER, C.ErrorBuffer);
    C.ErrorBuffer[0] = 0;
    // A login crosses the network only in TLS where that is required, and
    // once the server has shown it can do TLS.
    const bool MustTls = Tls || (!FUser.empty() && (FRequireTls || FTlsSeen));
    curl_easy_setopt(E, CURLOPT_USE_SSL,
                     MustTls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_TRY));
    if (const char* Ca = std::getenv("SSL_CERT_FILE"); Ca && *Ca)
        curl_easy_setopt(E, CURLOPT_CAINFO, Ca);
    // The time-out bounds the connect with the server's greeting and
    // login, and each reply of the server whole from its command on, a
    // reply trickled a byte at a time included. The message itself goes
    // out while the server takes it (WatchIntake): a server that takes less
    // than SmtpLowestRate bytes a second for the time-out (it stopped
    // reading, or reads a byte now and then) fails as one that does not
    // answer, and a slow link that carries it goes on however long a large
    // message takes. The library's own measure, the bytes written into the
    // kernel, would count megabytes the server never took as sent.
    const long Timeout = TimeoutSeconds();
    curl_easy_setopt(E, CURLOPT_CONNECTTIMEOUT, Timeout);
    curl_easy_setopt(E, CURLOPT_SERVER_RESPONSE_TIMEOUT, Timeout);
    if (!FUser.empty()) {
        curl_easy_setopt(E, CURLOPT_USERNAME, FUser.c_str());
        curl_easy_setopt(E, CURLOPT_PASSWORD, FPassword.c_str());
        curl_easy_setopt(E, CURLOPT_LOGIN_OPTIONS, AuthOption(FAuthMode));
    }
    curl_easy_setopt(E, CURLOPT_CONNECT_ONLY, ConnectOnly ? 1L : 0L);
    curl_easy_setopt(E, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(E, CURLOPT_DEBUGFUNCTION, &TSmtpTrace::Debug);
    curl_easy_setopt(E, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(E, CURLOPT_SOCKOPTFUNCTION, &TSmtpTrace::OpenedSocket);
    curl_easy_setopt(E, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(E, CURLOPT_CLOSESOCKETFUNCTION, &TSmtpTrace::CloseSocket);
    curl_easy_setopt(E, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(E, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(E, CURLOPT_XFERINFOFUNCTION, &TSmtpTrace::Progress);
    curl_easy_setopt(E, CURLOPT_XFERINFODATA, this);
    const std::string Envelope = EnvelopeAddress(FormatAddress(FEnvelopeSender));
    curl_easy_setopt(E, CURLOPT_MAIL_FROM, ("<" + Envelope + ">").c_str());
    return 0;
}

int TSmtpImport::SendMessage() {
    TCurl& C = *FCurl;
    CURL* E = C.Easy;
    C.FreeMessage();
    for (const auto* List : {&FToList, &FCcList, &FBccList})
        for (const auto& Address : *List)
            C.Recipients = curl_slist_append(C.Recipients, ("<" + EnvelopeAddress(Address) + ">").c_str());
    const std::string From = FSender.empty() ? FormatAddress(FEnvelopeSender) : FSender;
    std::vector<std::string> Headers = {DateHeader(), "From: " + HeaderAddress(From)};
    const auto AddressHeader = [&](const char* Name, const std::vector<std::string>& List) {
        if (List.empty())
            return;
        std::vector<std::string> Shown;
        for (const auto& Address : List)
            Shown.push_back(HeaderAddress(Address));
        Headers.push_back(std::string(Name) + KvJoinLines(Shown, ", "));
    };
    AddressHeader("To: ", FToList);
    AddressHeader("Cc: ", FCcList);
    Headers.push_back("Subject: " + EncodeHostText(FSubject));
    if (!FMessageId.empty())
        Headers.push_back("Message-ID: <" + FMessageId + ">");
    Headers.push_back(SmtpSenderHeader);
    if (FReceipt) {
        Headers.push_back(SmtpReceiptHeader + HeaderAddress(From));
        Headers.push_back(SmtpDispositionHeader + HeaderAddress(From));
    }
    for (const auto& Header : Headers)
        C.Headers = curl_slist_append(C.Headers, Header.c_str());

    C.Mime = curl_mime_init(E);
    curl_mimepart* Part = curl_mime_addpart(C.Mime);
    curl_mime_data(Part, FBody.data(), FBody.size());
    curl_mime_type(
        Part, fmt::format("text/{}; charset={}", FQuoteType == 2 ? "html" : "plain", HostTextCharset(FBody))
                  .c_str());
    curl_mime_encoder(Part, "quoted-printable");
    for (size_t I = 0; I < FAttachedFiles.size(); ++I) {
        TAttachedFile& File = FAttachedFiles[I];
        File.Read = 0;
        File.BlockLength = 0; // each attempt reads the file afresh
        Part = curl_mime_addpart(C.Mime);
        if (curl_mime_data_cb(Part, File.Size, &TSmtpTrace::ReadFile, &TSmtpTrace::SeekFile, nullptr,
                              &File) != CURLE_OK)
            return -CURLE_READ_ERROR;
        curl_mime_filename(Part, EncodeHostText(FDisplayNames[I]).c_str());
        curl_mime_type(Part, "application/octet-stream");
        curl_mime_encoder(Part, "base64");
        File.EndsMessage = I + 1 == FAttachedFiles.size() ? this : nullptr;
    }
    curl_easy_setopt(E, CURLOPT_MAIL_RCPT, C.Recipients);
    // A refused recipient keeps the message from none of the others.
#if LIBCURL_VERSION_NUM >= 0x080200
    curl_easy_setopt(E, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
    curl_easy_setopt(E, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
    curl_easy_setopt(E, CURLOPT_HTTPHEADER, C.Headers);
    curl_easy_setopt(E, CURLOPT_MIMEPOST, C.Mime);
    curl_easy_setopt(E, CURLOPT_UPLOAD, 0L);
    return 0;
}

void TSmtpImport::Attempt(bool ConnectOnly) {
    FLastReply.clear();
    FLastReplyCode = 0;
    FGotReply = false;
    FInAuth = false;
    FStartTlsSent = false;
    FReportedBytes = 0;
    FRcptPending.clear();
    FRefused.clear();
    FRefusalCode = 0;
    FRefusalReply.clear();
    FIntake = {};
    FTimedOutInMessage = false;
    int Result = Connect(ConnectOnly);
    if (Result == 0 && !ConnectOnly)
        Result = SendMessage();
    if (Result == 0) {
        if (!FLogFile.empty() && !FCurl->Log)
            FCurl->Log = std::fopen(FLogFile.c_str(), "ab");
        const CURLcode Rc = curl_easy_perform(FCurl->Easy);
        Result = Rc == CURLE_OK ? 0 : -static_cast<int>(Rc);
        if (FCurl)
            FCurl->CloseLog();
    }
    if (Result != 0) {
        const KvError Failure = FailureOf(Result);
        // The server's last word was its go-ahead for the data.
        FTimedOutInMessage = Failure.Code() == ErrSmtpTimeout && FLastReplyCode == 354;
        throw Failure;
    }
    FConnected = true;
    FTlsSeen = FTlsSeen || FStartTlsSent || FPort == SmtpsPort;
}

KvError TSmtpImport::FailureOf(int Result) const {
    const auto Rc = static_cast<CURLcode>(-Result);
    if (Rc == CURLE_COULDNT_RESOLVE_HOST)
        return KvError(ErrSmtpNotFound, TextSmtpNotFound + FServer);
    if (Rc == CURLE_COULDNT_CONNECT || (Rc == CURLE_GOT_NOTHING && !FGotReply))
        return KvError(ErrSmtpConnect, TextSmtpConnect + FServer);
    if (Rc == CURLE_OPERATION_TIMEDOUT || (Rc == CURLE_ABORTED_BY_CALLBACK && FIntake.Stalled))
        return KvError(ErrSmtpTimeout, TextSmtpServer + FServer + TextSmtpTimeout);
    if (Rc == CURLE_USE_SSL_FAILED)
        return KvError(ErrSmtpNoTls,
                       TextSmtpServer + FServer + (FTlsSeen ? TextSmtpTlsStripped : TextSmtpNoTls));
    // Every recipient refused: the message went to nobody. (A refusal of
    // the message itself after some recipients were taken is the server's
    // last refusal, below.)
    if (!FRefused.empty() && Rc == CURLE_SEND_ERROR &&
        FRefused.size() == FToList.size() + FCcList.size() + FBccList.size()) {
        std::vector<std::string> Named;
        for (const TRefusal& R : FRefused)
            Named.push_back(fmt::format("<{}> ({})", R.Address, R.Reply));
        const int Code = KvParseInt(FRefused.back().Reply.substr(0, 3)).value_or(static_cast<int>(Rc));
        return KvError(Code, fmt::format("{}{}{}", TextSmtpServer, FServer, TextSmtpAllRefused) +
                                 KvJoinLines(Named, ", "));
    }
    if (!FUser.empty() && !FAuthAdvertised && FGotReply && FLastReplyCode >= 500)
        return KvError(ErrSmtpNoAuth, TextSmtpServer + FServer + TextSmtpNoAuth);
    // The server refused: its reply code and its own words (the refusal,
    // not the answer to the QUIT that may have followed it).
    if (FRefusalCode >= 400)
        return KvError(static_cast<int>(FRefusalCode), FRefusalReply);
    if (FLastReplyCode >= 400)
        return KvError(static_cast<int>(FLastReplyCode), FLastReply);
    std::string Text = curl_easy_strerror(Rc);
    if (FCurl && FCurl->ErrorBuffer[0])
        Text += std::string(": ") + FCurl->ErrorBuffer;
    return KvError(Result, Text.empty() ? TextSmtpUnknown : Text);
}

long TSmtpImport::TimeoutSeconds() const { return FTimeout > 0 ? FTimeout : 20; }

int TSmtpImport::ConnectionSocket() {
    std::lock_guard Lock(FSocketsGuard);
    return FSockets.size() == 1 ? FSockets.front() : -1;
}

bool TSmtpImport::MayEnd() {
    if (FIntake.Released)
        return true;
    // A fast link has the rest taken within moments (a loaded machine's
    // loopback within a second): a look of up to a second spares the pause,
    // which the library ends only at its next progress call, up to a second
    // later.
    const int Socket = ConnectionSocket();
    for (int Look = 0; Look < 200 && KvUnsentBytes(Socket) > 0; ++Look)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (KvUnsentBytes(Socket) > 0) {
        FIntake.Held = true;
        return false;
    }
    FIntake.Released = true;
    return true;
}

bool TSmtpImport::WatchIntake(int64_t Written) {
    TIntake& In = FIntake;
    if (In.Released)
        return true; // the message went: the wait for the reply is the library's
    // The library reports progress for every few hundred bytes: the socket
    // is looked at a few times a second, which the time-out's measure and
    // the held end's release need, and not at each report.
    const auto Now = std::chrono::steady_clock::now();
    if (!In.Held && Now - In.LookedAt < IntakeLookInterval)
        return true;
    In.LookedAt = Now;
    const long Unsent = KvUnsentBytes(ConnectionSocket());
    if (Unsent < 0)
        return true;
    if (In.Held && Unsent == 0) {
        In.Released = true;
        curl_easy_pause(FCurl->Easy, CURLPAUSE_CONT);
        return true;
    }
    const int64_t Taken = Written - Unsent;
    const long Timeout = TimeoutSeconds();
    // A new stretch of the time-out starts whenever the server has taken
    // what the lowest rate asks for it, or all there is.
    if (Unsent == 0 || In.MarkAt == std::chrono::steady_clock::time_point{} ||
        Taken - In.Mark >= int64_t{SmtpLowestRate} * Timeout) {
        In.Mark = Taken;
        In.MarkAt = Now;
    } else if (Now - In.MarkAt >= std::chrono::seconds(Timeout)) {
        In.Stalled = true;
        return false;
    }
    return true;
}

void TSmtpImport::Pause() {
    for (int I = 0; I < FDelay * 4 && !FAbort; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// A refusal the server will repeat: retrying cannot help.
static bool IsFinal(int Code) {
    return Code == ErrSmtpNoAuth || (Code >= 500 && Code < 600) || Code == -CURLE_LOGIN_DENIED;
}

void TSmtpImport::TestConnection() {
    Attempts(true);
    Disconnect();
}

void TSmtpImport::Send() {
    OpenAttachments();
    struct TClosed {
        TSmtpImport& Mailer;
        ~TClosed() { Mailer.CloseAttachments(); }
    } Closed{*this};
    Attempts(false);
}

void TSmtpImport::OpenAttachments() {
    CloseAttachments();
    try {
        for (const std::string& Path : FAttachedNames) {
            int Fd;
            if (!FJobFolder.empty() && KvIsBelow(Path, FJobFolder)) {
                Fd = KvOpenJobFile(Path, KvJobAccess::Read);
                if (Fd < 0)
                    throw KvError::FromErrno("Cannot open", Path, errno);
            } else {
                Fd = KvOpenRegularFile(Path, "Cannot attach what is no regular file:");
            }
            TAttachedFile& File = FAttachedFiles.emplace_back();
            File.Fd = Fd;
            File.Size = KvRegularFileSize(Fd).value_or(0);
        }
    } catch (...) {
        CloseAttachments();
        throw;
    }
}

void TSmtpImport::CloseAttachments() {
    // The message's parts read from these descriptors: they go first.
    if (FCurl)
        FCurl->FreeMessage();
    for (const TAttachedFile& File : FAttachedFiles)
        ::close(File.Fd);
    FAttachedFiles.clear();
}

void TSmtpImport::Attempts(bool ConnectOnly) {
    if (!FUsable)
        throw KvError(ErrSmtpUnusable, TextSmtpUnusable);
    // The last attempt's failure is the one reported.
    std::optional<KvError> Last;
    for (int Attempts = 0;;) {
        try {
            Attempt(ConnectOnly);
            return;
        } catch (const KvError& E) {
            // A failed connection is not reused: the next attempt starts afresh.
            Disconnect();
            if (IsFinal(E.Code()) || (ConnectOnly && E.Code() == ErrSmtpNotFound))
                Attempts = FRetries;
            if (++Attempts > FRetries || FAbort)
                throw;
            Last = E;
        }
        Pause();
        if (FAbort)
            throw *Last;
    }
}

void TSmtpImport::Disconnect() {
    if (FCurl && !FLogFile.empty() && FConnected && !FCurl->Log)
        FCurl->Log = std::fopen(FLogFile.c_str(), "ab");
    FCurl.reset(); // QUIT on an open connection, then close
    FConnected = false;
}
