// The job database record: 18 lines, each ending in CR LF.

#include "jobs/JdescBase.h"

#include <algorithm>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "jobs/JobsDb.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

namespace {

// Destinations longer than this are cut after the next address.
constexpr size_t DestTextLimit = 2048;

}  // namespace

std::string TJdescBase::ZeroPadNumber(int64_t N, int Width) {
    const std::string Digits = KvIntText(N);
    if (Width <= 0 || Digits.size() >= static_cast<size_t>(Width))
        return Digits;
    return std::string(static_cast<size_t>(Width) - Digits.size(), '0') + Digits;
}

std::string TJdescBase::CleanDisplayText(std::string_view Text) {
    if (Text.empty())
        return " ";
    return KvBlankControls(Text);
}

std::string TJdescBase::CleanDestText(std::string_view Text) {
    if (Text.empty())
        return " ";
    std::string Out;
    Out.reserve(std::min(Text.size(), DestTextLimit + 64));
    for (const char C : Text) {
        Out += static_cast<unsigned char>(C) < 32 ? ' ' : C;
        if (C == ';' && Out.size() > DestTextLimit) {
            Out += "...";
            break;
        }
    }
    return Out;
}

std::string TJdescBase::BuildDbRecord() {
    std::string Lines[JOBREC_LINES];
    for (auto& Line : Lines)
        Line = " ";

    Lines[JOBREC_FILE] = SpoolFile;
    Lines[JOBREC_DATE] = DateShort;
    Lines[JOBREC_PAGES] = KvIntText(PageCount);
    Lines[JOBREC_FORMTYPE] = CleanDisplayText(FormType);
    Lines[JOBREC_USER] = CleanDisplayText(User);
    Lines[JOBREC_USERDATA] = CleanDisplayText(UserData);
    Lines[JOBREC_JOBNAME] = HostJobName;
    Lines[JOBREC_DATEN] = DateNum;
    Lines[JOBREC_PAGESKEY] = ZeroPadNumber(PageCount, 7);
    Lines[JOBREC_BURSTKEY] = ZeroPadNumber(BegPage, 7);
    Lines[JOBREC_STATCODE] = StatCode;
    // The control file's place below the base folder: "/Queue/Work/LP000123.Con".
    const std::string Con = KvChangeExtension(ConPath, ExtCon);
    const size_t BaseLength = FContext.BaseFolder().size();
    Lines[JOBREC_CONPATH] = Con.size() > BaseLength ? Con.substr(BaseLength) : std::string();
    Lines[JOBREC_JOBNAME_KEY] = JobName;
    Lines[JOBREC_FILEAGE] = KvIntText(KvFileAge(ConPath));
    Lines[JOBREC_QUEUE] = Queue;

    // Later markers win: a clone of a burst job shows "*".
    if (IsDuplicate)
        Lines[JOBREC_BURST] = "*CLONED";
    if (IsBurstPart)
        Lines[JOBREC_BURST] = fmt::format("{}-{}", BegPage, EndPage);
    if (WasBurst)
        Lines[JOBREC_BURST] = "*";
    if (MacroNumber > 0)
        Lines[JOBREC_BURST] = "*";

    if (AddressType != 0 || AddrSubType != 0)
        Lines[JOBREC_DEST] = CleanDestText(DestSummary);
    else if (PrintCopies > 0 && PrintError.empty())
        Lines[JOBREC_DEST] = "*PRINT*";

    Lines[JOBREC_STATUSTEXT] = FContext.JdescUnit().StatusText(Lines[JOBREC_STATCODE]);

    DbRecord.clear();
    for (const auto& Line : Lines) {
        DbRecord += Line;
        DbRecord += "\r\n";
    }
    return DbRecord;
}

bool TJdescBase::StoreDbRecord() {
    BuildDbRecord();
    std::lock_guard<std::recursive_mutex> Guard(FContext.JobsDbLock());
    TJobsDb* Db = FContext.JobsDb();
    try {
        return Db && Db->Store(JobName, DbRecord);
    } catch (const KvError&) {
        return false;  // the record is rebuilt from the control file later
    }
}
