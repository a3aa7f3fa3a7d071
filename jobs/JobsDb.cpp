#include "jobs/JobsDb.h"

#include <gdbm.h>

#include <cstdlib>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvLockFile.h"

namespace {

struct TGdbmCloser {
    void operator()(gdbm_file_info* Db) const { gdbm_close(Db); }
};
using TGdbmPtr = std::unique_ptr<gdbm_file_info, TGdbmCloser>;

// gdbm's block size: the one the job database has always been created with.
constexpr int BlockSize = 2048;

datum Datum(std::string_view Bytes) {
    return datum{const_cast<char*>(Bytes.data()), static_cast<int>(Bytes.size())};
}

// Takes over a datum that gdbm allocated.
std::string TakeDatum(datum D) {
    std::string Out = D.dptr ? std::string(D.dptr, static_cast<size_t>(D.dsize)) : std::string();
    std::free(D.dptr);
    return Out;
}

TGdbmPtr OpenDb(const std::string& Path, int Flags) {
    TGdbmPtr Db(gdbm_open(Path.c_str(), BlockSize, Flags | GDBM_NOLOCK | GDBM_CLOEXEC, 0660, nullptr));
    if (!Db)
        throw KvError(ErrGeneral, "Cannot open the job database " + Path + ": " + gdbm_strerror(gdbm_errno));
    return Db;
}

} // namespace

struct TJobsDb::THandle {
    explicit THandle(const std::string& LockPath) : Lock(LockPath) {}
    // The writer takes the lock once or twice a job: its file stays open.
    KvHeldLockFile Lock;
    TGdbmPtr Db;
};

TJobsDb::~TJobsDb() {
    if (!FHandle)
        return;
    try {
        KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
        FHandle->Db.reset();
    } catch (const KvError&) {
        FHandle->Db.reset();
    }
}

std::unique_ptr<TJobsDb> TJobsDb::OpenWriter(std::string DbPath, std::string LockPath) {
    std::unique_ptr<TJobsDb> Out(new TJobsDb);
    Out->FDbPath = std::move(DbPath);
    Out->FLockPath = std::move(LockPath);
    Out->FHandle = std::make_unique<THandle>(Out->FLockPath);
    KvHeldLockFile::TScope Lock(Out->FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
    // Written through plain file calls, never through gdbm's mapping of the
    // file: a store into the mapping on a full copy-on-write file system
    // (btrfs) ends the whole process with SIGBUS where a write fails with
    // ENOSPC, and so does a page that cannot be read back from a failing
    // disk. gdbm also maps a file it writes again each time the file grows,
    // which makes storing 100,000 records (a rebuild, a reorganisation) take
    // minutes instead of seconds.
    Out->FHandle->Db = OpenDb(Out->FDbPath, GDBM_WRCREAT | GDBM_NOMMAP);
    // The monitors and the interactive program read it under other accounts.
    KvShareFileWithGroup(Out->FDbPath);
    return Out;
}

bool TJobsDb::Store(std::string_view Key, std::string_view Content) {
    Note(Key);
    KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
    return gdbm_store(FHandle->Db.get(), Datum(Key), Datum(Content), GDBM_REPLACE) == 0;
}

bool TJobsDb::StoreAll(const std::vector<std::pair<std::string, std::string>>& Records) {
    KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
    bool Stored = true;
    for (const auto& [Key, Content] : Records)
        Note(Key);
    for (const auto& [Key, Content] : Records)
        Stored = gdbm_store(FHandle->Db.get(), Datum(Key), Datum(Content), GDBM_REPLACE) == 0 && Stored;
    return Stored;
}

bool TJobsDb::Delete(std::string_view Key) {
    Note(Key);
    KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
    return gdbm_delete(FHandle->Db.get(), Datum(Key)) == 0;
}

std::optional<std::string> TJobsDb::Fetch(std::string_view Key) const {
    KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Shared);
    const datum D = gdbm_fetch(FHandle->Db.get(), Datum(Key));
    if (!D.dptr)
        return std::nullopt;
    return TakeDatum(D);
}

std::set<std::string> TJobsDb::TakeJournal() {
    std::set<std::string> Keys = FJournal ? std::move(*FJournal) : std::set<std::string>();
    FJournal.reset();
    return Keys;
}

void TJobsDb::Sync() {
    KvHeldLockFile::TScope Lock(FHandle->Lock, KvFileLockGuard::TMode::Exclusive);
    gdbm_sync(FHandle->Db.get());
}

std::vector<std::pair<std::string, std::string>>
TJobsDb::ReadAll(const std::string& DbPath, const std::string& LockPath, const std::stop_token& Stop) {
    std::vector<std::pair<std::string, std::string>> Out;
    KvFileLockGuard Lock(LockPath, KvFileLockGuard::TMode::Shared);
    if (!KvFileExists(DbPath))
        return Out;
    const TGdbmPtr Db = OpenDb(DbPath, GDBM_READER);
    size_t Walked = 0;
    for (datum Key = gdbm_firstkey(Db.get()); Key.dptr;) {
        if (++Walked % 4096 == 0 && Stop.stop_requested()) {
            std::free(Key.dptr);
            break;
        }
        const datum Next = gdbm_nextkey(Db.get(), Key);
        const datum Content = gdbm_fetch(Db.get(), Key);
        std::string KeyText = TakeDatum(Key);
        if (Content.dptr)
            Out.emplace_back(std::move(KeyText), TakeDatum(Content));
        Key = Next;
    }
    return Out;
}

std::string TJobsDb::Damage(const std::string& DbPath, const std::string& LockPath) {
    KvFileLockGuard Lock(LockPath, KvFileLockGuard::TMode::Shared);
    try {
        const TGdbmPtr Db = OpenDb(DbPath, GDBM_READER | GDBM_XVERIFY);
        gdbm_errno = GDBM_NO_ERROR;
        for (datum Key = gdbm_firstkey(Db.get()); Key.dptr;) {
            const datum Content = gdbm_fetch(Db.get(), Key);
            if (!Content.dptr) {
                std::free(Key.dptr);
                return std::string("a record cannot be read: ") + gdbm_strerror(gdbm_errno);
            }
            std::free(Content.dptr);
            const datum Next = gdbm_nextkey(Db.get(), Key);
            std::free(Key.dptr);
            Key = Next;
        }
        if (gdbm_errno != GDBM_NO_ERROR && gdbm_errno != GDBM_ITEM_NOT_FOUND)
            return std::string("the records cannot be walked: ") + gdbm_strerror(gdbm_errno);
    } catch (const KvError& E) {
        return E.Text();
    }
    return std::string();
}

std::optional<std::string> TJobsDb::ReadOne(const std::string& DbPath, const std::string& LockPath,
                                            std::string_view Key) {
    KvFileLockGuard Lock(LockPath, KvFileLockGuard::TMode::Shared);
    if (!KvFileExists(DbPath))
        return std::nullopt;
    const TGdbmPtr Db = OpenDb(DbPath, GDBM_READER);
    const datum D = gdbm_fetch(Db.get(), Datum(Key));
    if (!D.dptr)
        return std::nullopt;
    return TakeDatum(D);
}
