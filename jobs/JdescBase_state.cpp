// The job's state, [WORK] STATCODE: the one place that changes it.

#include "jobs/JdescBase.h"

#include "jobs/JobControl.h"

// Pads Stat with blanks to the length of StatNone, then puts State in its first character, so an
// empty Stat with 'E' gives 'E' and blanks.
std::string TJdescBase::WithJobState(std::string_view Stat, char State) {
    std::string Out(Stat);
    while (Out.size() < StatNone.size())
        Out += ' ';
    Out[0] = State;
    return Out;
}

void TJdescBase::WriteJobState(TPinFile& File, std::string_view Stat) {
    File.WriteString(SecWork, KeyStatCode, Stat);
}

std::string TJdescBase::JobStateLine(std::string_view Stat) {
    return std::string(KeyStatCode) + "=" + std::string(Stat);
}

// StatCode always changes in memory; it is written to a file only when one is given.
void TJdescBase::SetJobState(std::string_view Stat, TPinFile* File) {
    StatCode = std::string(Stat);
    if (File)
        WriteJobState(*File, StatCode);
}

// Changes only the first character of the current StatCode.
void TJdescBase::SetJobState(char State, TPinFile* File) { SetJobState(WithJobState(StatCode, State), File); }
