#include "jobs/EngineContext.h"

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
    FSetJobsDb(TJobsDb::OpenWriter(FBase.JobsDbFile(), FBase.JobsDbLockFile()));
}
