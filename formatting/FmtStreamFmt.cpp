#include "formatting/FmtStreamFmt.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "formatting/FmtStreamFlt.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvJobExtensions.h"
#include "settings/AnsiText.h"

namespace {

constexpr size_t FltLineMax = 255;
constexpr size_t PrefixChunk = 1024;
constexpr int16_t RawSegmentKind = -4;

int PageCountOf(std::string_view Line) {
    const std::string_view T = KvTrim(Line);
    int Value = 0;
    const auto [End, Ec] = std::from_chars(T.data(), T.data() + T.size(), Value);
    return Ec == std::errc() && End == T.data() + T.size() && !T.empty() ? Value : 0;
}

} // namespace

TFmtStreamFmt::TFmtStreamFmt(std::string_view BasePath)
    : TFmtStreamRead(BasePath, TFmtOpenMode::ReadOnly), FBurstPath(FmtStreamPath(BasePath, KvJobExt::Flt)) {}

TFmtStreamFmt::~TFmtStreamFmt() = default;

std::vector<TFltGroupRecord> TFmtStreamFmt::ParseBurstFile(std::string_view Text) {
    std::vector<std::string> Lines;
    while (!Text.empty()) {
        const size_t Eol = Text.find('\n');
        std::string_view Line = Text.substr(0, Eol);
        Text = Eol == std::string_view::npos ? std::string_view() : Text.substr(Eol + 1);
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        Lines.emplace_back(Line.substr(0, FltLineMax));
    }
    std::vector<TFltGroupRecord> Records;
    for (size_t I = 0; I < Lines.size(); I += 5) {
        // A trailing empty line is the end of the file, not a record.
        if (I + 1 == Lines.size() && KvTrim(Lines[I]).empty())
            break;
        const auto Get = [&](size_t K) -> std::string_view {
            return I + K < Lines.size() ? std::string_view(Lines[I + K]) : std::string_view();
        };
        TFltGroupRecord R;
        R.Pages = PageCountOf(Get(0));
        R.AddrValue = KvTrim(Get(1));
        R.BurstValue = KvTrim(Get(2));
        R.KeyChanged = KvTrim(Get(3)) == "1";
        Records.push_back(std::move(R));
    }
    return Records;
}

TFltWriter::TFltWriter(std::string Path) : FPath(std::move(Path)) {}

TFltWriter::~TFltWriter() {
    if (FFile)
        std::fclose(FFile);
}

void TFltWriter::Write(const TFltGroupRecord& Record) {
    if (!FFile) {
        FFile = KvCreateStdFile(FPath);
        if (!FFile)
            throw KvError::FromErrno("create", FPath, errno);
    }
    const std::string Text =
        fmt::format("{}\r\n{}\r\n{}\r\n{}\r\n\r\n", Record.Pages, KvBlankControls(Record.AddrValue),
                    KvBlankControls(Record.BurstValue), Record.KeyChanged ? "1" : "0");
    if (std::fwrite(Text.data(), 1, Text.size(), FFile) != Text.size())
        throw KvError::FromErrno("write", FPath, errno);
}

void TFltWriter::Close() {
    std::FILE* File = std::exchange(FFile, nullptr);
    if (File && std::fclose(File) != 0)
        throw KvError::FromErrno("write", FPath, errno);
}

void TFmtStreamFmt::Execute() {
    Open();
    const auto Text = KvReadJobFile(FBurstPath);
    if (!Text)
        throw KvError(ErrGeneral, TextBurstFileInvalid, FBurstPath + ": the file does not exist");
    FRecords = ParseBurstFile(*Text);
    // A burst file may come from a job script: it must split exactly the
    // report's pages, or the parts would go to the wrong recipients.
    int64_t Covered = 0;
    for (size_t I = 0; I < FRecords.size(); ++I) {
        if (FRecords[I].Pages < 1)
            throw KvError(ErrGeneral, TextBurstFileInvalid,
                          fmt::format("{}: group {} holds no pages", FBurstPath, I + 1));
        Covered += FRecords[I].Pages;
    }
    if (FRecords.empty() || Covered != LastPage())
        throw KvError(ErrGeneral, TextBurstFileInvalid,
                      fmt::format("{}: {} groups cover {} pages, the report has {}", FBurstPath,
                                  FRecords.size(), Covered, LastPage()));
    Run();
}

