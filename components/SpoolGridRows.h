#pragma once
// The rows of the job list: one per job database record, filtered by the
// administrator's and the user's filters, the chosen queue folders and the
// failed-only switch, sorted by a column, kept current job by job, and
// counted for the status bar.
//
// A fill takes every record of one source: the messages of the service's
// list (TJobRecordPipe hands them over whole), or the job database file
// Temp/JobsData.gdb of the base folder (the interactive program, or the
// monitor when the service cannot be asked); from either, a record is what
// TJobDbRecord::IsListable takes, as the service lists them. The rows
// shown are replaced only when the fill is over, so the view never sees
// half a list; rows read before a connection broke are kept. Records come
// from outside this process: a record with fewer lines than 18 shows empty
// fields, and a field that is no number counts as 0 where a number is
// needed; nothing a record holds can make the model fail. The .Con path of
// line 14 may use either separator.
//
// The model is a QAbstractTableModel of ten columns (record lines 0 to 9),
// the names a host sent shown by KvQtHostText (components/KvQtText.h);
// single updates insert at the end or replace in place and never re-sort.
// Filters belong to the caller and must outlive their use here. GUI thread
// only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>

#include "components/filter/WCSelect.h"
#include "jobs/JdescBase.h"

// The columns of the job list.
inline constexpr int SpoolColumns = 10;
inline constexpr int ColStatus = 8;
inline constexpr int ColDest = 9;
// The status code of a row marked deleted, and its status text.
inline constexpr const char* DeletedStatCode = "99";
inline constexpr const char* DeletedStatusText = "Deleted";

// The record line a column sorts on (-1: no column).
int SortKeyOfColumn(int Column);
// A failed job: a status code of two characters or more beginning with "0".
bool IsFailedStatus(std::string_view StatCode);

// One job: its own copy of the record, split into lines.
class TSpoolGridRowData {
public:
    // A copy of Record, split at once.
    explicit TSpoolGridRowData(std::string_view Record);

    // Line 0 to 17 as it reads: a deleted row reads "Deleted" and "99" for
    // its status text and code; a line the record lacks reads empty.
    std::string_view Field(int Line) const;
    bool HasLine(int Line) const;
    // The job name (line 15); empty when the record lacks it.
    std::string_view Key() const { return Field(JOBREC_JOBNAME_KEY); }

    // Tie-break of the sort: the job number, or the row's position after a
    // sort by column.
    int Seq = 0;
    bool Truncated = false;
    bool Deleted = false;

private:
    void Split();
    std::string FText;
    std::array<int32_t, JOBREC_LINES> FStart{};
    std::array<int32_t, JOBREC_LINES> FLength{};
};

// Where the records of a fill come from, when not from the job database:
// the data messages that follow the service's acknowledgement of a list
// request, up to and including the end mark (one zero byte).
class TJobRecordPipe {
public:
    // The messages of one whole list as they came; a list cut short (the
    // connection broke or gave up) holds what came before. Without a list
    // (nullopt) the job database stands in.
    using TListReady = std::function<void(std::optional<std::vector<std::string>> Messages)>;
    virtual ~TJobRecordPipe() = default;
    // Asks for the list: Ready is called once, at once or when the list is
    // over, on the GUI thread.
    virtual void ReadList(TListReady Ready) = 0;
};

// What a selected row tells a job action.
struct TSpoolSelection {
    std::string Key;
    std::string File; // the spooled file's name, as the host sent it
    std::string ConPath;
    std::string State;
    bool CanSend = false;
};

class TSpoolGridRows : public QAbstractTableModel {
    Q_OBJECT
public:
    // ProgramDir: the base folder. AdminFilterOn: whether an administrator
    // filter applies at all.
    TSpoolGridRows(std::string ProgramDir, bool AdminFilterOn, QObject* Parent = nullptr);
    ~TSpoolGridRows() override;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // The queue folders whose jobs show ("/Queue/Final", ...), given as a
    // list with either separator.
    void FSetFolders(const std::vector<std::string>& Folders);
    const std::vector<std::string>& Folders() const { return FFolders; }
    bool OnlyFailed() const { return FOnlyFailed; }
    void FSetOnlyFailed(bool Value) { FOnlyFailed = Value; }

