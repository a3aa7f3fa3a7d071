#include "jobs/JobFiles.h"

#include "jobs/JobControl.h"
#include "platform/KvError.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"

bool JobFiles::IsWriteLeftover(std::string_view Name) {
    // KvFile's replacements are written as "<target>.~<pid>.<n>", its
    // copies as "<target>.kvcopy".
    return Name.find(".~") != std::string_view::npos || Name.ends_with(".kvcopy");
}

std::string JobLogPath(std::string_view ConPath) { return KvChangeExtension(ConPath, ExtLog); }

void AppendJobLog(std::string_view ConPath, std::string_view Line) {
    std::string Bytes(Line);
    Bytes += "\r\n";
    try {
        KvAppendLocked(JobLogPath(ConPath), Bytes);
    } catch (const KvError&) {
        // The log is for the person who looks into the job; a log that
        // cannot be written is no failure of the job.
    }
}
