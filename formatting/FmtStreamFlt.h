#pragma once
// TFmtStreamFlt: the burst filter.
//
// Bursting splits one spooled report into several jobs by what its pages
// say. The filter walks the text grid of every page and looks for two
// fields: the address field, whose value becomes the address code of each
// part, and the burst field, whose change of value starts a new part. It
// writes the page groups it finds to the burst file <base>.flt (five lines
// per group, CR LF after each: page count, address value, burst value, "1"
// when the next group's address differs (always "1" for the last), empty).
// Pages before the first page that shows a burst value belong to the first
// group, as the rebuild places them. With one group or none no burst file is
// written; the owner then reads the single group's values.
//
// The owner fills AddrField and BurstField (TFieldSpec) before Run. One
// conversion, one thread. A burst file that cannot be created is a KvError.

#include <string>

#include "formatting/FmtStreamFmt.h"
#include "formatting/FmtStreamTxt.h"

class TFmtStreamFlt : public TFmtStreamTxtBase {
public:
    explicit TFmtStreamFlt(std::string_view BasePath);

    TFieldSpec& AddrField() { return FAddrField; }
    TFieldSpec& BurstField() { return FBurstField; }

    const std::string& BurstPath() const { return FBurstFile.Path(); }
    int GroupsStarted() const { return FGroupsStarted; }
    // The values of the group started last (with one group, the job's values).
    const std::string& PrevAddrValue() const { return FPrevAddrValue; }
    const std::string& PrevBurstValue() const { return FPrevBurstValue; }

protected:
    void BeginDocument() override;
    void BeginPage(bool FirstPage) override;
    void EndPage(bool LastPage) override;
    void EndDocument() override;

private:
    TFltWriter FBurstFile;
    int FGroupPages = 0;
    int FGroupsStarted = 0;
    std::string FPrevAddrValue;
    std::string FPrevBurstValue;
    TFieldSpec FAddrField;
    TFieldSpec FBurstField;
};
