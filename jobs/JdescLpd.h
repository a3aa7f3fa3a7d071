#pragma once
// The received-job description: turns what one listener connection gathered
// into the job's first control file.
//
// When a connection has received a job, the listener fills a TLpdConnection,
// creates a TJdescLpd on the connection's control-file path <job>.Tmp and
// calls CompleteJob (or FailJob when the connection ended with an error). The
// description reads the LPD control data, the queue name and the spool data
// with its attribute record, and writes the control file in their place:
// [LPD] (with the user-data tags of the queue name, the control lines and
// the record's user-defined data), [OS400] for data with a record, and the
// empty sections the later steps fill; a received job gets STATCODE 1C, a
// failed one [ERROR], STATCODE 0R (0C where a received job's host language
// has no code-page table) and a move to Queue/Final. Destroying the
// description gives the file its name <job>.Con, so the conversion step sees
// only complete first descriptions.
//
// Ownership: the description closes and releases the connection's control
// and data streams. Threads: run on the connection's thread; DescribeReceived
// inside the listener's job-end lock, which guards the tables' LastLanguage.
// Bad input: every host value written is one line (characters below 32
// become blanks); a control file, code-page table or attribute record that
// cannot be used becomes the job's error 999 with the cause's text, never an
// exception out of CompleteJob or FailJob. Passwords among the user-data tags
// (EEM, EEU and a long ECZ) are written scrambled and never logged; the
// queue name keeps its tags with their values masked (MaskSecretTags), as
// it is stored in QUEUE, the job database and the job's messages. Names,
// the queue and tags a sender wrote in UTF-8 (a Linux client's) are kept
// as the engine keeps text from a sender (KvTextFromSender): in
// Windows-1252 where it has their characters, else in UTF-8; they are
// neither repaired nor recoded as a host's code page.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JdescBase.h"
#include "spool/ScsStream.h"
#include "platform/KvClock.h"
#include "settings/PinFile.h"

class TTransTable;

// What the listener knows of one connection when its job ends.
struct TLpdConnection {
    std::string FileName;          // <base>/Queue/Lpd/<job>.Tmp, the LPD control data
    std::string Host;              // the peer's address, dotted
    std::string Queue;             // queue of the receive-job command; "*JetDirect" on a raw port
    std::string LocalHost;         // this computer's host name
    std::string UsedPort = "????"; // the peer's TCP port, decimal
    KvDateTime DateTime;           // when the connection started
    int32_t ErrorCode = 0;         // receive error; 0 when the job came complete
    std::string ErrorText;
    bool JetDirect = false; // raw print-stream port
    bool PjlDriver = false; // raw port with PJL handling (JetDirect as well)
    // The still open control file and spool data file, or none. The
    // description reads both from their start and releases them.
    std::unique_ptr<TScsStream> CtlStream;
    std::unique_ptr<TScsStream> DtaStream;
    // The control file's bytes as the listener wrote and synced them, when
    // it holds them all; the description then reads no file. Empty for a
    // job taken up again from its files.
    std::optional<std::string> ControlText;
    // The sender was told the job is ours: a job taken up again from its
    // files after a stop. (A live connection that failed never was.)
    bool Acknowledged = false;
    // The bytes of the control file a job taken up again had, set aside as
    // unreadable: what it still tells stands in the failed job's control
    // file and record (TJdescBase::KeepSetAsideValues).
    std::optional<std::string> SetAsideControl;
};

// The receipt <job>.Rcv: what the listener knew of a connection whose job
// came whole (queue, peer, time, port mode), written and synced before the
// job is acknowledged and kept beside the received files until the
// conversion step has taken the job up. With it the start-up recovery
// describes a job acknowledged before a crash as the job end would have.
std::string LpdReceiptText(const TLpdConnection& Connection);
// Fills the connection fields of a receipt; false when Text is none.
bool LpdReadReceipt(std::string_view Text, TLpdConnection& Connection);

// Error code of a job whose description failed (control data, code page,
// attribute record, recoding).
inline constexpr int ErrDescribeJob = 999;

// The most bytes a name from the sender's control data (the spooled file's
// name, the user) is kept with. A name becomes part of file names (a kept
// or mailed document named after its spooled file, with a job name, a
// generation or set-aside number and an extension such as ".xlsx" added),
// and a file name holds 255 bytes; the job's record, which the monitors
// read and send back whole, stays far below their command size with it. A
// longer name is cut once, here, between two of its characters, and ends in
// HostNameCutMark and eight hexadecimal digits of a digest of the whole name,
// so that names that differ only after the cut stay apart (and one name is
// cut alike each time); the job's log says so.
inline constexpr size_t HostNameMax = 200;
inline constexpr std::string_view HostNameCutMark = "~";

class TJdescLpd : public TJdescBase {
public:
    // The description of the control file ConPath (<job>.Tmp). A stale lock
    // file of the job is removed: a received job starts unlocked.
    TJdescLpd(TEngineContext& Context, std::string ConPath);
    // Gives the control file its final name <job>.Con where the job now is.
    ~TJdescLpd() override;

