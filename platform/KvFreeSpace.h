#pragma once
// Free disk space as every part of the process sees it, read once for many.
//
// The listener asks at each job's command and data file, the conversion
// before each job: under many senders that is thousands of file-system
// readings a second of a number that hardly moves. A reading is shared by
// every caller that asks about the same folder and taken again when it is
// older than its age limit, or whenever what it shows lies within the margin
// of what the caller needs: a refusal, and any answer near one, always rests
// on a reading taken for it. The readings are per folder, not per file
// system, since a folder's project quota can make its answer its own.
//
// Thread-safe; a reading in progress holds no lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class KvFreeSpaceReadings {
public:
    using TClock = std::chrono::steady_clock;
    // Reads a folder's free bytes; -1 when the system cannot tell.
    using TReader = std::function<int64_t(const std::string& Folder)>;
    using TNow = std::function<TClock::time_point()>;

    KvFreeSpaceReadings(TClock::duration MaxAge, int64_t Margin, TReader Reader, TNow Now);

    // The free bytes of Folder's file system for a caller that needs Need of
    // them: a shared reading when it is young and at least Margin above Need,
    // else a new one. -1 (unknown) is never kept.
    int64_t FreeBytes(const std::string& Folder, int64_t Need);

private:
    struct TReading {
        TClock::time_point Taken;
        int64_t Free = 0;
    };
    const TClock::duration FMaxAge;
    const int64_t FMargin;
    const TReader FReader;
    const TNow FNow;
    std::mutex FGuard;
    std::map<std::string, TReading, std::less<>> FReadings;
};

// The process's shared readings (KvFreeDiskBytes; a quarter of a second;
// 64 MB above the need).
int64_t KvFreeDiskBytesFor(const std::string& Folder, int64_t Need);
