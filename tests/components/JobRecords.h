#pragma once
// Job database records for the job list's tests: 18 lines, each ending in
// CR LF, as the engine builds them.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/SpoolGridRows.h"

struct TJobFixture {
    std::string Key;                     // LP000123
    std::string Stat = "3C";             // status code
    std::string Folder = "/Queue/Final"; // of the .Con path
    std::string User = "ALICE";
    std::string Pages = "1";
    std::string DateN = "20240315120000";
    std::string Dest = " ";
    std::string File = "QSYSPRT";
    std::string Burst = " ";
    std::string Queue = "PRT01";
    std::string FormType = "*STD";
    std::string UserData = "INVOICES";
    std::string JobName = "QPADEV0001";
    std::string StatusText = "Converted";
};

// "20240315120000" as the short date form "15/Mar/2024 12:00:00".
inline std::string ShortDateOf(const std::string& DateN) {
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (DateN.size() < 14)
        return DateN;
    const int Month = std::stoi(DateN.substr(4, 2));
    return DateN.substr(6, 2) + "/" + Months[(Month + 11) % 12] + "/" + DateN.substr(0, 4) + " " +
           DateN.substr(8, 2) + ":" + DateN.substr(10, 2) + ":" + DateN.substr(12, 2);
}

inline std::string Padded(const std::string& Number) {
    return Number.size() >= 7 ? Number : std::string(7 - Number.size(), '0') + Number;
}

inline std::string JobRecord(const TJobFixture& J) {
    const std::string Lines[18] = {J.File,
                                   ShortDateOf(J.DateN),
                                   J.Pages,
                                   J.FormType,
                                   J.User,
                                   J.UserData,
                                   J.JobName,
                                   J.Burst,
                                   J.StatusText,
                                   J.Dest,
                                   J.DateN,
                                   Padded(J.Pages),
                                   Padded("1"),
                                   J.Stat,
                                   J.Folder + "/" + J.Key + ".Con",
                                   J.Key,
                                   "0",
                                   J.Queue};
    std::string Record;
    for (const std::string& Line : Lines)
        Record += Line + "\r\n";
    return Record;
}

// The service's list for the job grid: each list sends the records given,
// then the end mark, at once.
class TRecordListPipe : public TJobRecordPipe {
public:
    TRecordListPipe() = default;
    template <class C>
    explicit TRecordListPipe(const C& Records) : Records(std::begin(Records), std::end(Records)) {}
    void ReadList(TListReady Ready) override {
        ++Lists;
        if (WhileReading)
            std::exchange(WhileReading, {})();
        std::vector<std::string> List = Records;
        List.emplace_back(1, '\0');
        Ready(std::move(List));
    }

    std::vector<std::string> Records;
    // Runs once, while the next list is read.
    std::function<void()> WhileReading;
    // The lists read.
    int Lists = 0;
};
