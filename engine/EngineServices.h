#pragma once
// What the engine object offers the parts it owns (steps, listener).
//
// A step or the listener reaches the engine only through this interface, so
// a new step class needs no change in the engine object. The engine object
// implements it; tests give a step a small fake. Threads: every operation
// may be called from worker and connection threads.

#include <mutex>
#include <string>

#include "engine/EngineTypes.h"

class TEngineContext;
class TJdescBase;
class TTransTable;

class TEngineServices {
public:
    virtual ~TEngineServices() = default;

    virtual TEngineContext& Context() = 0;
    // Base folder + "/Queue/Lpd/" + the next job name (taken under
    // hlJobNumbers), without extension; the name part is empty when no
    // number is free.
    virtual std::string NewJobPath() = 0;
    // Frees the number of a job name that never became a job (under hlJobNumbers).
    virtual void ReleaseJobName(const std::string& Name) { (void)Name; }
    // Wakes a worker for Kind (under hlWorkerWake).
    virtual void WakeWorker(TWorkerKind Kind) = 0;
    // The end of a received job (the listener's OnEnd): wakes the conversion,
    // or queues and mails an error report.
    virtual void LpdJobEnd(TJdescBase* Job) = 0;
    // Whether error reports are mailed (ONERROR MAIL).
    virtual bool QueryErrorMail() = 0;
    // The code-page tables while the engine runs (null before _Start).
    virtual TTransTable* TransTable() = 0;
    // A host lock handed over with _UseLock, or null.
    virtual std::recursive_mutex* HostLock(THostLock Lock) = 0;
};
