// The job database record of a description (TJobDbRecord) and its store.

#include "jobs/JdescBase.h"

#include <optional>
#include <utility>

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

void TJdescBase::HoldRecordPlace() {
    if (FRecordPlace == 0)
        FRecordPlace = FContext.TakeRecordPlace();
}

bool TJdescBase::StoreDbRecord() {
    BuildDbRecord();
    std::lock_guard<std::recursive_mutex> Guard(FContext.JobsDbLock());
    TJobsDb* Db = FContext.JobsDb();
    if (!Db)
        return false;
    // A place held is used once: a later store takes its own.
    const uint64_t Place = std::exchange(FRecordPlace, 0);
    try {
        if (!FContext.AdmitRecord(JobName, Place)) {
            if (std::optional<std::string> Newer = Db->Fetch(JobName))
                DbRecord = std::move(*Newer);
            return false;
        }
        return Db->Store(JobName, DbRecord);
    } catch (const KvError&) {
        return false; // the record is rebuilt from the control file later
    }
}
