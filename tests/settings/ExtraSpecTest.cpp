/*
 * Checks how the image overlay sections (IMAGE, IMAGE3 and so on) and the extraction sections
 * (EXTRACT1 to EXTRACT20) of a markup are read into TGraphSpec and TExtraSpec, written back, and
 * used. Each spec is filled by Read with a zero-based index, or directly through its FSet setters.
 * It keeps a remembered copy of the values read, so Values() == Remembered() shows that nothing
 * has changed since. Write rewrites or erases the overlay's own section. Extract cuts one field
 * out of a printed line by column and length.
 */
#include "settings/ExtraSpec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/PinFile.h"
#include "tests/support/TestSupport.h"

TEST(GraphSpec, SectionNames) {
    // Index 0 gives the bare name IMAGE, and any other image index adds its number as it stands.
    // Extraction names count from one, so index 0 gives EXTRACT1 and index 19 gives EXTRACT20.
    EXPECT_EQ(TGraphSpec::SectionName(0), "IMAGE");
    EXPECT_EQ(TGraphSpec::SectionName(3), "IMAGE3");
    EXPECT_EQ(TGraphSpec::SectionName(19), "IMAGE19");
    EXPECT_EQ(TExtraSpec::SectionName(0), "EXTRACT1");
    EXPECT_EQ(TExtraSpec::SectionName(19), "EXTRACT20");
}

TEST(GraphSpec, Defaults) {
    TGraphSpec Spec;
    EXPECT_EQ(Spec.Name(), "");
    EXPECT_FLOAT_EQ(Spec.Scale(), 1.0f);
    EXPECT_EQ(Spec.Button(), gbEveryPage);
    EXPECT_EQ(Spec.Placement().ImageHandle, -1);
    EXPECT_FLOAT_EQ(Spec.Placement().ScaleX, 1.0f);
    // Before any Read, the values and the remembered copy already compare equal, so a fresh spec
    // has no pending change.
    EXPECT_TRUE(Spec.Values() == Spec.Remembered());
}

TEST(GraphSpec, ReadFromMarkup) {
    // The relative path needs the tests to run from a folder holding data/Invoice.mku and the
    // data/logo.gif that the first overlay finds.
    const TPinFile Markup("data/Invoice.mku");

    // FILE found in the folder; BUTTON 2 clears PAGE and CYCLE; "," decimal separator.
    TGraphSpec First;
    // The folder is passed with its trailing separator, and FullPath joins it with FILE as it
    // stands, which gives data/logo.gif.
    First.Read(Markup, 0, "data/");
    EXPECT_EQ(First.Name(), "logo.gif");
    EXPECT_EQ(First.FullPath(), "data/logo.gif");
    EXPECT_FALSE(First.Explicit());
    EXPECT_FLOAT_EQ(First.Top(), 1.5f);
    EXPECT_FLOAT_EQ(First.Left(), 2.25f);
    EXPECT_FLOAT_EQ(First.Scale(), 0.5f);
    // For BUTTON 2 (gbLastPage) the markup's PAGE and CYCLE are dropped on reading, so both read 0
    // whatever the section holds.
    EXPECT_EQ(First.Button(), gbLastPage);
    EXPECT_EQ(First.Page(), 0);
    EXPECT_EQ(First.Cycle(), 0);
    EXPECT_TRUE(First.Values() == First.Remembered());

    // FILE missing in the folder and no ALTNAME: an empty overlay with defaults.
    TGraphSpec Missing;
    // Index 3 reads IMAGE3. Its FILE does not exist in data/, so Name, File and FullPath are all
    // emptied instead of naming a missing file.
    Missing.Read(Markup, 3, "data/");
    EXPECT_EQ(Missing.Name(), "");
    EXPECT_EQ(Missing.File(), "");
    EXPECT_EQ(Missing.FullPath(), "");
    EXPECT_FLOAT_EQ(Missing.Top(), 0.0f);
    EXPECT_EQ(Missing.Button(), gbEveryPage);
    EXPECT_EQ(Missing.Page(), 0);

    // ALTNAME of a file that does not exist still gives an overlay in use.
    TGraphSpec Alt;
    // An ALTNAME is taken whole without looking for the file. It is split into Path and Name at
    // the last separator, and it makes the overlay Explicit.
    Alt.Read(Markup, 4, "data/");
    EXPECT_EQ(Alt.Name(), "sign.jpg");
    EXPECT_EQ(Alt.Path(), "/srv/images/");
    EXPECT_EQ(Alt.FullPath(), "/srv/images/sign.jpg");
    EXPECT_TRUE(Alt.Explicit());
    // With gbCycle, PAGE and CYCLE are kept as read, here 2 and 3.
    EXPECT_EQ(Alt.Button(), gbCycle);
    EXPECT_EQ(Alt.Page(), 2);
    EXPECT_EQ(Alt.Cycle(), 3);

    // A section that does not exist is an empty overlay.
    TGraphSpec Absent;
    // The index is kept even though IMAGE7 is absent, so the spec still knows which section it
    // belongs to.
    Absent.Read(Markup, 7, "data/");
    EXPECT_EQ(Absent.Name(), "");
    EXPECT_EQ(Absent.Index(), 7);
}