void TFmtStreamFmt::NextRecord() {
    TFltGroupRecord R;
    if (FNextRecord < FRecords.size())
        R = FRecords[FNextRecord++];
    FGroupPages = R.Pages;
    FAddrValue = R.AddrValue;
    FBurstValue = R.BurstValue;
    FKeyChanged = R.KeyChanged;
    FGroupLastPage = FFirstPage + FGroupPages - 1;
    if (FAddrValue != FPrevAddrValue) {
        ++FSequence;
        FPrevAddrValue = FAddrValue;
    }
}

void TFmtStreamFmt::BeginDocument() {
    FPrevAddrValue.clear();
    FFirstPage = 1;
    FSequence = 0;
    FNextRecord = 0;
    FPartsMade = 0;
    NextRecord();
}

void TFmtStreamFmt::BeginPage(bool) {
    if (FPart)
        return;
    FPrefixFile.clear();
    FPartPath.clear();
    if (FOnNewPart)
        FOnNewPart(*this);
    FPart = std::make_unique<TFmtStreamWrite>(FPartPath);
    if (!FPart->Open()) {
        FPart.reset();
        throw KvError(ErrGeneral, "Could not create file: " + FmtStreamPath(FPartPath, KvJobExt::Lik));
    }
    FPart->FSetNoCrLf(NoCrLf());
    if (NoCrLf() && !FPrefixFile.empty() && KvFileExists(FPrefixFile))
        CopyPrefix();
}

void TFmtStreamFmt::CopyPrefix() {
    const auto Content = KvReadFile(FPrefixFile);
    if (!Content)
        return;
    TFmtStreamItem Raw;
    Raw.Page = 1;
    Raw.Column = 1;
    Raw.Line = FmtUntrackedLine;
    Raw.FontId = RawSegmentKind;
    Raw.Flags = FmtItemLastOfLine;
    for (size_t At = 0; At < Content->size(); At += PrefixChunk)
        FPart->AppendRecord(Raw, std::string_view(*Content).substr(At, PrefixChunk));
}

void TFmtStreamFmt::Item(const TFmtStreamItem& Record, std::string_view Text) {
    if (!FPart)
        return;
    TFmtStreamItem Copy = Record;
    Copy.Page = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(Record.Page) - FFirstPage + 1, INT32_MIN, INT32_MAX));
    if (Record.Page < FFirstPage) {
        // Only a PCL stream is walked again from its head for each part: its
        // raw data goes onto the part's first page, its earlier text does not.
        const bool RawData = Record.Untracked() && Record.FontId <= RawSegmentKind;
        if (!NoCrLf() || !RawData)
            return;
        Copy.Page = 1;
    }
    FPart->AppendRecord(Copy, Text);
}

void TFmtStreamFmt::EndPage(bool LastPage) {
    if (ItemPage() != FGroupLastPage || !FPart)
        return;
    if (FOnPartDone)
        FOnPartDone(*this);
    ++FPartsMade;
    FPart->FSetLastPage(FGroupPages);
    FPart->Close(Header());
    FPart.reset();
    if (LastPage)
        return;
    FFirstPage = ItemPage() + 1;
    if (FNextRecord >= FRecords.size()) {
        FSetStop(true); // every group is written; what follows belongs to none
        return;
    }
    NextRecord();
    if (NoCrLf())
        SeekItem(0);
}

void TFmtStreamFmt::EndDocument() {
    FPart.reset();
    if (!FBurstPath.empty())
        KvDeleteFileQuietly(FBurstPath);
}
