// Error-report mail jobs: a failed job reported by mail to the administrators.

#include "jobs/JdescBase.h"

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JdescUnit.h"
#include "settings/Addresses.h"

namespace {

// Builds a mail job that reports a failed job's error to the administrators. The subject and body
// come from the settings, or from the defaults here when those are empty, and the first &J and &E
// in them are filled in. A job that is itself a report makes no further report. Recipients are
// taken from the settings, or else from the job's sender, and the control file is written into the
// mail queue.
constexpr std::string_view DefaultReportSubject = "Korvel Error report for job: &J";
constexpr std::string_view DefaultReportBody = "Korvel Error report for job: &J\r\n\r\nError:: &E";
constexpr std::string_view TagJob = "&J";
constexpr std::string_view TagError = "&E";

// Replaces the first Tag (exact case) by Value; false when there is none.
bool ReplaceFirst(std::string& Text, std::string_view Tag, std::string_view Value) {
    const size_t At = Text.find(Tag);
    if (At == std::string::npos)
        return false;
    Text.replace(At, Tag.size(), Value);
    return true;
}

} // namespace

void TJdescBase::CreateErrorReport(std::string_view ErrorText) const {
    if (IsReportJobName(JobName))
        return;
    const auto Settings = FContext.JdescUnit().Settings();

    std::string Subject =
        Settings->ErrorSubject.empty() ? std::string(DefaultReportSubject) : Settings->ErrorSubject;
    // Only the first tag is replaced; a subject without one gets the name appended, so "Failed"
    // for job A1 becomes "Failed job: A1".
    if (!ReplaceFirst(Subject, TagJob, JobName))
        Subject += " job: " + JobName;

    std::string Body = Settings->ErrorBody.empty() ? std::string(DefaultReportBody) : Settings->ErrorBody;
    if (!ReplaceFirst(Body, TagJob, JobName))
        Body += "\r\nJob: " + JobName;
    if (!ReplaceFirst(Body, TagError, ErrorText))
        Body += "\r\nError: " + std::string(ErrorText);

    // An empty ErrorTo falls back to the job's own sender; when no address results, no report file
    // is written.
    const std::string Recipients =
        SplitAddressText(Settings->ErrorTo.empty() ? Mail.From : Settings->ErrorTo);
    if (Recipients.empty())
        return;

    // The report's control file is named after the failed job, in the mail queue folder.
    TPinFile File = JobControlFile(TJobFiles(FContext.Base().QueueMail(), ReportJobName(JobName)).Control());
    File.WriteString(SecSent, KeyFromAddress, Settings->FromAddress);
    File.WriteInteger(SecSent, KeyAddressType, DEST_MAIL);
    File.WriteText(SecSent, KeyToAddr, Recipients, false);
    File.WriteString(SecSent, KeyQuoteType, "1");
    File.WriteString(SecSent, KeyMailSubject, Subject);
    File.WriteText(SecSent, KeyMailBody, Body, true);
    File.WriteString(SecSent, KeyExists, "0");
    File.UpdateFile();
}
