#pragma once
// TJobDbRecord: the job database record of a job, the line the job lists
// show and the last text of every job message.
//
// The record is 18 text lines, each followed by CR LF (the last one too), a
// line that no rule fills holding one blank. It is built from a job
// description's fields as they stand (the [LPD], [OS400], [PAGE] and
// [BURST] values and the destination summary), the engine's status text
// table and the control file's age. Pure functions of their arguments; any
// thread that may read the description.

#include <cstdint>
#include <string>
#include <string_view>

class TJdescBase;

// Lines of the record.
enum TJobRecLine : int {
    JOBREC_FILE = 0,
    JOBREC_DATE = 1,
    JOBREC_PAGES = 2,
    JOBREC_FORMTYPE = 3,
    JOBREC_USER = 4,
    JOBREC_USERDATA = 5,
    JOBREC_JOBNAME = 6,
    JOBREC_BURST = 7,
    JOBREC_STATUSTEXT = 8,
    JOBREC_DEST = 9,
    JOBREC_DATEN = 10,
    JOBREC_PAGESKEY = 11,
    JOBREC_BURSTKEY = 12,
    JOBREC_STATCODE = 13,
    JOBREC_CONPATH = 14,
    JOBREC_JOBNAME_KEY = 15,
    JOBREC_FILEAGE = 16,
    JOBREC_QUEUE = 17,
};
inline constexpr int JOBREC_LINES = 18;

class TJobDbRecord {
public:
    // The record of Job.
    static std::string Build(const TJdescBase& Job);
    // A text that can stand as a record in the job lists: not empty, and
    // beginning as every built record does, with a display character of its
    // first line (the spooled file's name) or the CR that ends that line
    // where it is empty. An empty record or one beginning with another
    // control byte would be read by the monitors as the end of the list or
    // as a message of the service.
    static bool IsListable(std::string_view Record);

    // The line formatters. N right-aligned in Width zeros ("0000012");
    // control characters blanked (one blank for an empty text); a
    // destination text cut after the first ";" past 2048 characters, or
    // where no ";" comes at 2048 + 256 (the longest mail path), between two
    // characters, "..." appended. A record thus stays small whatever a
    // sender put in its tags: the monitors read it, and send it back, whole.
    static std::string ZeroPadNumber(int64_t N, int Width);
    static std::string CleanDisplayText(std::string_view Text);
    static std::string CleanDestText(std::string_view Text);
};
