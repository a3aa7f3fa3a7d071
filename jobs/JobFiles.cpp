#include "jobs/JobFiles.h"

#include "jobs/JobControl.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"

namespace {

// A stored workbook on its way to a job's folder: ".<target>.<n>-<n>.tmp",
// hidden beside its target (where a store wrote it whole once, and where it
// is copied from another file system now). It holds all of the report's
// data.
bool IsWorkbookLeftover(std::string_view Name) {
    constexpr std::string_view Tail = ".tmp";
    if (Name.size() < 2 || Name.front() != '.' || !Name.ends_with(Tail))
        return false;
    Name.remove_suffix(Tail.size());
    const size_t Dot = Name.rfind('.');
    if (Dot == 0 || Dot == std::string_view::npos)
        return false;
    const std::string_view Unique = Name.substr(Dot + 1);
    const size_t Dash = Unique.find('-');
    const auto Digits = [](std::string_view Text) {
        return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return Dash != std::string_view::npos && Digits(Unique.substr(0, Dash)) &&
           Digits(Unique.substr(Dash + 1));
}

} // namespace

bool JobFiles::IsWriteLeftover(std::string_view Name) {
    // KvFile's replacements are written as "<target>.~<pid>.<n>", its
    // copies as "<target>.kvcopy"; the office's lock files are
    // ".~lock.<target>#".
    return Name.find(".~") != std::string_view::npos || Name.ends_with(".kvcopy") || IsWorkbookLeftover(Name);
}

std::string JobLogPath(std::string_view ConPath) { return KvChangeExtension(ConPath, ExtLog); }

void AppendJobLog(std::string_view ConPath, std::string_view Line) {
    std::string Bytes(Line);
    Bytes += "\r\n";
    KvIgnoreFailure("the log is for the person who looks into the job; a log that cannot be written is no "
                    "failure of the job",
                    [&] { KvAppendLocked(JobLogPath(ConPath), Bytes); });
}
