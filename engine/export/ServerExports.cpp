// The exports of libServer.so: plain functions over the one engine object.
//
// Every export runs its body through Trap, so no exception crosses into the
// host: a failure is reported to the host as an engine message (when an
// engine exists) and turned into the export's failure result. Calls before
// _Create or after _Destroy find no engine and give the failure result.

#include <memory>
#include <mutex>

#include "engine/EngineTypes.h"
#include "engine/export/ServerApi.h"
#include "engine/server/SrvObject.h"
#include "engine/SrvMsg.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvHostSink.h"
#include "platform/KvIgnore.h"
#include "platform/KvVersion.h"

KV_VERSION_MARKER("Server");

namespace {

std::unique_ptr<TSrvObject> Engine;
// The sink of the last _Create, for failures while no engine object exists.
KvHostSink CreateSink;

void ReportToSink(const KvHostSink& Sink, int Code, const std::string& Text) {
    TSrvMsg Msg;
    TSrvMsg::InitMessageText(&Msg, EVENTTYPE_ERROR, ecGeneral, EV_GENERAL_ERROR, Code, Text.c_str());
    KvHostSend(Sink, WM_ENGINE_LOG, 0, reinterpret_cast<intptr_t>(&Msg));
}

void Report(int Code, const std::string& Text) noexcept {
    KvIgnoreAnyFailure("a host that cannot take the report still gets the failure result", [&] {
        if (Engine)
            Engine->ReportFailure(Code, Text);
        else
            ReportToSink(CreateSink, Code, Text);
    });
}

// The engine object's results as the numbers each export gives its host.
int CreateNumber(TSrvCreateResult Result) {
    switch (Result) {
    case TSrvCreateResult::Ready: return SrvCreateReady;
    case TSrvCreateResult::RebuildDb: return SrvCreateRebuildDb;
    case TSrvCreateResult::CannotRun: break;
    }
    return SrvCreateCannotRun;
}
int DoneNumber(TSrvResult Result) { return Result == TSrvResult::Done ? SrvDone : SrvFailed; }
int OkNumber(TSrvResult Result, int Failed) { return Result == TSrvResult::Done ? SrvOk : Failed; }

// The one trap every export runs through: Failure is the result when the
// body throws.
template <class R, class F> R Trap(R Failure, F&& Body) noexcept {
    try {
        return Body();
    } catch (const KvError& Ex) {
        Report(Ex.Code(), EngineMessageText(Ex, EV_GENERAL_ERROR));
    } catch (const std::exception& Ex) {
        Report(ErrEngineGeneral, Ex.what());
    } catch (...) {
        Report(ErrEngineGeneral, "Unknown error in the engine.");
    }
    return Failure;
}

// Runs Body on the engine; Failure also when there is no engine.
template <class R, class F> R OnEngine(R Failure, F&& Body) noexcept {
    return Trap(Failure, [&]() -> R { return Engine ? Body(*Engine) : Failure; });
}

template <class F> void OnEngineVoid(F&& Body) noexcept {
    OnEngine(0, [&](TSrvObject& Srv) {
        Body(Srv);
        return 0;
    });
}

} // namespace

