#include "jobs/JobDbRecord.h"

#include <algorithm>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"

namespace {

// Destinations longer than this are cut after the next address.
constexpr size_t DestTextLimit = 2048;
// The longest mail path (RFC 5321): an "address" longer than that, which no
// ";" ends, is cut where it passes it.
constexpr size_t DestAddressMax = 256;

} // namespace

std::string TJobDbRecord::ZeroPadNumber(int64_t N, int Width) {
    const std::string Digits = KvIntText(N);
    if (Width <= 0 || Digits.size() >= static_cast<size_t>(Width))
        return Digits;
    return std::string(static_cast<size_t>(Width) - Digits.size(), '0') + Digits;
}

std::string TJobDbRecord::CleanDisplayText(std::string_view Text) {
    if (Text.empty())
        return " ";
    return KvBlankControls(Text);
}

std::string TJobDbRecord::CleanDestText(std::string_view Text) {
    if (Text.empty())
        return " ";
    std::string Out;
    const size_t Cut = KvHostTextCutLength(Text, DestTextLimit + DestAddressMax);
    Out.reserve(Cut + 3);
    for (const char C : Text.substr(0, Cut)) {
        Out += static_cast<unsigned char>(C) < 32 ? ' ' : C;
        if (C == ';' && Out.size() > DestTextLimit) {
            Out += "...";
            return Out;
        }
    }
    if (Cut < Text.size())
        Out += "...";
    return Out;
}

std::string TJobDbRecord::Build(const TJdescBase& Job) {
    std::string Lines[JOBREC_LINES];
    for (auto& Line : Lines)
        Line = " ";

    Lines[JOBREC_FILE] = Job.SpoolFile;
    Lines[JOBREC_DATE] = Job.DateShort;
    Lines[JOBREC_PAGES] = KvIntText(Job.PageCount);
    Lines[JOBREC_FORMTYPE] = CleanDisplayText(Job.FormType);
    Lines[JOBREC_USER] = CleanDisplayText(Job.User);
    Lines[JOBREC_USERDATA] = CleanDisplayText(Job.UserData);
    Lines[JOBREC_JOBNAME] = Job.HostJobName;
    Lines[JOBREC_DATEN] = Job.DateNum;
    Lines[JOBREC_PAGESKEY] = ZeroPadNumber(Job.PageCount, 7);
    Lines[JOBREC_BURSTKEY] = ZeroPadNumber(Job.BegPage, 7);
    Lines[JOBREC_STATCODE] = Job.StatCode;
    // The control file's place below the base folder: "/Queue/Work/LP000123.Con".
    const std::string Con = TJobFiles(Job.ConPath).Control();
    const size_t BaseLength = Job.Context().BaseFolder().size();
    Lines[JOBREC_CONPATH] = Con.size() > BaseLength ? Con.substr(BaseLength) : std::string();
    Lines[JOBREC_JOBNAME_KEY] = Job.JobName;
    Lines[JOBREC_FILEAGE] = KvIntText(Job.ControlFileAge());
    Lines[JOBREC_QUEUE] = Job.Queue;

    // Later markers win: a clone of a burst job shows "*".
    if (Job.IsDuplicate)
        Lines[JOBREC_BURST] = "*CLONED";
    if (Job.IsBurstPart)
        Lines[JOBREC_BURST] = fmt::format("{}-{}", Job.BegPage, Job.EndPage);
    if (Job.WasBurst)
        Lines[JOBREC_BURST] = "*";
    if (Job.MacroNumber > 0)
        Lines[JOBREC_BURST] = "*";

    if (Job.AddressType != 0 || Job.AddrSubType != 0)
        Lines[JOBREC_DEST] = CleanDestText(Job.DestSummary);
    else if (Job.PrintCopies > 0 && Job.PrintError.empty())
        Lines[JOBREC_DEST] = "*PRINT*";

    Lines[JOBREC_STATUSTEXT] = Job.Context().JdescUnit().StatusText(Lines[JOBREC_STATCODE]);
    // A job that went on without something it asked for says so in the job
    // list; its control file's [WARNING] and its log say what.
    if (Job.WarningCode != 0 && !Job.StatCode.empty() && Job.StatCode[0] != StateFailed)
        Lines[JOBREC_STATUSTEXT] += fmt::format(" (warning {})", Job.WarningCode);

    std::string Record;
    for (const auto& Line : Lines) {
        Record += Line;
        Record += "\r\n";
    }
    return Record;
}

bool TJobDbRecord::IsListable(std::string_view Record) {
    return !Record.empty() && (Record[0] == '\r' || static_cast<unsigned char>(Record[0]) >= 0x20);
}
