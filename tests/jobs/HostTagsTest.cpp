// The one reader of host tags: every spelling a host may send is read as
// the same tag, so what the job uses is what is scrambled and masked.
#include "jobs/HostTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Tags(std::string_view Text) {
    std::vector<std::string> Out;
    for (const THostTag& Tag : ReadHostTags(Text))
        Out.push_back(std::string(Tag.Name) + "=" + std::string(Tag.Value));
    return Out;
}

} // namespace

TEST(HostTags, TagsOfAQueueNameOrUserData) {
    struct TCase {
        const char* Name;
        std::string In;
        std::vector<std::string> Out;
    };
    const TCase Cases[] = {
        {"plain", "PRT01 EDO=L EEU=alice", {"EDO=L", "EEU=alice"}},
        {"blanks around =", "EEU = alice EEM =pw1 EDO= L", {"EEU=alice", "EEM=pw1", "EDO=L"}},
        {"control character before a tag", "PRT01\bEEU=alice", {"EEU=alice"}},
        {"tab around =", "PRT01\tEEM\t=\tpw1", {"EEM=pw1"}},
        {"lower case", "prt01 eeu=alice", {"eeu=alice"}},
        {"= inside a value ends the tags", "EMS=a=b EDO=L", {"EMS=a=b EDO=L"}},
        {"empty value before a tag", "EEU=EEM=pw1", {"EEU=", "EEM=pw1"}},
        {"no separator before the name", "PRT01XEEU=alice", {}},
        {"name with a blank", "E U=alice", {}},
        {"name of two characters", "PRT01 EE=alice", {}},
        {"no tag", "PRT01", {}},
        {"only =", "===", {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Tags(C.In), C.Out);
    }
}

TEST(HostTags, ControlLineNamesAndValuesAreTrimmed) {
    struct TCase {
        std::string In;
        const char* Name;
        const char* Value;
    };
    const TCase Cases[] = {
        {"EEU=alice", "EEU", "alice"},
        {"EEU = alice", "EEU", "alice"},
        {"\bEEM =pw1 ", "EEM", "pw1"},
        {"EMS=a=b", "EMS", "a=b"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.In);
        const auto Tag = ReadHostTagLine(C.In);
        ASSERT_TRUE(Tag);
        EXPECT_EQ(Tag->Name, C.Name);
        EXPECT_EQ(Tag->Value, C.Value);
        EXPECT_TRUE(IsSecretHostTag(Tag->Name, Tag->Value) || std::string(C.Name) == "EMS");
    }
    EXPECT_FALSE(ReadHostTagLine("Hhost"));
    EXPECT_FALSE(ReadHostTagLine(" =x"));
}

// A tag line of control data carries the tags that follow its value, as a
// queue name does; a line that is no tag's is one line whatever it holds.
TEST(HostTags, ATagLineMayCarrySeveralTags) {
    struct TCase {
        std::string In;
        std::vector<std::string> Out;
    };
    const TCase Cases[] = {
        {"EEU=usr1 EEM=own1", {"EEU=usr1", "EEM=own1"}},
        {"EEU=usr1\tEEM = own1 EDO=L", {"EEU=usr1", "EEM=own1", "EDO=L"}},
        {"EMAIL=a@b.example EEU=usr1", {"EMAIL=a@b.example", "EEU=usr1"}},
        {"eeu=usr1 eem=own1", {"eeu=usr1", "eem=own1"}},
        {"EEU= EEM=own1", {"EEU=", "EEM=own1"}},
        {"EMS=a=b EEU=usr1", {"EMS=a=b EEU=usr1"}},
        {"EEU=usr1XEEM=own1", {"EEU=usr1XEEM=own1"}},
        {"Jtitle EEU=usr1", {"Jtitle EEU=usr1"}},
        {"Hhost", {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.In);
        std::vector<std::string> Out;
        for (const THostTag& Tag : ReadHostTagLineTags(C.In))
            Out.push_back(std::string(Tag.Name) + "=" + std::string(Tag.Value));
        EXPECT_EQ(Out, C.Out);
    }
}