    // Takes every record of a list's Messages (reads the job database when
    // Messages is null), keeps the rows the choice shows, sorts them by the
    // record line Sort.
    void PopulateGrid(const std::vector<std::string>* Messages, int Sort, bool Ascending, bool Only);
    // Sorts by a clicked column: a new column ascending, the same one again
    // the other way. False for a column that sorts on nothing.
    bool SortGridColumn(int Column);
    // Inserts or replaces the row of one job; true when a count of the
    // status bar or the number of rows changed. Row (when given) gets the
    // row's index, -1 when none was changed or added.
    bool UpdateGridEntry(std::string_view Record, int* Row = nullptr);
    // Marks the last row of the job deleted; its index, or -1.
    int DeleteGridEntry(std::string_view Key);

    // A filter (null: none) for the user or the administrator; compiled for
    // the nine fields at once. The filter stays the caller's.
    void FSetWCFilterUser(TWCSelect* Filter);
    void FSetWCFilterAdmn(TWCSelect* Filter);
    TWCSelect* UserFilter() const { return FUserFilter; }
    TWCSelect* AdminFilter() const { return FAdminFilter; }

    // Whether the choice shows a row, counting it for the status bar.
    bool SelectItem(const TSpoolGridRowData& Row, bool Only);
    static bool FilterItem(TWCSelect& Filter, const TFilterParse& Parse, const TSpoolGridRowData& Row);

    int SortKey() const { return FSortKey; }
    bool SortAscending() const { return FSortAscending; }
    void FSetSortKey(int Key) { FSortKey = Key; }
    void FSetSortAscending(bool Value) { FSortAscending = Value; }

    bool Empty() const { return FRows.empty(); }
    int ShownCount() const { return FShownCount; }
    int TotalCount() const { return FTotalCount; }
    int HeldCount() const { return FHeldCount; }
    int ErrorCount() const { return FErrorCount; }

    const TSpoolGridRowData* Row(int Index) const;
    // Line of a row (empty outside the rows).
    std::string_view Field(int Line, int Index) const;
    void SetTruncated(int Index, bool Value);
    bool IsTruncated(int Index) const;
    // What a job action needs of the row, nullopt outside the rows.
    std::optional<TSpoolSelection> Selection(int Index) const;
    const std::string& ProgramDir() const { return FProgramDir; }

private:
    using TRowList = std::vector<std::unique_ptr<TSpoolGridRowData>>;
    // What one job adds to the held and failed counts.
    struct TJobCounts {
        bool Held = false;
        bool Failed = false;
    };
    // Counts a job's record in place of its earlier one, so the counts after
    // an update or a delete are the counts a new fill would give.
    void CountJob(std::string_view Key, TJobCounts Counts);
    static void ReadMessages(const std::vector<std::string>& Messages, TRowList& Rows);
    void ReadDatabase(TRowList& Rows);
    bool InFolders(std::string_view Folder) const;
    static void Sort(TRowList& Rows, int Key, bool Ascending);

    std::string FProgramDir;
    bool FAdminFilterOn;
    TRowList FRows;
    std::vector<std::string> FFolders;
    bool FOnlyFailed = false;
    int FSortKey = 0;
    bool FSortAscending = false;
    int FShownCount = 0;
    int FTotalCount = 0;
    int FHeldCount = 0;
    int FErrorCount = 0;
    std::unordered_map<std::string, TJobCounts> FCounted; // by job name
    TWCSelect* FUserFilter = nullptr;
    TWCSelect* FAdminFilter = nullptr;
    TFilterParse FUserParse{};
    TFilterParse FAdminParse{};
};
