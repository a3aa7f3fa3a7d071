#include "platform/KvPath.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* Name;
    std::string Path;
    std::string_view Seps;
    std::string Folder, FileName, Extension;
};

const SplitCase SplitCases[] = {
    {"full path", "/a/b/c.pdf", KvSlash, "/a/b", "c.pdf", ".pdf"},
    {"file in the root", "/c.pdf", KvSlash, "/", "c.pdf", ".pdf"},
    {"bare name", "c.pdf", KvSlash, ".", "c.pdf", ".pdf"},
    {"final separator", "a/b/", KvSlash, "a/b", "", ""},
    {"dot in a folder", "/a/b.c/d", KvSlash, "/a/b.c", "d", ""},
    {"two dots", "/a/b.tar.gz", KvSlash, "/a", "b.tar.gz", ".gz"},
    {"dot first", "/a/.profile", KvSlash, "/a", ".profile", ".profile"},
    {"dot last", "/a/b.", KvSlash, "/a", "b.", "."},
    {"host path, either separator", "C:\\x/y\\z.txt", KvAnySeparator, "C:\\x/y", "z.txt", ".txt"},
    {"backslash is a name character of our own paths", "a\\b.txt", KvSlash, ".", "a\\b.txt", ".txt"},
    {"empty", "", KvSlash, ".", "", ""},
};

TEST(KvPath, FolderFileNameAndExtension) {
    for (const auto& C : SplitCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvFolderOf(C.Path, C.Seps), C.Folder);
        EXPECT_EQ(KvFileNameOf(C.Path, C.Seps), C.FileName);
        EXPECT_EQ(KvExtensionOf(C.Path, C.Seps), C.Extension);
    }
}

TEST(KvPath, ChangeExtensionAndFileName) {
    struct Case {
        const char* Path;
        const char* Ext;
        std::string_view Seps;
        const char* Out;
    };
    const Case Extensions[] = {
        {"/a/b.Con", ".pdf", KvSlash, "/a/b.pdf"}, {"/a.b/c", ".pdf", KvSlash, "/a.b/c.pdf"},
        {"/a/b.Con", "", KvSlash, "/a/b"},         {"/a/b.tar.gz", ".x", KvSlash, "/a/b.tar.x"},
        {"a.b\\c", "", KvAnySeparator, "a.b\\c"},  {"a.b\\c", "", KvSlash, "a"},
    };
    for (const auto& C : Extensions)
        EXPECT_EQ(KvChangeExtension(C.Path, C.Ext, C.Seps), C.Out) << C.Path << " " << C.Ext;

    const Case Stems[] = {
        {"/a/b.tar.gz", "", KvSlash, "b.tar"},
        {"/a.b/c", "", KvSlash, "c"},
        {"/a/.mku", "", KvSlash, ".mku"},
        {"..", "", KvSlash, ".."},
        {"m\\k\\img.jpg", "", KvAnySeparator, "img"},
    };
    for (const auto& C : Stems)
        EXPECT_EQ(KvStemOf(C.Path, C.Seps), C.Out) << C.Path;
    EXPECT_EQ(KvWithSlashes("\\Queue\\Final/LP1.Con"), "/Queue/Final/LP1.Con");

    const Case Names[] = {
        {"/a/b.pdf", "x.pdf", KvSlash, "/a/x.pdf"},
        {"b.pdf", "x.pdf", KvSlash, "x.pdf"},
        {"/a/b.pdf", "", KvSlash, "/a/"},
        {"b.pdf", "", KvSlash, ""},
        {"m\\k\\img.jpg", "", KvAnySeparator, "m\\k\\"},
    };
    for (const auto& C : Names)
        EXPECT_EQ(KvWithFileName(C.Path, C.Ext, C.Seps), C.Out) << C.Path << " " << C.Ext;
}

TEST(KvPath, IsBelow) {
    EXPECT_TRUE(KvIsBelow("/k/a/b", "/k"));
    EXPECT_TRUE(KvIsBelow("/k/a", "/k"));
    EXPECT_FALSE(KvIsBelow("/k", "/k"));
    EXPECT_FALSE(KvIsBelow("/k/", "/k"));
    EXPECT_FALSE(KvIsBelow("/kx/a", "/k"));
    EXPECT_FALSE(KvIsBelow("/K/a", "/k"));
}

TEST(KvPath, BareNamesAndParentLevels) {
    struct Case {
        std::string Name;
        bool Bare;
        bool ParentLevel;
    };
    const Case Cases[] = {
        {"Invoice 4711", true, false}, {"a/b", false, false},
        {"a\\b", false, false},        {"", false, false},
        {".", false, false},           {"..", false, true},
        {"a..b", false, false},        {std::string("a\0b", 3), false, false},
        {"/k/../etc", false, true},    {"..\\x", false, true},
        {"/k/a..b", false, false},     {"/k/..", false, true},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(KvIsBareName(C.Name), C.Bare) << C.Name;
        EXPECT_EQ(KvHasParentLevel(C.Name), C.ParentLevel) << C.Name;
    }
}

TEST(KvPath, BareNameMadeFromATagValue) {
    EXPECT_EQ(KvBareName("a/b\\c"), "a_b_c");
    EXPECT_EQ(KvBareName(".."), "_");
    EXPECT_EQ(KvBareName("."), "_");
    EXPECT_EQ(KvBareName("../../evil"), ".._.._evil");
    EXPECT_EQ(KvBareName(std::string("a\0b", 3)), "a_b");
    EXPECT_EQ(KvBareName("Report 1"), "Report 1");
}

// A name or path from outside is joined only where each of its levels is a
// bare name, and lands below its folder; anything else joins to nothing.
TEST(KvPath, NamesFromOutsideStayBelowTheirFolder) {
    struct Case {
        const char* Root;
        std::string Name;
        std::optional<std::string> AsName, AsPath;
    };
    const std::nullopt_t No = std::nullopt;
    const Case Cases[] = {
        {"/b/Markup", "Sales", "/b/Markup/Sales", "/b/Markup/Sales"},
        {"/b/Markup/", "Sales", "/b/Markup/Sales", "/b/Markup/Sales"},
        {"/", "Sales", "/Sales", "/Sales"},
        {"/b/Markup", "sub/logo.gif", No, "/b/Markup/sub/logo.gif"},
        {"/b/Markup", "sub\\logo.gif", No, "/b/Markup/sub/logo.gif"},
        // Up, around and out: refused before the join.
        {"/b/Markup", "..", No, No},
        {"/b/Markup", "../x", No, No},
        {"/b/Markup", "..\\x", No, No},
        {"/b/Markup", "a/../b", No, No},
        {"/b/Markup", "/etc/passwd", No, No},
        {"/b/Markup", "\\\\server\\share", No, No},
        {"/b/Markup", "a//b", No, No},
        {"/b/Markup", "./a", No, No},
        {"/b/Markup", "a/", No, No},
        {"/b/Markup", "", No, No},
        {"/b/Markup", std::string("a\0/etc", 6), No, No},
        {"", "Sales", No, No},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Root) + " + " + C.Name);
        EXPECT_EQ(KvJoinName(C.Root, C.Name), C.AsName);
        EXPECT_EQ(KvJoinPath(C.Root, C.Name), C.AsPath);
    }
    EXPECT_EQ(KvJoinName("/b/Markup/", "Sales", ".mku"), "/b/Markup/Sales.mku");
    EXPECT_EQ(KvJoinName("/b/Markup", ".", ".mku"), std::nullopt);
}

} // namespace
