#pragma once
// TJobFiles: the names of one job's files, the one place that knows them.
//
// A job is named "LP" and six digits (a received job, and the burst parts,
// clones and reprints made of one) or "LX" and the number of the job it
// reports on (the mail of an error report); IsJobName is the one rule.
// A job's files lie together in the queue folder of its stage and share its
// name: the control file <job>.Con and, known by their extensions, the LPD
// control data, the spool data, the receipt, the job's log <job>.Log, the
// formatted stream, the burst file and the results (PDF, RTF, text,
// workbook, ZIP). Every module asks this type for a job file's name or
// extension and never pastes one on; the extensions themselves are named
// once in platform/KvJobExtensions.h, for the modules below this one too.
//
// The job description (TJdescBase) lists, moves, renames and deletes a
// job's files with these; the steps and the description write to the job's
// log, which is for the person who looks into a job: what went wrong and
// where, notes of a library. TJobFiles is a value type: it holds the path
// of the job's files without an extension and touches no file; only
// AppendJobLog writes, under the log's lock. Any thread. Extensions are
// compared with exact case, as the job's files are named.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KvJobExtensions.h"
#include "settings/PinFile.h"

class TJobFiles {
public:
    // A job's files by extension (platform/KvJobExtensions.h).
    static constexpr std::string_view ExtCon = KvJobExt::Con;
    static constexpr std::string_view ExtTmp = KvJobExt::Tmp;
    static constexpr std::string_view ExtLpr = KvJobExt::Lpr;
    static constexpr std::string_view ExtRcv = KvJobExt::Rcv;
    static constexpr std::string_view ExtLog = KvJobExt::Log;
    static constexpr std::string_view ExtLik = KvJobExt::Lik;
    static constexpr std::string_view ExtLix = KvJobExt::Lix;
    static constexpr std::string_view ExtFlt = KvJobExt::Flt;
    static constexpr std::string_view ExtBad = KvJobExt::Bad;
    static constexpr std::string_view ExtPcl = KvJobExt::Pcl;
    static constexpr std::string_view ExtPcw = KvJobExt::Pcw;
    static constexpr std::string_view ExtPdf = KvJobExt::Pdf;
    static constexpr std::string_view ExtRtf = KvJobExt::Rtf;
    static constexpr std::string_view ExtAsc = KvJobExt::Asc;
    static constexpr std::string_view ExtTxt = KvJobExt::Txt;
    static constexpr std::string_view ExtXls = KvJobExt::Xls;
    static constexpr std::string_view ExtXlsx = KvJobExt::Xlsx;
    static constexpr std::string_view ExtTif = KvJobExt::Tif;
    static constexpr std::string_view ExtZip = KvJobExt::Zip;
    static constexpr std::string_view ExtSet = KvJobExt::Set;
    static constexpr std::string_view ExtLck = KvJobExt::Lck;
    // The files the listener writes while it receives a job.
    static constexpr std::array<std::string_view, 4> ReceiverExtensions{ExtTmp, ExtLpr, ExtLog, ExtRcv};

    // The files of the job one of whose files is Path (any extension, or
    // none): its folder and name count.
    explicit TJobFiles(std::string_view Path);
    // The files of the job JobName in Folder (without a final "/").
    TJobFiles(std::string_view Folder, std::string_view JobName);

    // The job's file with extension Ext (with its dot).
    std::string With(std::string_view Ext) const { return FStem + std::string(Ext); }

    std::string Control() const { return With(ExtCon); }
    std::string ControlData() const { return With(ExtTmp); }
    std::string SpoolData() const { return With(ExtLpr); }
    std::string Receipt() const { return With(ExtRcv); }
    std::string Log() const { return With(ExtLog); }
    std::string Stream() const { return With(ExtLik); }
    std::string StreamText() const { return With(ExtLix); }
    std::string BurstFile() const { return With(ExtFlt); }
    std::string Unreadable() const { return With(ExtBad); }
    std::string Pdf() const { return With(ExtPdf); }
    std::string Rtf() const { return With(ExtRtf); }
    // The text result: ExtAsc, or ExtTxt where the settings ask for it.
    std::string Text(bool AltExtension) const { return With(AltExtension ? ExtTxt : ExtAsc); }
    // The workbook, in the format of its template (ExtXls or ExtXlsx).
    std::string Workbook(std::string_view TemplateExt = ExtXls) const { return With(TemplateExt); }
    std::string Zip() const { return With(ExtZip); }
    // A fax job's document: its TIFF spool data copied.
    std::string Tiff() const { return With(ExtTif); }
    // The job's lock file, where the folder given is the lock folder Temp/Lock.
    std::string LockFile() const { return With(ExtLck); }

    // The extensions of the files the job's own steps make and read, never
    // an output or attachment (compared without regard to case).
    static bool IsOwnExtension(std::string_view Ext);
    // A name that a write cut short leaves beside its target (a replacement
    // written under a temporary name, a copy before its rename, a stored
    // workbook before its rename): never a file of a job, and removed by the
    // recovery after a crash.
    static bool IsWriteLeftover(std::string_view Name);

private:
    std::string FStem;
};

// A job's name: "LP" or "LX" and six digits, in exact case.
bool IsJobName(std::string_view Name);
// A new identity for a job ([WORK] JOBID) or a keep ([STORE] KEEPID):
// Bytes random bytes as lower-case hexadecimal digits. Job names come
// round again; these do not.
std::string NewJobIdentity(size_t Bytes = 16);
// The name of a received job, or of a job made of one: "LP" and six digits.
bool IsReceivedJobName(std::string_view Name);
// The name of the received job numbered Number (0 to 999999).
std::string ReceivedJobName(int Number);
// The number of a job's name (0 to 999999), -1 for a name that is none.
int JobNumberOf(std::string_view Name);
// The name of the mail of an error report: "LX" and six digits.
bool IsReportJobName(std::string_view Name);
// The name of the error report's mail about the job JobName: "LX" and its
// number.
std::string ReportJobName(std::string_view JobName);
// The job whose file the file name Name is: a job name alone or with a dot
// and an extension after it ("LP000001" of "LP000001.pdf"); empty for any
// other name.
std::string_view JobOfFileName(std::string_view Name);
// A job's control file by its file name: a job name and ExtCon.
bool IsControlFileName(std::string_view Name);
// Puts the files of jobs (names JobOfFileName knows) in the order their
// jobs came: by job number, the numbers taken round from the one after the
// widest gap between those in use, since numbers are handed out rising and
// go on at 0 after 999999; the mail of an error report ("LX") after the job
// of its number, one job's files by name. A name of no job goes last.
void SortInArrivalOrder(std::vector<std::string>& Names);

// The job's control file at Path (or its LPD control data, the other INI
// file of a job), read as a job's file (KvReadJobFile, platform/KvFile.h):
// empty when it is missing. Throws KvRefusedFile for a link, FIFO or device
// in its place, KvError when it cannot be read.
TPinFile JobControlFile(const std::string& Path);

// The job's log: the control file path ConPath with extension ExtLog.
std::string JobLogPath(std::string_view ConPath);

// Appends Line and CR LF to the job's log under the file's lock. A log that
// cannot be written is skipped: the job goes on without the line.
void AppendJobLog(std::string_view ConPath, std::string_view Line);
