#pragma once
// How the engine object gets its processing steps and its listener.
//
// The engine object names the parts it owns by id only: step 1 conversion
// (Queue/Lpd), 2 keep (Queue/Work), 3 mail (Queue/Mail), and the listener.
// A module that provides one registers a factory with a static registration
// object in its own .cpp:
//
//     const KvStepRegistration Conv(StepIdConversion,
//         [](const std::string& Base) { return std::make_unique<TStepConv>(Base); });
//
// An id without a factory is a build that lost a module: the lookup throws
// KvError naming the missing part, and _Create reports it and fails, rather
// than run an engine that silently takes no jobs. libServer.so links the
// whole engine library, so every registered module is part of it.
// Registrations happen during static initialisation; lookups happen in
// _Create.

#include <functional>
#include <memory>
#include <string>

#include "engine/EngineTypes.h"

class TStepBase;
class TIniDesc;
class TEngineServices;

inline constexpr int StepIdConversion = 1;
inline constexpr int StepIdKeep = 2;
inline constexpr int StepIdMail = 3;

// The listener for LPD and raw print streams, as the engine object drives it.
class TListenerBase {
public:
    virtual ~TListenerBase() = default;
    // Starts listening; a listener that cannot start throws KvError.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    // Takes port, delay, time-out, log and read-full switches and the
    // priorities from the settings now in force.
    virtual void ApplySettings(const TIniDesc& Desc, bool Boost) = 0;
    // The engine's services: naming jobs, the end of a received job, the
    // code-page tables, the host.
    virtual void FSetServices(TEngineServices* Services) = 0;
    // Makes Queue/Lpd consistent after an unclean end; called before the
    // steps and the listener start.
    virtual void RecoverReceivedJobs() {}
};

using TStepFactory = std::function<std::unique_ptr<TStepBase>(const std::string& BaseDir)>;
using TListenerFactory = std::function<std::unique_ptr<TListenerBase>(const std::string& BaseDir)>;

struct KvStepRegistration {
    KvStepRegistration(int Id, TStepFactory Factory);
};
struct KvListenerRegistration {
    explicit KvListenerRegistration(TListenerFactory Factory);
};

// The registered step of Id; KvError naming the step when none is registered.
std::unique_ptr<TStepBase> KvCreateStep(int Id, const std::string& BaseDir);
// The registered listener; KvError when none is registered.
std::unique_ptr<TListenerBase> KvCreateListener(const std::string& BaseDir);
