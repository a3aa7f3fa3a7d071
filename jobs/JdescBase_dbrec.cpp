// The job database record of a description (TJobDbRecord) and its store.

#include "jobs/JdescBase.h"

#include "jobs/EngineContext.h"
#include "jobs/JobsDb.h"
#include "platform/KvFile.h"
#include "platform/KvError.h"

std::string TJdescBase::ZeroPadNumber(int64_t N, int Width) { return TJobDbRecord::ZeroPadNumber(N, Width); }

std::string TJdescBase::CleanDisplayText(std::string_view Text) {
    return TJobDbRecord::CleanDisplayText(Text);
}

std::string TJdescBase::CleanDestText(std::string_view Text) { return TJobDbRecord::CleanDestText(Text); }

int32_t TJdescBase::ControlFileAge() const { return KvFileAge(ConPath); }

std::string TJdescBase::BuildDbRecord() {
    DbRecord = TJobDbRecord::Build(*this);
    return DbRecord;
}

bool TJdescBase::StoreDbRecord() {
    BuildDbRecord();
    std::lock_guard<std::recursive_mutex> Guard(FContext.JobsDbLock());
    TJobsDb* Db = FContext.JobsDb();
    try {
        return Db && Db->Store(JobName, DbRecord);
    } catch (const KvError&) {
        return false; // the record is rebuilt from the control file later
    }
}