TEST(GraphSpec, WriteBack) {
    KvTempDir Dir;
    // A real file is written because Read keeps FILE only when that file exists in the folder.
    Dir.Write("logo.gif", "GIF89a");
    const std::string Folder = Dir.Root() + "/";
    // IMAGE holds a decimal comma in LEFT and a key OLD that no reader takes. IMAGE3 names a file
    // absent from the folder, and IMAGE5 has only an ALTNAME.
    TPinFile Markup = TPinFile::FromText(
        "[IMAGE]\nFILE=logo.gif\nTOP=12.5\nLEFT=0,25\nSCALE=2\nBUTTON=2\nPAGE=4\nCYCLE=2\nOLD=x\n"
        "[IMAGE3]\nFILE=gone.gif\nTOP=3\n"
        "[IMAGE5]\nALTNAME=/srv/a.gif\nBUTTON=5\nPAGE=1\nCYCLE=2\n",
        Dir.Path("x.mku"));

    TGraphSpec Used;
    Used.Read(Markup, 0, Folder);
    Used.Write(Markup);
    // Write replaces the whole section in the fixed order FILE, TOP, LEFT, SCALE, BUTTON, PAGE,
    // CYCLE. OLD is gone, LEFT=0,25 comes out as 0.25, and PAGE and CYCLE are 0 because BUTTON 2
    // cleared them on reading.
    EXPECT_EQ(Markup.ReadSectionValues("IMAGE"),
              (TStringList{"FILE=logo.gif", "TOP=12.50", "LEFT=0.25", "SCALE=2.00", "BUTTON=2", "PAGE=0",
                           "CYCLE=0"}));

    // An empty overlay erases its section.
    TGraphSpec Empty;
    Empty.Read(Markup, 3, Folder);
    Empty.Write(Markup);
    // gone.gif is missing, so the overlay reads as empty, and writing it removes IMAGE3 even
    // though the section held a TOP.
    EXPECT_FALSE(Markup.SectionExists("IMAGE3"));

    TGraphSpec Explicit;
    Explicit.Read(Markup, 5, Folder);
    Explicit.Write(Markup);
    // An explicit overlay writes FILE empty and ALTNAME last. The positions it never read are
    // written as their defaults: 0.00, 0.00 and 1.00 for TOP, LEFT and SCALE.
    EXPECT_EQ(Markup.ReadSectionValues("IMAGE5"),
              (TStringList{"FILE=", "TOP=0.00", "LEFT=0.00", "SCALE=1.00", "BUTTON=5", "PAGE=1", "CYCLE=2",
                           "ALTNAME=/srv/a.gif"}));

    // What was written reads back as it was.
    Markup.UpdateFile();
    // Reading the saved file again shows that the two-decimal text parses back to exactly the
    // values Used held.
    TPinFile Again(Dir.Path("x.mku"));
    TGraphSpec Back;
    Back.Read(Again, 0, Folder);
    EXPECT_TRUE(Back.Values() == Used.Values());
}

