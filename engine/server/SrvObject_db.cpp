// TSrvObject: job numbers and the job database.
#include "engine/server/SrvObject.h"

#include <chrono>
#include <cstdio>

#include "engine/lpd/LpdJobFiles.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JobsDb.h"
#include "platform/FileHelpers.h"
#include "platform/KvError.h"
#include "platform/KvLockFile.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvSocket.h"
#include "settings/AnsiText.h"

namespace {

// Control files the rebuild reads: "LP" + six digits + ".Con".
bool IsRebuildName(std::string_view Name) {
    return Name.size() == 12 && KvStartsText(Name, "LP") &&
           KvSameText(Name.substr(8), ".Con") && TLpdJobFiles::NumberOfName(Name) >= 0;
}

}  // namespace

bool TSrvObject::PurgeJobs(int Days, int Mode) {
    if (!JobFilesUsable())
        return false;
    switch (Mode) {
    case 0:
        FJobFiles->ScanQueues(Days, true);
        break;
    case 1:
        FJobFiles->ScanQueues(Days, false);
        break;
    case 2:
        FJobFiles->DeleteListed();
        break;
    case 3:
        FJobFiles->ReleaseListed();
        break;
    default:
        break;
    }
    return true;
}

void TSrvObject::PurgeDbRecords() {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return;
    std::string Previous;
    for (const std::string& Entry : FJobFiles->PurgeList()) {
        const std::string Name = KvChangeExtension(Entry, "");
        if (!Name.empty() && Name != Previous && Name.compare(0, 2, "LP") == 0)
            Db->Delete(Name);
        Previous = Name;
    }
}

int TSrvObject::UpdateDbRecord(std::string_view JobName, const char* Record) {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return -1;
    const bool Done = Record ? Db->Store(JobName, Record) : Db->Delete(JobName);
    return Done ? 0 : -1;
}

bool TSrvObject::PipeDbRecords(int Socket) {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::seconds(PipeDeadlineSeconds);
    // The engine's own handle is written without syncing; the listing reads
    // the file after a sync, as any reader does.
    Db->Sync();
    const auto Records = TJobsDb::ReadAll(Db->DbPath(), FContext->Base().JobsDbLockFile());
    bool Result = true;
    for (size_t Index = 0; Index < Records.size(); ++Index) {
        if (!KvSendMessage(Socket, Records[Index].second))
            return false;
        if (Index % 1000 == 0 && Index + 1 < Records.size() && Clock::now() > Deadline) {
            Result = false;
            break;
        }
    }
    if (!KvSendMessage(Socket, std::string_view("\0", 1)))
        return false;
    return Result;
}

void TSrvObject::SynchDataBase() {
    if (TJobsDb* Db = FContext->JobsDb())
        Db->Sync();
}

int TSrvObject::BuildDataBase() {
    const std::string Path = FBase.JobsDbFile();
    if (!FContext->JobsDb()) {
        if (!FRebuild && IsPlainFile(Path)) {
            CreateSharedFile(Path, false);
        } else {
            CreateSharedFile(Path, true);
            FRebuild = true;
        }
        try {
            FContext->OpenJobsDb();
        } catch (const KvError&) {
        }
    }
    if (!FContext->JobsDb()) {
        SendEngineError(ErrJobsDbNotOpened, TextCannotOpenJobsDb + Path);
        return 0;
    }
    if (FRebuild) {
        try {
            for (const std::string& Folder : {FBase.QueueFinal(), FBase.QueueMail(), FBase.QueueWork(),
                                              FBase.QueueHold(), FBase.QueueLpd()})
                RebuildFromFolder(Folder);
            FContext->JobsDb()->Sync();
        } catch (const std::exception&) {
            SendEngineError(ErrEngineGeneral, TextCannotRebuildJobsDb + Path);
            return 0;
        }
        FRebuild = false;
    }
    return 1;
}

void TSrvObject::RebuildFromFolder(const std::string& Folder) {
    for (const std::string& Name : KvListFolderFiles(Folder)) {
        if (!IsRebuildName(Name))
            continue;
        TJdescBase Job(*FContext, Folder + "/" + Name);
        if (!Job.ReadSummary())
            continue;
        const std::string Record = Job.BuildDbRecord();
        std::lock_guard Lock(FContext->JobsDbLock());
        FContext->JobsDb()->Store(Job.JobName, Record);
    }
}

int TSrvObject::ReorgDataBase() {
    TJobsDb* Db = FContext->JobsDb();
    if (!Db || FCannotRun)
        return 0;
    const std::string DbPath = Db->DbPath();
    const std::string TempPath = FBase.JobsDbReorgFile();
    const std::string LockPath = FContext->Base().JobsDbLockFile();
    bool Done = false;
    try {
        Db->Sync();
        const auto Records = TJobsDb::ReadAll(DbPath, LockPath);
        if (CreateSharedFile(TempPath, true)) {
            auto Fresh = TJobsDb::OpenWriter(TempPath, LockPath);
            bool Copied = true;
            for (const auto& [Key, Content] : Records) {
                if (!Fresh->Store(Key, Content)) {
                    Copied = false;
                    break;
                }
            }
            if (Copied) {
                Fresh->Sync();
                Fresh.reset();
                FContext->FSetJobsDb(nullptr);
                {
                    KvFileLockGuard Lock(LockPath, KvFileLockGuard::TMode::Exclusive);
                    KvMoveFile(TempPath, DbPath);
                    Done = true;
                }
                if (Done)
                    FContext->OpenJobsDb();
            }
        }
    } catch (const std::exception&) {
        Done = false;
    }
    if (Done && FContext->JobsDb())
        return 0;
    // The handle of a failed reorganisation is closed, not just forgotten,
    // and the open marker stays so that the next start rebuilds.
    FContext->FSetJobsDb(nullptr);
    KvDeleteFileQuietly(TempPath);
    FCannotRun = true;
    return 1;
}
