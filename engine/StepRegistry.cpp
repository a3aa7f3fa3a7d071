#include "engine/StepRegistry.h"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "engine/steps/StepBase.h"
#include "platform/KvError.h"

namespace {

std::mutex& RegistryGuard() {
    static std::mutex Guard;
    return Guard;
}
std::map<int, TStepFactory>& StepFactories() {
    static std::map<int, TStepFactory> Factories;
    return Factories;
}
TListenerFactory& ListenerFactory() {
    static TListenerFactory Factory;
    return Factory;
}

// The step's name in the error that its missing registration gives.
const char* StepName(int Id) {
    switch (Id) {
    case StepIdConversion: return "conversion";
    case StepIdKeep: return "keep";
    case StepIdMail: return "mail";
    default: return "unknown";
    }
}

} // namespace

KvStepRegistration::KvStepRegistration(int Id, TStepFactory Factory) {
    std::lock_guard Lock(RegistryGuard());
    StepFactories()[Id] = std::move(Factory);
}

KvListenerRegistration::KvListenerRegistration(TListenerFactory Factory) {
    std::lock_guard Lock(RegistryGuard());
    ListenerFactory() = std::move(Factory);
}

std::unique_ptr<TStepBase> KvCreateStep(int Id, const std::string& BaseDir) {
    {
        std::lock_guard Lock(RegistryGuard());
        const auto Found = StepFactories().find(Id);
        if (Found != StepFactories().end() && Found->second)
            return Found->second(BaseDir);
    }
    throw KvError(ErrEngineGeneral,
                  fmt::format("The engine has no {} step: step {} is not registered.", StepName(Id), Id),
                  BaseDir);
}

std::unique_ptr<TListenerBase> KvCreateListener(const std::string& BaseDir) {
    {
        std::lock_guard Lock(RegistryGuard());
        if (ListenerFactory())
            return ListenerFactory()(BaseDir);
    }
    throw KvError(ErrEngineGeneral, "The engine has no listener: no listener is registered.", BaseDir);
}