TEST(GraphSpec, WriteEmptyOverlayResetsValues) {
    TPinFile File = TPinFile::FromText("[IMAGE2]\nFILE=x\n");
    TGraphSpec Spec;
    // Only FSet setters are used and no file name is ever given, and that alone makes this overlay
    // empty.
    Spec.FSetIndex(2);
    Spec.FSetTop(5);
    Spec.FSetButton(gbCycle);
    Spec.FSetPage(3);
    // Writing an empty overlay erases IMAGE2 and also resets the object's values to their
    // defaults. Those defaults are then remembered, which is why the last check holds.
    Spec.Write(File);
    EXPECT_FALSE(File.SectionExists("IMAGE2"));
    EXPECT_FLOAT_EQ(Spec.Top(), 0.0f);
    EXPECT_EQ(Spec.Button(), gbEveryPage);
    EXPECT_EQ(Spec.Page(), 0);
    EXPECT_TRUE(Spec.Values() == Spec.Remembered());
}

TEST(GraphSpec, FloatsAreWrittenWithAPointWhateverTheLocale) {
    TGraphSpec Spec;
    // A full path makes the overlay in use. Without it, Write would erase the section and no TOP
    // would be written.
    Spec.SetFileName("/srv/a.gif");
    Spec.FSetTop(1.125f);
    TPinFile File = TPinFile::FromText("");
    Spec.Write(File);
    // The text keeps a third decimal that matters, while 12.5 became 12.50 above, so at least two
    // decimals are written. The separator is a point even where the locale uses a comma.
    EXPECT_EQ(File.ReadString("IMAGE", "TOP", ""), "1.125");
}

TEST(GraphSpec, SetFileName) {
    TGraphSpec Spec;
    Spec.FSetFolder("/base/Markup/");
    Spec.FSetFile("logo.gif");
    // An empty argument rebuilds the full path from the folder and file set through FSet and marks
    // the overlay as not explicit.
    Spec.SetFileName("");
    EXPECT_EQ(Spec.FullPath(), "/base/Markup/logo.gif");
    EXPECT_EQ(Spec.Name(), "logo.gif");
    EXPECT_EQ(Spec.Path(), "/base/Markup/");
    EXPECT_FALSE(Spec.Explicit());
    // The remembered full path takes the rebuilt path only while it is empty.
    EXPECT_EQ(Spec.Remembered().FullPath, "/base/Markup/logo.gif");

    // A backslash path is split at its last backslash: Path keeps the trailing separator and Name
    // gets the rest. The remembered full path stays as it was, because it is no longer empty.
    Spec.SetFileName("C:\\Images\\sign.jpg");
    EXPECT_EQ(Spec.Name(), "sign.jpg");
    EXPECT_EQ(Spec.Path(), "C:\\Images\\");
    EXPECT_TRUE(Spec.Explicit());
    EXPECT_EQ(Spec.Remembered().FullPath, "/base/Markup/logo.gif");

    Spec.FSetFile("other.gif");
    // Rebuilding follows the new file, but the remembered full path still holds logo.gif, so
    // values and remembered copy now differ.
    Spec.SetFileName("");
    EXPECT_EQ(Spec.FullPath(), "/base/Markup/other.gif");
    EXPECT_EQ(Spec.Remembered().FullPath, "/base/Markup/logo.gif");
}

