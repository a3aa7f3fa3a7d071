#pragma once
// TFmtStreamExt: cuts a job's extraction fields out of the text grid and
// applies their replacement texts to the stream itself.
//
// Each valid extraction rule (page, row, column, length; up to 20) receives
// its grid line when the walk reaches its page; the rule stores the value it
// cut. A rule with a replacement text has the field's visible characters
// overwritten, in the item texts of <base>.lix and with the underline of
// those items cleared in <base>.lik, so that every document made afterwards
// from the stream shows the replacement. It must therefore run before the
// documents are written. The walk stops after the last page a rule needs.
//
// The job is reached through TFmtExtractJob (the conversion step's job
// description): the rules it owns and the tag expansion of replacement
// texts. One conversion, one thread; the stream is opened read/write.

#include <string>
#include <string_view>

#include "formatting/FmtStreamTxt.h"

class TExtraSpec;

// What the extraction needs of the job description.
class TFmtExtractJob {
public:
    virtual ~TFmtExtractJob() = default;
    // The rule of Index (0 to 19), or nullptr for an empty slot.
    virtual TExtraSpec* GetExtraSpec(int Index) = 0;
    // The text with the job's &-tags expanded.
    virtual std::string ExpandText(std::string_view Text) = 0;
};

class TFmtStreamExt : public TFmtStreamTxtBase {
public:
    TFmtStreamExt(TFmtExtractJob& Job, std::string_view BasePath);

    int LastPageNeeded() const { return FLastPageNeeded; }

protected:
    void BeginDocument() override;
    void EndPage(bool LastPage) override;

private:
    void ApplyReplacements(int Page);

    TFmtExtractJob& FJob;
    int FLastPageNeeded = 1;
};
