#pragma once
// One running copy of a program per base folder: an flock held on a lock
// file for the life of the object. The lock ends with the process, so a
// crashed copy never blocks the next start.

#include <string>

class KvInstanceLock {
public:
    KvInstanceLock() = default;
    ~KvInstanceLock();
    KvInstanceLock(const KvInstanceLock&) = delete;
    KvInstanceLock& operator=(const KvInstanceLock&) = delete;

    // Opens (creating 0660) Path and takes the lock without waiting; false
    // when another process holds it or the file cannot be opened.
    bool TryAcquire(const std::string& Path);
    void Release();

private:
    int FFd = -1;
};