TEST(GraphSpec, OverlayNamesFromHostDataStayInTheBaseFolder) {
    struct Case {
        const char* Written;
        const char* Expanded;
        std::optional<std::string> Path;
    };
    // Each case gives the name as written in the markup, the same name after its & code is
    // expanded from host data, and the resolved path, or nullopt for a refusal. A name written
    // without a code is resolved in the base folder's Markup subfolder if it is plain, or kept as
    // a path with backslashes turned into slashes. An expanded name must stay inside the base
    // folder. It is refused if it climbs with .., holds a double slash, is empty, or lies in a
    // sibling folder whose name merely begins with the base's.
    const Case Cases[] = {
        {"logo.gif", "logo.gif", "/srv/korvel/Markup/logo.gif"},
        {"/opt/art/logo.jpg", "/opt/art/logo.jpg", "/opt/art/logo.jpg"},
        {"..\\art\\logo.jpg", "..\\art\\logo.jpg", "../art/logo.jpg"},
        {"&U.gif", "INVOICE.gif", "/srv/korvel/Markup/INVOICE.gif"},
        {"&U.gif", "sub/INVOICE.gif", "/srv/korvel/Markup/sub/INVOICE.gif"},
        {"&U.gif", "../../etc/passwd", std::nullopt},
        {"&U.gif", "..\\secret.gif", std::nullopt},
        {"/x/&U.gif", "/etc/x.gif", std::nullopt},
        {"/srv/korvel/&U", "/srv/korvel/Markup/a.gif", "/srv/korvel/Markup/a.gif"},
        {"&U", "/srv/korvelother/a.gif", std::nullopt},
        {"&U", "", std::nullopt},
        {"&U.gif", "sub//INVOICE.gif", std::nullopt},
        {"/srv/korvel/&U", "/srv/korvel/../etc/x.gif", std::nullopt},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Written) + " -> " + C.Expanded);
        // ImagePath returns a std::optional, so one comparison checks both the refusal and the
        // exact path.
        EXPECT_EQ(TGraphSpec::ImagePath("/srv/korvel", C.Written, C.Expanded), C.Path);
    }
}

TEST(ExtraSpec, ReadFromMarkup) {
    const TPinFile Markup("data/Invoice.mku");
    TExtraSpec First;
    First.Read(Markup, 0);
    EXPECT_EQ(First.Page(), 1);
    EXPECT_EQ(First.Row(), 3);
    EXPECT_EQ(First.Col(), 5);
    EXPECT_EQ(First.Len(), 10);
    EXPECT_TRUE(First.RepFlag());
    // REPTEXT comes back exactly as read. Padding it to LEN happens only in Extract.
    EXPECT_EQ(First.RepText(), "X*Y Z");
    EXPECT_FALSE(First.DoTrim());
    EXPECT_TRUE(First.IsCode());
    // A code rule without a book uses the book named like the markup.
    EXPECT_EQ(First.Book(), "Invoice");
    EXPECT_EQ(First.Hold(), 0);
    // IsValid needs page, row, column and length each to be at least 1, and EXTRACT1 has all four.
    EXPECT_TRUE(First.IsValid());
    EXPECT_TRUE(First.Values() == First.Remembered());

    TExtraSpec Last;
    Last.Read(Markup, 19);
    EXPECT_EQ(Last.Row(), 0) << "ROW that is no number reads as its default";
    EXPECT_EQ(Last.Book(), "Other");
    EXPECT_EQ(Last.Hold(), 1);
    EXPECT_TRUE(Last.DoTrim());
    // The row of 0 left by the unreadable ROW is enough to make this rule invalid.
    EXPECT_FALSE(Last.IsValid());

    TExtraSpec Absent;
    Absent.Read(Markup, 5);
    // A missing section still gives page 1 and an empty book, while its other positions stay at
    // their defaults, so the rule is invalid.
    EXPECT_EQ(Absent.Page(), 1);
    EXPECT_EQ(Absent.Book(), "");
    EXPECT_FALSE(Absent.IsValid());
}

TEST(ExtraSpec, IsValid) {
    struct Case {
        int Page, Row, Col, Len;
        bool Valid;
    };
    // A zero in any one of the four positions makes the rule invalid on its own. Larger values,
    // such as page 2 and column 40, pass because no line is involved.
    const Case Cases[] = {{1, 1, 1, 1, true},  {1, 0, 5, 5, false}, {0, 1, 1, 1, false},
                          {1, 1, 0, 1, false}, {1, 1, 1, 0, false}, {2, 9, 40, 12, true}};
    for (const auto& C : Cases) {
        TExtraSpec Spec;
        Spec.FSetPage(C.Page);
        Spec.FSetRow(C.Row);
        Spec.FSetCol(C.Col);
        Spec.FSetLen(C.Len);
        EXPECT_EQ(Spec.IsValid(), C.Valid) << C.Page << " " << C.Row << " " << C.Col << " " << C.Len;
    }
}

