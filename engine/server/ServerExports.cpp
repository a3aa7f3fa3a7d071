// The exports of libServer.so: plain functions over the one engine object.
//
// Every export runs its body through Trap, so no exception crosses into the
// host: a failure is reported to the host as an engine message (when an
// engine exists) and turned into the export's failure result. Calls before
// _Create or after _Destroy find no engine and give the failure result.

#include <memory>
#include <mutex>

#include "engine/EngineTypes.h"
#include "engine/SrvObject.h"
#include "jobs/SrvMsg.h"
#include "platform/KvError.h"
#include "platform/KvHostSink.h"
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
    try {
        if (Engine)
            Engine->ReportFailure(Code, Text);
        else
            ReportToSink(CreateSink, Code, Text);
    } catch (...) {
    }
}

// Runs Body on the engine; Failure is the result when there is no engine or
// the body fails.
template <class R, class F>
R Trap(R Failure, F&& Body) noexcept {
    try {
        if (!Engine)
            return Failure;
        return Body(*Engine);
    } catch (const KvError& Ex) {
        Report(Ex.Code(), Ex.what());
    } catch (const std::exception& Ex) {
        Report(ErrEngineGeneral, Ex.what());
    } catch (...) {
        Report(ErrEngineGeneral, "Unknown error in the engine.");
    }
    return Failure;
}

template <class F>
void TrapVoid(F&& Body) noexcept {
    Trap(0, [&](TSrvObject& Srv) {
        Body(Srv);
        return 0;
    });
}

}  // namespace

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
    try {
        CreateSink = Host ? *Host : KvHostSink{};
        Engine.reset();
        Engine = std::make_unique<TSrvObject>(CreateSink, BaseDir ? BaseDir : "", ServiceMode);
        return Engine->CreateResult();
    } catch (const KvError& Ex) {
        Engine.reset();
        Report(Ex.Code(), Ex.what());
    } catch (const std::exception& Ex) {
        Engine.reset();
        Report(ErrEngineGeneral, Ex.what());
    } catch (...) {
        Engine.reset();
    }
    return 1;
}

void SrvDestroy() {
    try {
        Engine.reset();
    } catch (...) {
    }
}

void SrvUseLock(int Index, std::recursive_mutex* Lock) {
    TrapVoid([&](TSrvObject& Srv) { Srv.UseLock(Index, Lock); });
}

int SrvInitialise(const char* IniPath) {
    return Trap(0, [&](TSrvObject& Srv) { return Srv.Initialise(IniPath ? IniPath : ""); });
}

bool SrvPurgeJobs(int Days, int Mode) {
    return Trap(false, [&](TSrvObject& Srv) { return Srv.PurgeJobs(Days, Mode); });
}

void SrvPurgeDbRecords() {
    TrapVoid([](TSrvObject& Srv) { Srv.PurgeDbRecords(); });
}

int SrvUpdateDbRecord(const char* JobName, const char* Record) {
    return Trap(-1, [&](TSrvObject& Srv) {
        return Srv.UpdateDbRecord(JobName ? JobName : "", Record);
    });
}

bool SrvPipeDbRecords(int Socket) {
    return Trap(false, [&](TSrvObject& Srv) { return Srv.PipeDbRecords(Socket); });
}

int SrvStart(bool WithMail) {
    return Trap(0, [&](TSrvObject& Srv) { return Srv.Start(WithMail); });
}

bool SrvStop() {
    // A stop that fails cannot be repeated into success; the host goes on to
    // _Destroy, which ends the workers.
    return Trap(true, [](TSrvObject& Srv) { return Srv.Stop(); });
}

bool SrvStartMail() {
    return Trap(false, [](TSrvObject& Srv) { return Srv.StartMail(); });
}

bool SrvStopMail() {
    return Trap(true, [](TSrvObject& Srv) { return Srv.StopMail(); });
}

const char* SrvGetNextJob() {
    return Trap(static_cast<const char*>(""), [](TSrvObject& Srv) { return Srv.GetNextJob(); });
}

void SrvSndJob() {
    TrapVoid([](TSrvObject& Srv) { Srv.SndJob(); });
}

int SrvBuildDataBase() {
    return Trap(0, [](TSrvObject& Srv) { return Srv.BuildDataBase(); });
}

int SrvReorgDataBase() {
    return Trap(1, [](TSrvObject& Srv) { return Srv.ReorgDataBase(); });
}

int SrvSynchDataBase() {
    return Trap(0, [](TSrvObject& Srv) {
        Srv.SynchDataBase();
        return 0;
    });
}

}  // extern "C"
