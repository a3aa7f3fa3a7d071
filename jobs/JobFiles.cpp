#include "jobs/JobFiles.h"

#include <charconv>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

namespace {

// "LP" or "LX" and six digits.
constexpr size_t JobNameLength = 8;
constexpr std::string_view ReceivedPrefix = "LP";
constexpr std::string_view ReportPrefix = "LX";

bool IsDigits(std::string_view Text) {
    return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
}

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
    return Dash != std::string_view::npos && IsDigits(Unique.substr(0, Dash)) &&
           IsDigits(Unique.substr(Dash + 1));
}

} // namespace

bool TJobFiles::IsWriteLeftover(std::string_view Name) {
    // KvFile's replacements are written as "<target>.~<pid>.<n>", its
    // copies as "<target>.kvcopy"; the office's lock files are
    // ".~lock.<target>#".
    return Name.find(".~") != std::string_view::npos || Name.ends_with(".kvcopy") || IsWorkbookLeftover(Name);
}

TJobFiles::TJobFiles(std::string_view Path) : FStem(KvChangeExtension(Path, "")) {}

TJobFiles::TJobFiles(std::string_view Folder, std::string_view JobName)
    : FStem(std::string(Folder) + "/" + std::string(JobName)) {}

bool TJobFiles::IsOwnExtension(std::string_view Ext) {
    for (const std::string_view Own :
         {ExtCon, ExtTmp, ExtLpr, ExtLog, ExtLik, ExtLix, ExtFlt, ExtLck, ExtSet})
        if (KvSameText(Ext, Own))
            return true;
    return false;
}

bool IsJobName(std::string_view Name) {
    return Name.size() == JobNameLength &&
           (Name.starts_with(ReceivedPrefix) || Name.starts_with(ReportPrefix)) &&
           IsDigits(Name.substr(ReceivedPrefix.size()));
}

bool IsReceivedJobName(std::string_view Name) { return IsJobName(Name) && Name.starts_with(ReceivedPrefix); }

std::string ReceivedJobName(int Number) { return fmt::format("{}{:06d}", ReceivedPrefix, Number); }

int JobNumberOf(std::string_view Name) {
    if (!IsJobName(Name))
        return -1;
    int Number = -1;
    const std::string_view Digits = Name.substr(ReceivedPrefix.size());
    std::from_chars(Digits.data(), Digits.data() + Digits.size(), Number);
    return Number;
}

bool IsReportJobName(std::string_view Name) { return IsJobName(Name) && Name.starts_with(ReportPrefix); }

std::string ReportJobName(std::string_view JobName) {
    return std::string(ReportPrefix) +
           std::string(JobName.size() > 2 ? JobName.substr(2, 6) : std::string_view());
}

std::string_view JobOfFileName(std::string_view Name) {
    const std::string_view Job = Name.substr(0, JobNameLength);
    if (!IsJobName(Job) || (Name.size() > JobNameLength && Name[JobNameLength] != '.'))
        return {};
    return Job;
}

bool IsControlFileName(std::string_view Name) {
    return !JobOfFileName(Name).empty() && Name.substr(JobNameLength) == TJobFiles::ExtCon;
}

TPinFile JobControlFile(const std::string& Path) {
    return TPinFile::FromText(KvReadJobFile(Path).value_or(std::string()), Path);
}

std::string JobLogPath(std::string_view ConPath) { return TJobFiles(ConPath).Log(); }

void AppendJobLog(std::string_view ConPath, std::string_view Line) {
    std::string Bytes(Line);
    Bytes += "\r\n";
    KvIgnoreFailure("the log is for the person who looks into the job; a log that cannot be written is no "
                    "failure of the job",
                    [&] { KvAppendLocked(JobLogPath(ConPath), Bytes); });
}
