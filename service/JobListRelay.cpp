#include "service/JobListRelay.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "platform/KvIgnore.h"
#include "platform/KvSocket.h"
#include "service/ListPipes.h"
#include "service/MonitorClient.h"

namespace {

using TClock = std::chrono::steady_clock;

bool IsListEnd(const std::string& Message) { return Message.size() == 1 && Message[0] == '\0'; }

int MsUntil(TClock::time_point When) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(When - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(Left, 0, PipeSendTimeoutMs));
}

} // namespace

TJobListRelay::TJobListRelay(TWrite Write) : FWrite(std::move(Write)) {
    FThread = std::thread([this] { Run(); });
}

TJobListRelay::~TJobListRelay() { Shutdown(); }

void TJobListRelay::Shutdown() {
    {
        std::lock_guard Lock(FLock);
        FClosing = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

std::optional<bool> TJobListRelay::Send(int Socket) {
    TRequest Request{Socket, std::nullopt};
    std::unique_lock Lock(FLock);
    if (FClosing)
        return std::nullopt;
    FWaiting.push_back(&Request);
    FChanged.notify_all();
    FChanged.wait(Lock, [&] { return Request.Done; });
    return Request.Result;
}

void TJobListRelay::Run() {
    for (;;) {
        std::vector<TRequest*> Batch;
        {
            std::unique_lock Lock(FLock);
            FChanged.wait(Lock, [this] { return FClosing || !FWaiting.empty(); });
            if (FClosing) {
                // Those that asked get no list.
                for (TRequest* Request : FWaiting)
                    Request->Done = true;
                FWaiting.clear();
                FChanged.notify_all();
                return;
            }
            Batch.swap(FWaiting);
        }
        // A list that cannot be read or written leaves its monitors without
        // one; the service goes on.
        KvIgnoreFailure<std::exception>("a list that fails reaches none of its monitors", [&] {
            const TList List = Read();
            Relay(List, Batch);
        });
        for (TRequest* Request : Batch)
            Finish(*Request, std::nullopt);
    }
}

void TJobListRelay::Finish(TRequest& Request, std::optional<bool> Result) {
    std::lock_guard Lock(FLock);
    Request.Result = Result;
    Request.Done = true;
    FChanged.notify_all();
}

TJobListRelay::TList TJobListRelay::Read() {
    TList List;
    const auto [Near, Far] = KvMessageSocketPair();
    // The engine writes while the list is read, so its writes never wait
    // long on this end.
    std::thread Writer([&, Socket = Far] {
        KvIgnoreFailure<std::exception>("a list the engine could not write is a list cut short",
                                        [&] { List.Whole = FWrite(Socket); });
        KvShutdownSocket(Socket);
    });
    while (auto Message = KvReceiveMessage(Near, TMonitorClient::ReceiveMax)) {
        if (IsListEnd(*Message)) {
            List.Ended = true;
            break;
        }
        List.Records.push_back(std::move(*Message));
    }
    // A list cut short on the engine's side ends with the connection.
    KvShutdownSocket(Near);
    Writer.join();
    KvCloseSocket(Near);
    KvCloseSocket(Far);
    return List;
}

void TJobListRelay::Relay(const TList& List, std::vector<TRequest*>& Batch) {
    const std::string End(1, '\0');
    const size_t Count = List.Records.size() + (List.Ended ? 1 : 0);
    const auto Message = [&](size_t Index) -> std::string_view {
        return Index < List.Records.size() ? std::string_view(List.Records[Index]) : std::string_view(End);
    };
    struct TTarget {
        TRequest* Request;
        size_t Next = 0;
        TClock::time_point LastTaken;
    };
    const TClock::time_point Start = TClock::now(), Limit = Start + ListLimit;
    std::vector<TTarget> Targets;
    for (TRequest* Request : Batch)
        Targets.push_back({Request, 0, Start});
    while (!Targets.empty()) {
        // A shutdown leaves the lists not yet through unfinished (Run
        // answers them): the service's stop waits for no monitor.
        {
            std::lock_guard Lock(FLock);
            if (FClosing)
                return;
        }
        // Each monitor takes what its connection has room for; one that took
        // nothing for the send time-out, or is not through by the limit, is
        // given up.
        const TClock::time_point Now = TClock::now();
        std::vector<int> Waiting;
        TClock::time_point Wake = Limit;
        for (auto Target = Targets.begin(); Target != Targets.end();) {
            KvTrySend Sent = KvTrySend::Sent;
            while (Target->Next < Count &&
                   (Sent = KvTrySendMessage(Target->Request->Socket, Message(Target->Next))) ==
                       KvTrySend::Sent) {
                ++Target->Next;
                Target->LastTaken = Now;
            }
            const TClock::time_point GiveUp =
                Target->LastTaken + std::chrono::milliseconds(PipeSendTimeoutMs);
            if (Target->Next < Count && Sent == KvTrySend::Full && Now < GiveUp && Now < Limit) {
                Waiting.push_back(Target->Request->Socket);
                Wake = std::min(Wake, GiveUp);
                ++Target;
                continue;
            }
            // Its monitor goes on at once, whatever the others do.
            std::erase(Batch, Target->Request);
            Finish(*Target->Request, Target->Next == Count ? std::optional<bool>(List.Whole) : std::nullopt);
            Target = Targets.erase(Target);
        }
        if (!Waiting.empty())
            KvWaitWritable(Waiting, MsUntil(Wake));
    }
}