extern "C" {

int SrvCreate(const KvHostSink* Host, const char* BaseDir, bool ServiceMode) __asm__("_Create");
void SrvDestroy() __asm__("_Destroy");
void SrvUseLock(int Index, std::recursive_mutex* Lock) __asm__("_UseLock");
int SrvInitialise(const char* IniPath) __asm__("_Initialise");
bool SrvPurgeJobs(int Days, int Mode) __asm__("_PurgeJobs");
void SrvPurgeDbRecords() __asm__("_PurgeDbRecords");
int SrvUpdateDbRecord(const char* JobName, const char* Record) __asm__("_UpdateDbRecord");
bool SrvPipeDbRecords(int Socket) __asm__("_PipeDbRecords");
int SrvStart(bool WithMail) __asm__("_Start");
bool SrvStop() __asm__("_Stop");
bool SrvStartMail() __asm__("_StartMail");
bool SrvStopMail() __asm__("_StopMail");
const char* SrvGetNextJob() __asm__("_GetNextJob");
void SrvSndJob() __asm__("_SndJob");
int SrvBuildDataBase() __asm__("_BuildDataBase");
int SrvReorgDataBase() __asm__("_ReorgDataBase");
int SrvSynchDataBase() __asm__("_SynchDataBase");

int SrvCreate(const KvHostSink* Host, const char* BaseDir, bool ServiceMode) {
    return Trap(SrvCreateCannotRun, [&] {
        CreateSink = Host ? *Host : KvHostSink{};
        // Every host of the engine keeps the shared umask before it creates
        // the engine; the engine's files then need no mode change each.
        KvAdoptSharedUmask();
        Engine.reset();
        Engine = std::make_unique<TSrvObject>(CreateSink, BaseDir ? BaseDir : "", ServiceMode);
        return CreateNumber(Engine->CreateResult());
    });
}

void SrvDestroy() {
    Trap(0, [] {
        Engine.reset();
        return 0;
    });
}

void SrvUseLock(int Index, std::recursive_mutex* Lock) {
    OnEngineVoid([&](TSrvObject& Srv) { Srv.UseLock(Index, Lock); });
}

int SrvInitialise(const char* IniPath) {
    return OnEngine(SrvFailed,
                    [&](TSrvObject& Srv) { return DoneNumber(Srv.Initialise(IniPath ? IniPath : "")); });
}

bool SrvPurgeJobs(int Days, int Mode) {
    return OnEngine(false, [&](TSrvObject& Srv) { return Srv.PurgeJobs(Days, Mode); });
}

void SrvPurgeDbRecords() {
    OnEngineVoid([](TSrvObject& Srv) { Srv.PurgeDbRecords(); });
}

int SrvUpdateDbRecord(const char* JobName, const char* Record) {
    return OnEngine(SrvUpdateFailed, [&](TSrvObject& Srv) {
        return OkNumber(Srv.UpdateDbRecord(JobName ? JobName : "", Record), SrvUpdateFailed);
    });
}

bool SrvPipeDbRecords(int Socket) {
    return OnEngine(false, [&](TSrvObject& Srv) { return Srv.PipeDbRecords(Socket); });
}

int SrvStart(bool WithMail) {
    return OnEngine(SrvFailed, [&](TSrvObject& Srv) { return DoneNumber(Srv.Start(WithMail)); });
}

bool SrvStop() {
    // A stop that fails cannot be repeated into success; the host goes on to
    // _Destroy, which ends the workers.
    return OnEngine(true, [](TSrvObject& Srv) { return Srv.Stop(); });
}

bool SrvStartMail() {
    return OnEngine(false, [](TSrvObject& Srv) { return Srv.StartMail(); });
}

bool SrvStopMail() {
    return OnEngine(true, [](TSrvObject& Srv) { return Srv.StopMail(); });
}

const char* SrvGetNextJob() {
    return OnEngine(static_cast<const char*>(""), [](TSrvObject& Srv) { return Srv.GetNextJob(); });
}

void SrvSndJob() {
    OnEngineVoid([](TSrvObject& Srv) { Srv.SndJob(); });
}

int SrvBuildDataBase() {
    return OnEngine(SrvFailed, [](TSrvObject& Srv) { return DoneNumber(Srv.BuildDataBase()); });
}

int SrvReorgDataBase() {
    return OnEngine(SrvReorgFailed,
                    [](TSrvObject& Srv) { return OkNumber(Srv.ReorgDataBase(), SrvReorgFailed); });
}

int SrvSynchDataBase() {
    return OnEngine(0, [](TSrvObject& Srv) {
        Srv.SynchDataBase();
        return 0;
    });
}

} // extern "C"
