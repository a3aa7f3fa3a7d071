#pragma once
// TJdescSmtp: a job as the mail step sees it.
//
// The mail step takes the control files of Queue/Mail one by one. The
// description reads what the mail needs, splits the recipient text into the
// to, copy and blind-copy lists, prepares the three files of an online-fax
// job in a folder of its own (Temp/Mail/<job>), chooses the attachments, records what the mail carried
// and, after a successful send of a received job ("LP" name), writes the
// sent result and moves the job to Queue/Final. A generated job (an error
// report) is deleted after its attempt instead.
//
// Paths from the control file are checked before the step acts on them: a
// set folder is used only when it lies strictly below Queue/Hold (the step
// deletes it whole after the send), a user log path never holds a ".."
// component, and a fax account name is a bare name. A job that breaks these
// rules is described with ErrorCode/ErrorText set; the step fails it.
//
// Ownership and threads: one mail worker uses a description for one attempt
// on one job, holding the job lock from construction to destruction. Each
// online-fax job has its own fax folder, so what one job (or a tool reading
// a job beside the running service) prepares never goes out with another:
// the mail step removes the folder after every attempt, sent or not, and a
// job's preparation first removes whatever an earlier attempt of the same
// job left, so a job whose own preparation failed has none and fails with
// its FaxError. A reader that must not touch the base (korvel-tool) names a
// fax folder of its own.

#include <optional>
#include <string>
#include <string_view>

#include "jobs/JdescWrite.h"

// Files of an online-fax job: read from its account folder, written to its fax folder.
inline constexpr std::string_view FaxAccountFile = "Account.cfg";
inline constexpr std::string_view FaxControlFile = "Control.cfg";
inline constexpr std::string_view FaxRoutingFile = "RoutingSlip.txt";
inline constexpr std::string_view FaxListFile = "OLFSEND.LST";
inline constexpr std::string_view FaxCoverFile = "STDCOVER.GCT";
inline constexpr std::string_view TextFaxFileMissing = "Could not find file: ";
inline constexpr std::string_view TextFaxAccountName = "Fax account name is not a plain name: ";

// Failures of a job the mail step cannot send.
inline constexpr int ErrUnexpectedStatus = 999;
inline constexpr std::string_view TextUnexpectedStatus = "Unexpected Status";
inline constexpr int ErrNoRecipient = 102;
inline constexpr std::string_view TextNoRecipient = "No recipient address specified";
inline constexpr int ErrAttachmentSize = 102;
inline constexpr std::string_view TextAttachmentExceeds = "Attachment exceeds ";
inline constexpr std::string_view TextAttachmentUnit = "kb";
inline constexpr int ErrFaxFiles = 102;

class TJdescSmtp : public TJdescWrite {
public:
    // Takes the job lock and, when it got it, reads the job (see above). An
    // online-fax job is prepared in FaxFolder, by default Temp/Mail/<job>.
    static TDescribed<TJdescSmtp> Describe(TEngineContext& Context, std::string ConPath,
                                           std::string FaxFolder = {});
    ~TJdescSmtp() override;
    // The fields of TJdescWrite, the recipients and the mail's own.
    std::optional<std::string> FieldText(std::string_view Name) const override;

    std::string MessageId; // [SENT] MESSAGEID
    std::string MailedId;  // [SENT] MAILEDID

    // Records a successful send of a received job and moves it to Queue/Final.
    void WriteSentResult();
    // The Message-ID of the job's mail: the one chosen before an earlier
    // attempt, else a new one (job name, time, a random part, the domain of
    // From), kept in the control file before the mail goes out.
    std::string PrepareMessageId(std::string_view From);
    // The server took the message: put in place at once (a service killed
    // afterwards finds it), then synced to the disk, before anything else
    // happens to the job.
    void RecordMailed();
    // The job's mail went out before (a crash came between the send and the
    // job's end): it is not sent again.
    bool MailedBefore() const { return !MessageId.empty() && MessageId == MailedId; }
    // Deletes every file of the job, the control file included.
    void DeleteJobFiles();
    // OutputFiles becomes the files the mail carried, one CR LF line each.
    bool SetAttachments(const TStringList& Files);

    // The attachments of the mail in the order they go: the job's outputs
    // (mail, or a notification with attachments) or the files of the set
    // folder, checked against MaxAttSize, with the online-fax files in
    // front. False with ErrorCode/ErrorText when the job cannot be sent
    // (no destination, no recipient, a document of the job missing or no
    // file of its own, a file too large, the fax preparation failed or a
    // fax file is missing).
    bool ChooseAttachments(TStringList& Files);
    // After a set or merge was mailed: deletes the files of SetDirectory,
    // its sets file and the folder. Does nothing (false) for a folder that
    // is not strictly below Queue/Hold.
    bool DeleteSetFolder();
    // The online-fax files in the job's fax folder, in the order they are attached.
    TStringList FaxFiles() const;
    // The folder those files are prepared in.
    std::string FaxFolder() const;
    // Removes the fax folder and the files in it: after every attempt.
    void RemoveFaxFiles() const;
    // The account folder of an online-fax job (Markup/<queue kind>/<account>);
    // nothing when the account the host named is no bare name.
    std::optional<std::string> FaxAccountFolder() const;
    // The account the host named ([LPD] EGD, "Default" when it named none).
    std::string FaxAccount() const;

    static std::string RemoveEmptyLines(std::string_view Text);
    void SplitRecipients(std::string_view Text);
    std::string PrepareOnlineFax(std::string_view Text);
    void FinishMailedJob();

    bool IsReceivedJob = false;
    std::string ToList; // CR LF lines; the fax server for an online-fax job
    std::string CcList;
    std::string BccList;
    std::string FaxError;

protected:
    TJdescSmtp(TEngineContext& Context, std::string ConPath, std::string FaxFolder);
    void Build() override;

private:
    std::string FFaxFolder; // empty: Temp/Mail/<job>
};