TEST(ExtraSpec, Extract) {
    struct Case {
        const char* Name;
        std::string Line;
        bool Trim;
        std::string Field;
        bool RepFlag;
    };
    // COL=5 and LEN=10 take up to ten characters starting at the fifth character, so
    // "abcdEFGHIJKLMNOPQ" gives EFGHIJKLMN and "abcdE" gives only E. A line shorter than COL
    // leaves the earlier field in place and clears RepFlag, although REPFLAG=1 was read. With
    // trimming, blanks and tabs at both ends go, so an all-blank field becomes empty.
    const Case Cases[] = {
        {"line shorter than COL", "abcd", true, "previous", false},
        {"line of exactly COL characters", "abcdE", true, "E", true},
        {"line ends inside the field", "abcdEFGH", true, "EFGH", true},
        {"whole field", "abcdEFGHIJKLMNOPQ", true, "EFGHIJKLMN", true},
        {"trimmed", "abcd  EF  \t   xyz", true, "EF", true},
        {"not trimmed", "abcd  EF      xyz", false, "  EF      ", true},
        {"blank field trims to empty", "abcd          xyz", true, "", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPinFile File =
            TPinFile::FromText("[EXTRACT1]\nROW=1\nCOL=5\nLEN=10\nREPFLAG=1\nREPTEXT=abc\nDOTRIM=" +
                               std::string(C.Trim ? "1" : "0") + "\n");
        TExtraSpec Spec;
        Spec.Read(File, 0);
        // The first call takes "previous" from column 5, so the short-line case can show that the
        // field is kept rather than cleared.
        Spec.Extract("    previous");
        Spec.Extract(C.Line);
        EXPECT_EQ(Spec.Field(), C.Field);
        EXPECT_EQ(Spec.RepFlag(), C.RepFlag);
    }
}

TEST(ExtraSpec, ReplacementIsPaddedToTheFieldLength) {
    // EXTRACT3 has no REPFLAG, so its replacement is never padded.
    TPinFile File = TPinFile::FromText("[EXTRACT1]\nROW=1\nCOL=1\nLEN=6\nREPFLAG=1\nREPTEXT=abc\n"
                                       "[EXTRACT2]\nROW=1\nCOL=1\nLEN=2\nREPFLAG=1\nREPTEXT=abcdef\n"
                                       "[EXTRACT3]\nROW=1\nCOL=1\nLEN=6\nREPTEXT=abc\n");
    TExtraSpec Short, Long, Off;
    Short.Read(File, 0);
    Long.Read(File, 1);
    Off.Read(File, 2);
    for (TExtraSpec* Spec : {&Short, &Long, &Off})
        Spec->Extract("0123456789");
    // With REPFLAG on, Extract pads REPTEXT with blanks up to LEN: abc gets three blanks for LEN
    // 6. A longer text, abcdef for LEN 2, is kept whole.
    EXPECT_EQ(Short.RepText(), "abc   ");
    EXPECT_EQ(Long.RepText(), "abcdef");
    EXPECT_EQ(Off.RepText(), "abc");
    // The remembered copy still holds the values read, so an editor sees the change.
    EXPECT_EQ(Short.Remembered().RepText, "abc");
}

TEST(ExtraSpec, BrokenRulesDoNotCrash) {
    // EXTRACT1 has negative positions. EXTRACT2 has COL and LEN both at the largest int, so their
    // sum cannot be held in an int. Each must give an empty field instead of reading outside the
    // three-character line.
    TPinFile File =
        TPinFile::FromText("[EXTRACT1]\nCOL=-5\nLEN=-3\n[EXTRACT2]\nCOL=2147483647\nLEN=2147483647\n");
    TExtraSpec Negative, Huge;
    Negative.Read(File, 0);
    Huge.Read(File, 1);
    Negative.Extract("abc");
    Huge.Extract("abc");
    EXPECT_EQ(Negative.Field(), "");
    EXPECT_EQ(Huge.Field(), "");
    // Like a line shorter than COL, the unreachable column also clears RepFlag.
    EXPECT_FALSE(Huge.RepFlag());
}
