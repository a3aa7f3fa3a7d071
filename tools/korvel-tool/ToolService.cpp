#include "tools/korvel-tool/ToolService.h"

#include <cerrno>

#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"

namespace {

// The service answers once it has done what was asked: a record stored, a
// job number taken. Notifications and keep-alives in between are skipped.
constexpr int AnswerTimeoutMs = 15000;

// A socket that is not there, or that no service listens on any more.
bool NoService(int Errno) { return Errno == ENOENT || Errno == ECONNREFUSED; }

} // namespace

TToolService::TToolService(const KvBaseFolder& Base) : FBase(Base) {
    auto Client = std::make_unique<TMonitorClient>(FBase.Root(), TMonitorClient::MakeKey());
    try {
        Client->Attach();
    } catch (const KvError& E) {
        if (NoService(E.Errno()))
            return;
        throw KvError(ErrGeneral,
                      "Cannot reach the service of " + FBase.Root() + ": " + KvErrnoText(E.Errno()) +
                          " (the service's group may reach it); nothing was changed",
                      E.Text());
    }
    FClient = std::move(Client);
    // The attach command's answer shows that the service took this client.
    if (!Ask(PIPE_CMD_ATTACH)) {
        FClient.reset();
        throw KvError(ErrGeneral, "The service of " + FBase.Root() +
                                      " did not answer (it refuses this account, or it is stopping); "
                                      "nothing was changed");
    }
}

TToolService::~TToolService() {
    if (!FClient)
        return;
    KvIgnoreFailure("a service that went away has forgotten the client already",
                    [&] { FClient->SendCommand(PIPE_CMD_DETACH); });
}

std::optional<std::string> TToolService::Ask(char Letter, std::string_view Argument,
                                             std::string_view Payload) {
    if (!FClient)
        return std::nullopt;
    FClient->SendCommand(Letter, Argument, Payload);
    while (const auto Message = FClient->Receive(AnswerTimeoutMs)) {
        const auto Reply = ParsePipeReply(*Message);
        if (!Reply)
            continue;
        if (Reply->Letter == static_cast<char>(PIPE_MSG_STOPPING))
            return std::nullopt;
        if (Reply->Letter == Letter)
            return Reply->Text;
    }
    return std::nullopt;
}

bool TToolService::Done(char Letter, std::string_view Argument, std::string_view Payload) {
    const auto Answer = Ask(Letter, Argument, Payload);
    return Answer && !IsPipeFailedReply(*Answer);
}
