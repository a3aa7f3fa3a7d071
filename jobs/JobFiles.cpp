#include "jobs/JobFiles.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <random>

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

std::string NewJobIdentity(size_t Bytes) {
    std::random_device Random;
    std::string Text;
    for (size_t Have = 0; Have < Bytes; Have += 4)
        Text += fmt::format("{:08x}", static_cast<uint32_t>(Random()));
    Text.resize(Bytes * 2);
    return Text;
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

void SortInArrivalOrder(std::vector<std::string>& Names) {
    constexpr int64_t Numbers = 1000000;
    struct TKey {
        int64_t Number; // Numbers for a name of no job
        bool Report;
        std::string* Name;
    };
    std::vector<TKey> Keys;
    Keys.reserve(Names.size());
    for (std::string& Name : Names) {
        const std::string_view Job = JobOfFileName(Name);
        Keys.push_back({Job.empty() ? Numbers : JobNumberOf(Job), Job.starts_with(ReportPrefix), &Name});
    }
    const auto Before = [](const TKey& A, const TKey& B) {
        if (A.Number != B.Number)
            return A.Number < B.Number;
        if (A.Report != B.Report)
            return B.Report;
        return *A.Name < *B.Name;
    };
    std::sort(Keys.begin(), Keys.end(), Before);
    // The jobs end where the widest gap begins: the one across 999999 and 0
    // unless one between two numbers is wider.
    const auto Jobs = static_cast<size_t>(
        std::find_if(Keys.begin(), Keys.end(), [](const TKey& K) { return K.Number == Numbers; }) -
        Keys.begin());
    size_t First = 0;
    if (Jobs > 1) {
        int64_t Widest = Keys[0].Number + Numbers - Keys[Jobs - 1].Number;
        for (size_t I = 1; I < Jobs; ++I)
            if (Keys[I].Number - Keys[I - 1].Number > Widest) {
                Widest = Keys[I].Number - Keys[I - 1].Number;
                First = I;
            }
    }
    std::rotate(Keys.begin(), Keys.begin() + static_cast<std::ptrdiff_t>(First),
                Keys.begin() + static_cast<std::ptrdiff_t>(Jobs));
    std::vector<std::string> Sorted;
    Sorted.reserve(Names.size());
    for (const TKey& K : Keys)
        Sorted.push_back(std::move(*K.Name));
    Names = std::move(Sorted);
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
