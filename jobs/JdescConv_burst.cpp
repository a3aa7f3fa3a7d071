// Burst parts and duplicates: new received jobs made from a parent's
// control file. Each new control file keeps the parent's received part (the
// [LPD] and [OS400] lines up to ENDLPDSECTION=1), gets a fresh received date
// and new [ANALYSIS], [WORK], [BURST], [PAGE], [STORE] and [SENT] sections,
// and waits in Queue/Lpd with status "1C" to be converted in its turn.

#include "jobs/JdescConv.h"

#include <algorithm>

#include <fmt/format.h>

#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvClock.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace {

// The key of a control-file line: the text before its first "=" (empty for
// a line without one).
std::string_view LineKey(std::string_view Line) {
    const size_t Eq = Line.find('=');
    return Eq == std::string_view::npos ? std::string_view() : Line.substr(0, Eq);
}

bool HasKey(std::string_view Line, std::string_view Key) { return KvSameText(LineKey(Line), Key); }

// The parent's received part: its lines up to and including the first
// ENDLPDSECTION line; nothing when the parent has none.
TStringList ReceivedPart(const std::string& ConPath) {
    TStringList Lines = KvSplitLines(KvReadJobFile(ConPath).value_or(std::string()));
    size_t End = 0;
    for (size_t I = 0; I < Lines.size(); ++I)
        if (HasKey(Lines[I], KeyEndLpdSection)) {
            End = I + 1;
            break;
        }
    Lines.resize(End);
    return Lines;
}

// Values from the pages, the parent and clone tags go into the new control
// file as single lines: a line break in them must not start a key or section.
std::string Line(std::string_view Key, std::string_view Value) {
    return std::string(Key) + "=" + KvBlankControls(Value);
}

// The DATEN line of the received part gets the time the new job was made.
void SetReceivedDate(TStringList& Lines, const std::string& Now) {
    for (auto& L : Lines)
        if (HasKey(L, KeyDateN)) {
            L = Line(KeyDateN, Now);
            return;
        }
    Lines.push_back(Line(KeyDateN, Now));
}

void AppendSection(TStringList& Lines, std::string_view Section) {
    Lines.emplace_back();
    Lines.push_back("[" + std::string(Section) + "]");
}

void AppendWork(TStringList& Lines) {
    AppendSection(Lines, SecAnalysis);
    AppendSection(Lines, SecWork);
    Lines.push_back(TJdescBase::JobStateLine(StatConvWaiting));
    // A job of its own, whose kept files no other job's are.
    Lines.push_back(Line(KeyJobId, NewJobIdentity()));
    AppendSection(Lines, SecBurst);
}

void AppendTail(TStringList& Lines) {
    AppendSection(Lines, SecPage);
    AppendSection(Lines, SecStore);
    AppendSection(Lines, SecSent);
}

void Save(TStringList& Lines, std::string_view NewPath) {
    std::string Text;
    for (const auto& L : Lines) {
        Text += L;
        Text += "\r\n";
    }
    KvWriteFile(TJobFiles(NewPath).Control(), Text);
}

std::string Decimal(int64_t Value) { return fmt::format("{}", Value); }

// Where new tag lines go: in front of STREAMTYPE, which the receiver always
// writes; else at the end of the [LPD] section.
size_t TagInsertIndex(const TStringList& Lines) {
    for (size_t I = 0; I < Lines.size(); ++I)
        if (HasKey(Lines[I], KeyStreamType))
            return I;
    bool InLpd = false;
    for (size_t I = 0; I < Lines.size(); ++I) {
        const std::string_view L = KvTrim(Lines[I]);
        if (L.size() >= 2 && L.front() == '[' && L.back() == ']') {
            if (InLpd)
                return I;
            InLpd = KvSameText(L.substr(1, L.size() - 2), SecLpd);
        }
    }
    return Lines.size();
}

} // namespace

std::string BoolToIntText(bool Value) { return Value ? "1" : "0"; }

