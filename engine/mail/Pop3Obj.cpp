#include "engine/mail/Pop3Obj.h"

// libmd's MD5 names clash with OpenSSL's: this is the one module that
// includes it.
#include <md5.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvTcp.h"
#include "platform/KvTcpClient.h"
#include "settings/AnsiText.h"

namespace {

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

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
    MD5Final(Digest, &Ctx);
    std::string Hex;
    for (const uint8_t B : Digest)
        Hex += fmt::format("{:02x}", B);
    return Hex;
}

void TPop3Obj::SetError(int Code, std::string Text) {
    // The first failure of a connection is the one that explains it.
    if (FErrorCode != 0)
        return;
    FErrorCode = Code;
    FErrorText = std::move(Text);
}

void TPop3Obj::Release() {
    if (FSocket)
        FSocket->Close();
    FSocket.reset();
    FPending.clear();
    FLoggedIn = false;
}

bool TPop3Obj::Login() {
    FErrorCode = 0;
    FErrorText.clear();
    Release();
    // A line break in a credential would end the command early and let the
    // rest be read as a command of its own.
    if (HasLineBreak(FUser) || HasLineBreak(FPassword)) {
        SetError(ErrPop3Send, TextPop3LineBreak);
        return false;
    }
    try {
        FSocket = std::make_unique<KvTcpConnection>(
            KvTcpConnectHost(FServer, FPort, FTimeout * 1000));
    } catch (const KvError&) {
        SetError(ErrPop3Connect,
                 fmt::format("{}{}{}{}", TextPop3Connect, FServer, TextPop3ConnectPort, FPort));
        FSocket.reset();
        return false;
    }
    std::string Greeting;
    if (!ReadReply(&Greeting))
        return false;
    FLoggedIn = true;
    return FApop ? DoApop(Greeting) : UserPass();
}

bool TPop3Obj::UserPass() {
    if (!SendLine("USER " + FUser + "\r\n"))
        return false;
    if (!ReadReply())
        return false;
    if (!SendLine("PASS " + FPassword + "\r\n"))
        return false;
    return ReadReply();
}

bool TPop3Obj::DoApop(std::string_view Greeting) {
    const std::string Digest = ApopDigest(ApopTimestamp(Greeting), FPassword);
    if (!SendLine("APOP " + FUser + " " + Digest + "\r\n"))
        return false;
    return ReadReply();
}

bool TPop3Obj::SendLine(std::string_view Line) {
    std::string Why;
    if (FSocket && FSocket->SendAll(Line, FTimeout * 1000, &Why))
        return true;
    SetError(ErrPop3Send, Why.empty() ? std::string(TextPop3NoReply) : Why);
    return false;
}

bool TPop3Obj::ReadReply(std::string* Reply) {
    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::seconds(FTimeout);
    std::string Line = std::move(FPending);
    FPending.clear();
    // A server may send its line in several pieces: the reply is complete
    // only at its CR LF (or LF), or when the server closes the connection.
    size_t End = Line.find('\n');
    while (End == std::string::npos && Line.size() < MaxReplyLength) {
        if (!FSocket) {
            SetError(ErrPop3NoReply, TextPop3NoReply);
            return false;
        }
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        std::string Why;
        const KvWaitResult Wait =
            Left.count() <= 0 ? KvWaitResult::TimedOut : FSocket->WaitReadable(static_cast<int>(Left.count()), &Why);
        if (Wait == KvWaitResult::Failed) {
            SetError(ErrPop3NoReply, Why);
            return false;
        }
        if (Wait == KvWaitResult::TimedOut) {
            SetError(ErrPop3NoReply, TextPop3NoReply);
            return false;
        }
        char Buffer[512];
        const int64_t N = FSocket->Receive(Buffer, sizeof(Buffer), &Why);
        if (N < 0) {
            SetError(ErrPop3NoReply, TextPop3NoReply);
            return false;
        }
        if (N == 0)
            break;  // closed: what came is the reply
        Line.append(Buffer, static_cast<size_t>(N));
        End = Line.find('\n');
    }
    if (Line.empty()) {
        SetError(ErrPop3NoReply, TextPop3NoReply);
        return false;
    }
    if (End != std::string::npos) {
        FPending = Line.substr(End + 1);
        Line.resize(End + 1);
    }
    if (Reply)
        *Reply = std::string(KvTrim(Line));
    if (Line[0] == '+')
        return true;
    if (Line[0] == '-') {
        const std::string_view Rest = Line.size() > 4 ? std::string_view(Line).substr(4) : std::string_view();
        SetError(ErrPop3Refused, TextPop3Refused + std::string(KvTrim(Rest)));
    } else {
        SetError(ErrPop3Refused, TextPop3Refused + std::string(KvTrim(Line)));
    }
    return false;
}

bool TPop3Obj::Logout() {
    FErrorCode = 0;
    FErrorText.clear();
    bool Result = true;
    if (FLoggedIn) {
        Result = SendLine("QUIT\r\n");
        if (Result)
            Result = ReadReply();
    }
    Release();
    return Result;
}
