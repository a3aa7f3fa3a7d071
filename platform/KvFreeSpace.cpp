/*
 * Caches free-space readings per folder behind one mutex. KvFreeDiskBytesFor keeps a single
 * function-local instance over KvFreeDiskBytes.
 */
#include "platform/KvFreeSpace.h"

#include <limits>
#include <utility>

#include "platform/KvFolder.h"

KvFreeSpaceReadings::KvFreeSpaceReadings(TClock::duration MaxAge, int64_t Margin, TReader Reader, TNow Now)
    : FMaxAge(MaxAge), FMargin(Margin), FReader(std::move(Reader)), FNow(std::move(Now)) {}

int64_t KvFreeSpaceReadings::FreeBytes(const std::string& Folder, int64_t Need) {
    // Need plus the margin, without overflow for any need a caller can name.
    const int64_t Max = std::numeric_limits<int64_t>::max();
    // With the 64 MiB margin, a need of 10 MiB gives an Enough of 74 MiB. A 100 MiB reading under
    // 250 ms old is reused, while a 70 MiB one is read again.
    const int64_t Enough = Need > Max - FMargin ? Max : Need + FMargin;
    {
        std::lock_guard Lock(FGuard);
        const auto It = FReadings.find(Folder);
        if (It != FReadings.end() && It->second.Free >= Enough && FNow() - It->second.Taken < FMaxAge)
            return It->second.Free;
    }
    const TClock::time_point Taken = FNow();
    const int64_t Free = FReader(Folder);
    std::lock_guard Lock(FGuard);
    if (Free < 0) {
        FReadings.erase(Folder);
        return Free;
    }
    // Of readings taken at once by several callers, the latest stays.
    TReading& Kept = FReadings[Folder];
    // A new entry starts with the clock's epoch as its Taken, so the first reading always lands. A
    // slower caller holding an older reading does not overwrite a newer one.
    if (Kept.Taken <= Taken)
        Kept = TReading{Taken, Free};
    return Free;
}

int64_t KvFreeDiskBytesFor(const std::string& Folder, int64_t Need) {
    static KvFreeSpaceReadings Readings(std::chrono::milliseconds(250), int64_t{64} << 20, KvFreeDiskBytes,
                                        KvFreeSpaceReadings::TClock::now);
    return Readings.FreeBytes(Folder, Need);
}