void TJdescConv::CreateBurstJob(const TJdescBase& Parent, std::string_view NewPath,
                                std::string_view BurstCode, std::string_view BurstText, int32_t SequenceNo,
                                bool LastOfCode, int32_t BegPageNo, int32_t EndPageNo) {
    TStringList Lines = ReceivedPart(Parent.ConPath);
    SetReceivedDate(Lines, Parent.FormatJobDate(JobDateNumeric, KvNow()));
    AppendWork(Lines);
    Lines.push_back(Line(KeyAddrBook, Parent.AddrBook));
    Lines.push_back(Line(KeyHoldNoAddr, Decimal(Parent.HoldNoAddr)));
    Lines.push_back(Line(KeyAddrCodSet, BoolToIntText(true)));
    Lines.push_back(Line(KeyCode, BurstCode));
    Lines.push_back(Line(KeyBrst, BurstText));
    Lines.push_back(Line(KeySequence, Decimal(SequenceNo)));
    Lines.push_back(Line(KeyMailPerCode, BoolToIntText(Parent.MailPerCode)));
    Lines.push_back(Line(KeyEndCode, BoolToIntText(LastOfCode)));
    Lines.push_back(Line(KeyBegPage, Decimal(BegPageNo)));
    Lines.push_back(Line(KeyEndPage, Decimal(EndPageNo)));
    Lines.push_back(Line(KeyFromJob, Parent.JobName));
    AppendTail(Lines);
    Save(Lines, NewPath);
}

void TJdescConv::CreateDuplicateJob(std::string_view NewPath, std::string_view Tags, int32_t DuplicateNo,
                                    int32_t BegPageNo, int32_t EndPageNo) {
    TStringList Lines = ReceivedPart(ConPath);
    // The duplicate's markup comes from its own tags only.
    std::erase_if(Lines, [](const std::string& L) { return HasKey(L, KeyEdm); });
    size_t InsertAt = TagInsertIndex(Lines);

    std::string Rest(Tags);
    while (!Rest.empty()) {
        const int At = FindTagPosition(Rest);
        if (At == 0)
            break;
        const std::string Name = KvUpper(std::string_view(Rest).substr(static_cast<size_t>(At - 1), 3));
        Rest.erase(0, Rest.find('=') + 1);
        // The value runs to the next tag; the blank before it is trimmed away.
        const int Next = FindTagPosition(Rest);
        const size_t Length = Next > 0 ? static_cast<size_t>(Next - 1) : Rest.size();
        const std::string Value(KvTrim(ExpandTags(std::string_view(Rest).substr(0, Length), nullptr, true)));
        Rest.erase(0, Length);

        const auto Found = std::find_if(Lines.begin(), Lines.end(),
                                        [&Name](const std::string& L) { return HasKey(L, Name); });
        if (Found == Lines.end()) {
            Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(InsertAt), Line(Name, Value));
        } else if (!Value.empty()) {
            *Found = Line(Name, Value);
        } else {
            // New lines keep their place in front of STREAMTYPE.
            if (static_cast<size_t>(Found - Lines.begin()) < InsertAt)
                --InsertAt;
            Lines.erase(Found);
        }
    }

    SetReceivedDate(Lines, FormatJobDate(JobDateNumeric, KvNow()));
    AppendWork(Lines);
    Lines.push_back(Line(KeyBegPage, Decimal(BegPageNo)));
    Lines.push_back(Line(KeyEndPage, Decimal(EndPageNo)));
    Lines.push_back(Line(KeyDuplicate, Decimal(DuplicateNo)));
    Lines.push_back(Line(KeyFromJob, JobName));
    AppendTail(Lines);
    Save(Lines, NewPath);
}

int TJdescConv::CreateDuplicates(const TNewJobPath& NewJobPath) {
    if (!CloneTags)
        return 0;
    const std::string SpoolData = TJobFiles(ConPath).SpoolData();
    int Made = 0;
    for (size_t I = 0; I < CloneTags->size(); ++I) {
        const std::string NewPath = NewJobPath ? NewJobPath() : std::string();
        const bool Numbered = !NewPath.empty() && NewPath.back() != '/';
        try {
            if (!Numbered)
                throw KvError(ErrDuplicateFailed, std::string(TextDuplicateFailed));
            KvCopyJobFile(SpoolData, TJobFiles(NewPath).SpoolData());
        } catch (const KvError&) {
            ErrorCode = ErrDuplicateFailed;
            ErrorText = std::string(TextDuplicateFailed);
            break;
        }
        CreateDuplicateJob(NewPath, (*CloneTags)[I], static_cast<int32_t>(I + 1), 1, PageCount);
        ++Made;
    }
    return Made;
}
