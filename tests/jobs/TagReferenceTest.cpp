// The queue tags of the administrator's guide against the tags the job
// description knows: every user-data tag named in jobs/JobControl.h is in the
// guide's tag table, and the table names no tag the code does not know. The
// names are read from the header as it stands, so a tag added there and not
// described fails here.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/TestSupport.h"

TEST(TagReference, TheGuideNamesEveryTagTheJobKnows) {
    const std::string Header = KvReadAll(KvSourceFolder() + "/jobs/JobControl.h");
    const std::regex Definition(R"re(std::string_view KeyE[a-z]{2} = "(E[A-Z]{2})";)re");
    std::set<std::string> Known;
    for (std::sregex_iterator M(Header.begin(), Header.end(), Definition), End; M != End; ++M)
        Known.insert((*M)[1]);
    for (const char* Tag : {"EDM", "EMA", "EDR", "EGD", "EMX", "EDZ"})
        EXPECT_TRUE(Known.count(Tag)) << Tag << " was not found in jobs/JobControl.h";

    // The first column of the table in section 5: "EMB, EMR, EMH, ENA".
    const std::string Guide = KvReadAll(KvSourceFolder() + "/doc/guide.md");
    const size_t Start = Guide.find("## 5. Queue names and tags");
    const size_t Stop = Guide.find("\n## 6.", Start);
    ASSERT_NE(Start, std::string::npos);
    const std::string Section = Guide.substr(Start, Stop - Start);
    const std::regex Row(R"re(\n\| *(E[A-Z]{2}(, E[A-Z]{2})*) *\|)re"), Name("E[A-Z]{2}");
    std::set<std::string> Described;
    for (std::sregex_iterator M(Section.begin(), Section.end(), Row), End; M != End; ++M) {
        const std::string Cell = (*M)[1];
        for (std::sregex_iterator N(Cell.begin(), Cell.end(), Name); N != End; ++N)
            Described.insert(N->str());
    }
    for (const std::string& Tag : Known)
        EXPECT_TRUE(Described.count(Tag)) << "tag " << Tag << " is missing from section 5 of doc/guide.md";
    for (const std::string& Tag : Described)
        EXPECT_TRUE(Known.count(Tag)) << "doc/guide.md names tag " << Tag << ", which the job does not know";
}
