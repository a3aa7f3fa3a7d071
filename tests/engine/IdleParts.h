#pragma once
// Stand-ins for the engine's parts in tests that build the engine object
// without the real steps or listener: they start, stop and report their
// state as the real ones do, and take no jobs and no connections. A test
// registers the ones it needs in its own .cpp:
//
//     const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));

#include <memory>
#include <string>

#include "engine/EngineServices.h"
#include "engine/StepRegistry.h"
#include "engine/steps/StepBase.h"
#include "jobs/EngineContext.h"

class TIdleStep : public TStepBase {
public:
    using TStepBase::TStepBase;
    bool ProcessJob(const std::string&) override { return false; }
    void AfterRun() override {}

protected:
    void ScanQueue() override {}
};

class TIdleListener : public TListenerBase {
public:
    void Start() override {
        if (FActive)
            return;
        FActive = true;
        Post(EngineStateStarted);
    }
    void Stop() override {
        if (!FActive)
            return;
        FActive = false;
        Post(EngineStateStopped);
    }
    bool Active() const override { return FActive; }
    void ApplySettings(const TIniDesc&, bool) override {}
    void FSetServices(TEngineServices* Services) override { FServices = Services; }

private:
    void Post(intptr_t State) {
        if (FServices)
            KvHostPost(FServices->Context().HostSink(), WM_ENGINE_STATE, ecLpd, State);
    }
    bool FActive = false;
    TEngineServices* FServices = nullptr;
};

inline TStepFactory KvIdleStep(int Id) {
    return [Id](const std::string& Base) { return std::make_unique<TIdleStep>(Base, Id); };
}

inline TListenerFactory KvIdleListener() {
    return [](const std::string&) { return std::make_unique<TIdleListener>(); };
}
