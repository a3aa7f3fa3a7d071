#pragma once
// Forcing received data onto the disk before a sender is told it is safe.
//
// A file written through a buffered stream is first flushed by its writer;
// KvSyncFile then makes its bytes durable, and KvSyncFolder makes the
// folder entry of a newly created file durable, so that neither the data
// nor the file's name is lost to a crash after the acknowledgement.
//
// KvGroupSync does the same for many threads at once. Each caller syncs the
// files it wrote itself, alongside the others (the file system merges
// syncs that wait at the same moment), and then waits for its folder: the
// callers that arrive while a folder sync runs are served together by the
// next one, which syncs each folder they name once. A caller returns only
// after a folder sync that began after its files were synced, so no entry
// it made before the call is left out. Any thread may call Sync; a failure
// reaches only the callers whose file or folder failed.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Forces the written bytes of Path to the disk. Throws KvError.
void KvSyncFile(const std::string& Path);
// Forces the entries of Folder (new and renamed files) to the disk. Throws KvError.
void KvSyncFolder(const std::string& Folder);

class KvGroupSync {
public:
    KvGroupSync();
    ~KvGroupSync();
    KvGroupSync(const KvGroupSync&) = delete;
    KvGroupSync& operator=(const KvGroupSync&) = delete;

    // Returns once the bytes of Files and the entries of Folder are on the
    // disk. Throws KvError (the first failure among them).
    void Sync(const std::vector<std::string>& Files, const std::string& Folder);

private:
    struct TRequest;
    struct TPass;
    static void SyncFiles(const std::vector<std::string>& Files);
    static void SyncFolders(TPass& Pass);

    std::mutex FLock;
    std::condition_variable FDone;
    std::shared_ptr<TPass> FOpen;  // collects callers until the running folder sync ends
    bool FRunning = false;
};
