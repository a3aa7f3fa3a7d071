/*
 * Holds the engine's shared state for job work: the base folder layout, mode, settings
 * description, job database handle and the order of job records. The settings description and
 * database handle are each swapped under their own recursive lock. Record order comes from one
 * counter: places taken ahead stay pending until admitted or dropped, and each job keeps its
 * latest admitted place so that an older store is refused.
 */
#include "jobs/EngineContext.h"

#include <functional>

#include "jobs/JobsDb.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/IniDesc.h"

TEngineContext::TEngineContext(std::string_view BaseFolder, bool ServiceMode)
    : FBase(BaseFolder), FServiceMode(ServiceMode),
      FTrustedAccounts(KvTrustedAccounts::OfService(FBase.Root())), FStoreLanes(FBase.Root()) {}

TEngineContext::~TEngineContext() = default;

std::shared_ptr<const TIniDesc> TEngineContext::CurrentIniDesc() const {
    std::lock_guard<std::recursive_mutex> Lock(FIniDescLock);
    return FCurrentIniDesc;
}

void TEngineContext::FSetCurrentIniDesc(std::shared_ptr<const TIniDesc> Desc) {
    std::lock_guard<std::recursive_mutex> Lock(FIniDescLock);
    FCurrentIniDesc = std::move(Desc);
    if (FCurrentIniDesc)
        JdescApplySettings(*this, *FCurrentIniDesc);
}

void TEngineContext::FSetJobsDb(std::unique_ptr<TJobsDb> Db) {
    std::lock_guard<std::recursive_mutex> Lock(JobsDbLock());
    FJobsDb = std::move(Db);
}

void TEngineContext::OpenJobsDb() {
    KvCreateFolders(FBase.Temp());
    // The database file lies in Temp, so that folder is created first.
    FSetJobsDb(TJobsDb::OpenWriter(FBase.JobsDbFile(), FBase.JobsDbLockFile()));
}

uint64_t TEngineContext::TakeRecordPlace() {
    std::lock_guard Lock(FOrderGuard);
    const uint64_t Place = FNextPlace++;
    FPendingPlaces.insert(Place);
    return Place;
}

void TEngineContext::DropRecordPlace(uint64_t Place) {
    std::lock_guard Lock(FOrderGuard);
    if (const auto It = FPendingPlaces.find(Place); It != FPendingPlaces.end())
        FPendingPlaces.erase(It);
}

bool TEngineContext::AdmitRecord(std::string_view Job, uint64_t Place) {
    std::lock_guard Lock(FOrderGuard);
    // Place 0 takes a new place now, which lies after every place taken so far.
    if (Place == 0)
        Place = FNextPlace++;
    else if (const auto It = FPendingPlaces.find(Place); It != FPendingPlaces.end())
        FPendingPlaces.erase(It);
    const auto [Latest, New] = FLatestPlaces.try_emplace(std::string(Job), Place);
    if (!New) {
        // Only a place older than the job's latest is refused; the same place admitted again
        // passes.
        if (Latest->second > Place)
            return false;
        Latest->second = Place;
    }
    // A job's latest place matters only while a place taken before it may
    // still come: places taken later all lie after it.
    constexpr size_t PruneAbove = 256;
    if (FLatestPlaces.size() > PruneAbove) {
        // With pending places {5} and latest places A=3 and B=7, A is erased and B kept: no place
        // still pending is older than A's.
        const uint64_t Oldest = FPendingPlaces.empty() ? FNextPlace : *FPendingPlaces.begin();
        std::erase_if(FLatestPlaces, [Oldest](const auto& Entry) { return Entry.second <= Oldest; });
    }
    return true;
}

std::recursive_mutex& TEngineContext::JobReportLock(std::string_view Job) const {
    // Jobs whose name hashes fall on the same of the 64 locks share it, which only serialises
    // their reports.
    return FReportLocks[std::hash<std::string_view>{}(Job) % FReportLocks.size()];
}
