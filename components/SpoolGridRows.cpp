#include "components/SpoolGridRows.h"

#include <algorithm>
#include <cstring>

#include <QColor>

#include "components/KvQtText.h"
#include "jobs/JobFiles.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobsDb.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "service/PipeProtocol.h"
#include "settings/AnsiText.h"

namespace {

// The record line each column shows and sorts on.
constexpr std::array<int, SpoolColumns> ColumnSortKeys = {
    JOBREC_FILE,     JOBREC_DATEN,   JOBREC_PAGESKEY, JOBREC_FORMTYPE, JOBREC_USER,
    JOBREC_USERDATA, JOBREC_JOBNAME, JOBREC_BURSTKEY, JOBREC_STATCODE, JOBREC_DEST};

// The record line behind each filter field.
constexpr std::array<int, FilterFieldCount> FilterFieldLines = {
    JOBREC_DATEN, JOBREC_DEST,  JOBREC_FILE, JOBREC_FORMTYPE, JOBREC_JOBNAME,
    JOBREC_QUEUE, JOBREC_PAGES, JOBREC_USER, JOBREC_USERDATA};

// The columns that show what a host sent (names, the form type, the user's
// data, a destination from a tag); the others show the system's own texts.
constexpr std::array<bool, SpoolColumns> HostColumns = {true, false, false, true,  true,
                                                        true, true,  false, false, true};

constexpr char BurstMarker[] = "*";
constexpr char NoPages[] = "0";
// The list reserves room for this many jobs at once.
constexpr size_t ReservedRows = 2000;
// A failed job is drawn in this colour.
const QColor FailedColour(255, 0, 0);

// Byte-order comparison of two fields, as the C library's strcmp.
int CompareField(std::string_view A, std::string_view B) {
    const int C = std::memcmp(A.data(), B.data(), std::min(A.size(), B.size()));
    if (C != 0)
        return C;
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

bool LessByText(const std::string& A, const std::string& B) { return KvCompareText(A, B) < 0; }

} // namespace

int SortKeyOfColumn(int Column) {
    return Column >= 0 && Column < SpoolColumns ? ColumnSortKeys[static_cast<size_t>(Column)] : -1;
}

bool IsFailedStatus(std::string_view StatCode) { return StatCode.size() > 1 && StatCode[0] == '0'; }

TSpoolGridRowData::TSpoolGridRowData(std::string_view Record) : FText(Record) {
    FStart.fill(-1);
    Split();
}

void TSpoolGridRowData::Split() {
    // Each line ends in CR (an LF after it is skipped); a CR added after the
    // record ends the last line, and the lines it leaves out stay absent.
    const std::string_view Text = FText;
    const size_t End = Text.size();
    size_t At = 0;
    for (int Line = 0; Line < JOBREC_LINES && At <= End; ++Line) {
        size_t Cr = Text.find('\r', At);
        if (Cr == std::string_view::npos)
            Cr = End;
        FStart[static_cast<size_t>(Line)] = static_cast<int32_t>(At);
        FLength[static_cast<size_t>(Line)] = static_cast<int32_t>(Cr - At);
        At = Cr + 2;
    }
    // A record whose key is not a job's name sorts first.
    Seq = std::max(0, JobNumberOf(Key()));
}

bool TSpoolGridRowData::HasLine(int Line) const {
    return Line >= 0 && Line < JOBREC_LINES && FStart[static_cast<size_t>(Line)] >= 0;
}

std::string_view TSpoolGridRowData::Field(int Line) const {
    if (Deleted && Line == JOBREC_STATUSTEXT)
        return DeletedStatusText;
    if (Deleted && Line == JOBREC_STATCODE)
        return DeletedStatCode;
    if (!HasLine(Line))
        return {};
    return std::string_view(FText).substr(static_cast<size_t>(FStart[static_cast<size_t>(Line)]),
                                          static_cast<size_t>(FLength[static_cast<size_t>(Line)]));
}

TSpoolGridRows::TSpoolGridRows(std::string ProgramDir, bool AdminFilterOn, QObject* Parent)
    : QAbstractTableModel(Parent), FProgramDir(std::move(ProgramDir)), FAdminFilterOn(AdminFilterOn) {
    FRows.reserve(ReservedRows);
}

TSpoolGridRows::~TSpoolGridRows() = default;

int TSpoolGridRows::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSpoolGridRows::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : SpoolColumns;
}

QVariant TSpoolGridRows::data(const QModelIndex& Index, int Role) const {
    const TSpoolGridRowData* R = Index.isValid() ? Row(Index.row()) : nullptr;
    if (!R || Index.column() < 0 || Index.column() >= SpoolColumns)
        return {};
    if (Role == Qt::DisplayRole) {
        const std::string_view Text = R->Field(Index.column());
        return HostColumns[static_cast<size_t>(Index.column())] ? KvQtHostText(Text) : KvQt(Text);
    }
    if (Role == Qt::ForegroundRole && Index.column() == ColStatus &&
        IsFailedStatus(R->Field(JOBREC_STATCODE)))
        return FailedColour;
    return {};
}