    // A job's end in two parts. DescribeReceived reads the connection's data
    // through the code-page tables, which remember their last lookup and so
    // serve one connection at a time: where other connections' jobs end
    // beside this one, TablesLock is held around each lookup and what
    // depends on it (the rest of the description runs beside theirs). It
    // takes a failed connection's error for the job's, and records its own
    // failure in its place (no text then). CompleteJob and FailJob write the
    // control file from the text.
    std::optional<std::string> DescribeReceived(TLpdConnection& Connection, TTransTable& Tables,
                                                std::mutex* TablesLock = nullptr);
    void CompleteJob(const std::optional<std::string>& Text);
    void FailJob(const TLpdConnection& Connection, const std::optional<std::string>& Text);
    // The job's control file was written: ConPath names it (in Queue/Lpd for
    // a received job, in Queue/Final for a failed one). A failure that could
    // not be written (a full disk) leaves none, and no record is stored.
    bool ControlWritten() const { return FControlWritten; }
    // The job was received whole and fails for want of its host language's
    // code-page table, which its conversion needs: its failure is the
    // conversion's ([ERROR] TYPE CVT, STATCODE 0C), not the reception's.
    bool ConversionFailed() const { return FConversionFailed; }
    // A failed reception that its sender was never told of, and whose
    // failure could not be written: its files are gone and its number may be
    // used again. The sender, refused, sends the job again.
    bool Dropped() const { return FDropped; }
    // Both parts at once.
    void CompleteJob(TLpdConnection& Connection, TTransTable& Tables) {
        CompleteJob(DescribeReceived(Connection, Tables));
    }
    void FailJob(TLpdConnection& Connection, TTransTable& Tables) {
        FailJob(Connection, DescribeReceived(Connection, Tables));
    }

    // Steps, public for the tools and tests.
    void WriteReceivedControl(TLpdConnection& Connection, TTransTable& Tables);
    void ReadControlLines(TStringList& List, TScsStream& Stream, bool Repair);
    void ReadControlLines(TStringList& List, std::string_view Bytes, bool Repair);
    // Takes the spooled file's name (N) and the user (P), each cut to
    // HostNameMax; NameWarnings then says what was cut.
    void ParseControlLines(const TStringList& List);
    const std::vector<std::string>& NameWarnings() const { return FNameWarnings; }
    // Reads the user-data tags of the record's user-defined data, decoding
    // the record again when the tags name another host language.
    void ReadUserDefinedTags(TStringList& List, TScsStream& Stream, TTransTable& Tables, bool RawPort);
    void ParseTags(TStringList& List, std::string_view Text, bool Repair) const;
    // Long tag names become their short ones, the first of a name kept; a
    // ZIP password given with EDZ keeps its name, as it wins over ECZ
    // wherever either stands (ReceivedControlText).
    static void MapLongTags(TStringList& List);
    void RepairMailTags(TStringList& List) const;
    static void ScrambleTags(TStringList& List);
    // "YYYYMMDDHHMMSS" in the long date form, or "IncorrectDateOS400".
    std::string HostLongDate(std::string_view Text) const;
    void WriteErrorSection(TPinFile& File);

    // The [OS400] lines of a record as the control file holds them, in
    // order; StreamType decides the page-geometry keys ("EBC400" only).
    TStringList Os400Lines(const TScsStream& Stream, std::string_view StreamType) const;

private:
    // The text WriteReceivedControl writes; releases the connection's streams.
    std::string ReceivedControlText(TLpdConnection& Connection, TTransTable& Tables);
    // Writes File as <job>.Con in place of the LPD control data: the job
    // goes on to the conversion step.
    void ReplaceControlFile(const TPinFile& File);
    // Ends a failed job: File, with its [ERROR], becomes <job>.Con in
    // Queue/Final and the job's other files follow it there. The conversion
    // step, which takes the control files of Queue/Lpd, never sees the
    // failed job, so no two threads ever move it. Acknowledged: the sender
    // was told the job is ours, so a failure that cannot be written keeps
    // the job's files where they are, for the start-up recovery; otherwise
    // they go (Dropped).
    void EndFailedJob(const TPinFile& File, bool Acknowledged);
    // Deletes the LPD control data and the receipt of the job at Path.
    static void DropReceivedData(const std::string& Path);

    // A name from the control data, cut to HostNameMax where it is longer.
    std::string BoundName(std::string Name, std::string_view What);

    bool FRawPort = false;
    std::vector<std::string> FNameWarnings;
    bool FConversionFailed = false;
    bool FControlWritten = false;
    bool FDropped = false;
    // The received files stay as they are in Queue/Lpd (EndFailedJob).
    bool FLeftInQueue = false;
    // The lock around the tables' lookups during DescribeReceived, if any.
    std::mutex* FTablesLock = nullptr;
    std::unique_lock<std::mutex> TablesGuard() const;
};
