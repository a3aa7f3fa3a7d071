#pragma once
// TFmtStreamFmt: the burst rebuild.
//
// Reads the burst file <base>.flt (written by the burst filter or by a job
// script) and copies the items of each page group, page numbers made
// relative to the group, into a formatted stream of its own, one per new job.
// The groups are consecutive: the first starts at page 1, each further group
// at the page after the previous one ends. Before the first page of a part
// the new-part event names the part's base path (the new job's control-file
// path) and may name a prefix file; after its last page the part-done event
// reads the group's values to make the new job (CreateBurstJob). In a stream
// of PCL origin the raw data at its head is repeated in every part.
//
// Bad input: a burst file is checked before any part is written: every group
// must hold at least one page and the groups must cover exactly the report's
// pages; otherwise Execute throws KvError (9999) and writes nothing. One
// conversion, one thread.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formatting/FmtStreamRead.h"
#include "formatting/FmtStreamWrite.h"

inline constexpr const char* TextBurstFileInvalid = "Burst file does not fit the report.";

// One page group of the burst file.
struct TFltGroupRecord {
    int Pages = 0;
    std::string AddrValue;
    std::string BurstValue;
    bool KeyChanged = false;
};

// Writes a burst file, the burst filter's or a job script's: created anew at
// the first record, five lines per record, each ended by CR LF (pages,
// address value, burst value, "1" or "0", empty). A value's control
// characters become blanks, so a value can never add a line. Throws KvError
// when the file cannot be created, written or closed.
class TFltWriter {
public:
    explicit TFltWriter(std::string Path);
    ~TFltWriter();
    TFltWriter(const TFltWriter&) = delete;
    TFltWriter& operator=(const TFltWriter&) = delete;

    void Write(const TFltGroupRecord& Record);
    // Closes the file when it is open.
    void Close();
    bool IsOpen() const { return FFile != nullptr; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::FILE* FFile = nullptr;
};

class TFmtStreamFmt : public TFmtStreamRead {
public:
    using TPartEvent = std::function<void(TFmtStreamFmt& Sender)>;

    explicit TFmtStreamFmt(std::string_view BasePath);
    ~TFmtStreamFmt() override;

    // Opens the stream, reads and checks the burst file, and writes the parts.
    void Execute();

    // Reads the records of a burst file's text (lines of up to 255
    // characters, values trimmed; a page count that is not a number is 0).
    static std::vector<TFltGroupRecord> ParseBurstFile(std::string_view Text);

    void FSetOnNewPart(TPartEvent Event) { FOnNewPart = std::move(Event); }
    void FSetOnPartDone(TPartEvent Event) { FOnPartDone = std::move(Event); }

    // Set by the new-part handler.
    const std::string& PartPath() const { return FPartPath; }
    void FSetPartPath(std::string_view Value) { FPartPath = Value; }
    const std::string& PrefixFile() const { return FPrefixFile; }
    void FSetPrefixFile(std::string_view Value) { FPrefixFile = Value; }

    // The current group, read by the part-done handler.
    const std::string& BurstPath() const { return FBurstPath; }
    const std::string& AddrValue() const { return FAddrValue; }
    const std::string& BurstValue() const { return FBurstValue; }
    int Sequence() const { return FSequence; }
    bool KeyChanged() const { return FKeyChanged; }
    int FirstPage() const { return FFirstPage; }
    int GroupLastPage() const { return FGroupLastPage; }
    int GroupPages() const { return FGroupPages; }
    int PartsMade() const { return FPartsMade; }

protected:
    void BeginDocument() override;
    void BeginPage(bool FirstPage) override;
    void Item(const TFmtStreamItem& Record, std::string_view Text) override;
    void EndPage(bool LastPage) override;
    void EndDocument() override;

private:
    void NextRecord();
    void CopyPrefix();

    std::unique_ptr<TFmtStreamWrite> FPart;
    std::string FBurstPath;
    std::vector<TFltGroupRecord> FRecords;
    size_t FNextRecord = 0;
    std::string FPrevAddrValue;
    std::string FAddrValue;
    std::string FBurstValue;
    int FSequence = 0;
    bool FKeyChanged = false;
    int FFirstPage = 1;
    int FGroupLastPage = 0;
    int FGroupPages = 0;
    int FPartsMade = 0;
    std::string FPartPath;
    std::string FPrefixFile;
    TPartEvent FOnNewPart;
    TPartEvent FOnPartDone;
};