QVariant TSpoolGridRows::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role == Qt::DisplayRole && Orientation == Qt::Horizontal && Section >= 0 && Section < SpoolColumns)
        return Section;
    return {};
}

Qt::ItemFlags TSpoolGridRows::flags(const QModelIndex& Index) const {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TSpoolGridRows::FSetFolders(const std::vector<std::string>& Folders) {
    FFolders.clear();
    for (const std::string& Folder : Folders) {
        if (Folder.empty())
            continue;
        FFolders.push_back(KvWithSlashes(Folder));
    }
    std::sort(FFolders.begin(), FFolders.end(), LessByText);
}

bool TSpoolGridRows::InFolders(std::string_view Folder) const {
    return std::binary_search(FFolders.begin(), FFolders.end(), std::string(Folder), LessByText);
}

void TSpoolGridRows::FSetWCFilterUser(TWCSelect* Filter) {
    FUserFilter = Filter;
    if (Filter)
        FUserParse = BuildFilterParse(*Filter);
}

void TSpoolGridRows::FSetWCFilterAdmn(TWCSelect* Filter) {
    FAdminFilter = Filter;
    if (Filter)
        FAdminParse = BuildFilterParse(*Filter);
}

bool TSpoolGridRows::FilterItem(TWCSelect& Filter, const TFilterParse& Parse, const TSpoolGridRowData& Row) {
    TFilterValues Values;
    for (size_t I = 0; I < Values.size(); ++I)
        Values[I] = Row.Field(FilterFieldLines[I]);
    return FilterAccepts(Filter, Parse, Values);
}

bool TSpoolGridRows::SelectItem(const TSpoolGridRowData& Row, bool Only) {
    // A job the administrator's filter keeps away is counted nowhere.
    if (FAdminFilterOn && FAdminFilter && !FilterItem(*FAdminFilter, FAdminParse, Row)) {
        CountJob(Row.Key(), {});
        return false;
    }
    const std::string_view Stat = Row.Field(JOBREC_STATCODE);
    const std::string Folder = KvFolderOf(KvWithSlashes(Row.Field(JOBREC_CONPATH)));
    CountJob(Row.Key(), {Folder == KvBaseFolder::AsRecorded().QueueHold(), IsFailedStatus(Stat)});
    if (Only && Stat.size() > 1 && Stat[0] != '0')
        return false;
    if (!InFolders(Folder))
        return false;
    return !FUserFilter || FilterItem(*FUserFilter, FUserParse, Row);
}

void TSpoolGridRows::CountJob(std::string_view Key, TJobCounts Counts) {
    // A job seen before gives back what it counted; a new one is one job more.
    if (!Key.empty()) {
        const auto [It, New] = FCounted.try_emplace(std::string(Key), Counts);
        if (!New) {
            FHeldCount -= It->second.Held;
            FErrorCount -= It->second.Failed;
            It->second = Counts;
        } else {
            ++FTotalCount;
        }
    } else {
        ++FTotalCount;
    }
    FHeldCount += Counts.Held;
    FErrorCount += Counts.Failed;
}

void TSpoolGridRows::ReadMessages(const std::vector<std::string>& Messages, TRowList& Rows) {
    for (const std::string& Message : Messages) {
        if (Message.empty())
            continue;
        if (Message.size() == 1 && Message[0] == static_cast<char>(PIPE_MSG_KEEPALIVE))
            return;
        // Replies and signals of the service begin with a control byte; a
        // record with its spooled file's name, whatever byte that begins with.
        if (TJobDbRecord::IsListable(Message))
            Rows.push_back(std::make_unique<TSpoolGridRowData>(Message));
    }
}

void TSpoolGridRows::ReadDatabase(TRowList& Rows) {
    const KvBaseFolder Base(FProgramDir);
    KvIgnoreFailure("a database that cannot be read shows no job", [&] {
        for (const auto& [Key, Record] : TJobsDb::ReadAll(Base.JobsDbFile(), Base.JobsDbLockFile()))
            if (TJobDbRecord::IsListable(Record)) // as the service lists them
                Rows.push_back(std::make_unique<TSpoolGridRowData>(Record));
    });
}

void TSpoolGridRows::PopulateGrid(const std::vector<std::string>* Messages, int Sort, bool Ascending,
                                  bool Only) {
    TRowList Read;
    Read.reserve(ReservedRows);
    if (Messages)
        ReadMessages(*Messages, Read);
    else
        ReadDatabase(Read);

    beginResetModel();
    FHeldCount = 0;
    FErrorCount = 0;
    FTotalCount = 0;
    FCounted.clear();
    FRows.clear();
    for (auto& Row : Read)
        if (SelectItem(*Row, Only))
            FRows.push_back(std::move(Row));
    // Every record read counts, the ones the choice hides too.
    FTotalCount = static_cast<int>(Read.size());
    FSortKey = Sort;
    FSortAscending = Ascending;
    this->Sort(FRows, Sort, Ascending);
    FShownCount = static_cast<int>(FRows.size());
    endResetModel();
}

void TSpoolGridRows::Sort(TRowList& Rows, int Key, bool Ascending) {
    // Equal keys keep the order of their tie-break numbers in the sort's direction.
    std::stable_sort(Rows.begin(), Rows.end(), [Key, Ascending](const auto& A, const auto& B) {
        int C = CompareField(A->Field(Key), B->Field(Key));
        if (C == 0)
            C = A->Seq < B->Seq ? -1 : A->Seq > B->Seq ? 1 : 0;
        return Ascending ? C < 0 : C > 0;
    });
}

bool TSpoolGridRows::SortGridColumn(int Column) {
    const int Key = SortKeyOfColumn(Column);
    if (Key < 0)
        return false;
    beginResetModel();
    FSortAscending = Key != FSortKey || !FSortAscending;
    for (size_t I = 0; I < FRows.size(); ++I)
        FRows[I]->Seq = static_cast<int>(I);
    Sort(FRows, Key, FSortAscending);
    FSortKey = Key;
    endResetModel();
    return true;
}

bool TSpoolGridRows::UpdateGridEntry(std::string_view Record, int* RowIndex) {
    const int Total = FTotalCount, Held = FHeldCount, Errors = FErrorCount, Rows = rowCount();
    auto New = std::make_unique<TSpoolGridRowData>(Record);
    const bool Show = SelectItem(*New, FOnlyFailed);
    // The last row of the job takes the new record, whatever the choice says.
    int Index = -1;
    if (!New->Key().empty()) {
        for (size_t I = FRows.size(); I-- > 0;) {
            if (FRows[I]->Key() == New->Key()) {
                Index = static_cast<int>(I);
                break;
            }
        }
    }
    if (Index >= 0) {
        FRows[static_cast<size_t>(Index)] = std::move(New);
        emit dataChanged(index(Index, 0), index(Index, SpoolColumns - 1));
    } else if (Show) {
        Index = rowCount();
        beginInsertRows({}, Index, Index);
        FRows.push_back(std::move(New));
        ++FShownCount;
        endInsertRows();
    }
    if (RowIndex)
        *RowIndex = Index;
    return Total != FTotalCount || Held != FHeldCount || Errors != FErrorCount || Rows != rowCount();
}

int TSpoolGridRows::DeleteGridEntry(std::string_view Key) {
    if (Key.empty())
        return -1;
    // A deleted job counts no more, as after a new fill.
    if (const auto It = FCounted.find(std::string(Key)); It != FCounted.end()) {
        FHeldCount -= It->second.Held;
        FErrorCount -= It->second.Failed;
        --FTotalCount;
        FCounted.erase(It);
    }
    for (size_t I = FRows.size(); I-- > 0;) {
        if (FRows[I]->Key() == Key) {
            // The row stays, marked, until the next fill; it is no job shown any more.
            if (!FRows[I]->Deleted)
                --FShownCount;
            FRows[I]->Deleted = true;
            const int Index = static_cast<int>(I);
            emit dataChanged(index(Index, 0), index(Index, SpoolColumns - 1));
            return Index;
        }
    }
    return -1;
}

const TSpoolGridRowData* TSpoolGridRows::Row(int Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < FRows.size() ? FRows[static_cast<size_t>(Index)].get()
                                                                   : nullptr;
}

std::string_view TSpoolGridRows::Field(int Line, int Index) const {
    const TSpoolGridRowData* R = Row(Index);
    return R ? R->Field(Line) : std::string_view();
}

void TSpoolGridRows::SetTruncated(int Index, bool Value) {
    if (Row(Index))
        FRows[static_cast<size_t>(Index)]->Truncated = Value;
}

bool TSpoolGridRows::IsTruncated(int Index) const {
    const TSpoolGridRowData* R = Row(Index);
    return R && R->Truncated;
}

std::optional<TSpoolSelection> TSpoolGridRows::Selection(int Index) const {
    const TSpoolGridRowData* R = Row(Index);
    if (!R)
        return std::nullopt;
    TSpoolSelection S;
    S.Key = R->Field(JOBREC_JOBNAME_KEY);
    S.File = R->Field(JOBREC_FILE);
    S.ConPath = R->Field(JOBREC_CONPATH);
    S.State = R->Field(JOBREC_STATCODE);
    // A job burst into others, or without a page, cannot be sent.
    S.CanSend = R->Field(JOBREC_BURST) != BurstMarker && R->Field(JOBREC_PAGES) != NoPages;
    return S;
}
