// korvel-tool addrbook: a book loaded, given new settings and entries, and
// saved as the address-book editor saves it.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

std::string Code(const std::string& C) { return C + std::string(25 - C.size(), ' '); }
std::string NumCode(const std::string& C) { return std::string(25 - C.size(), ' ') + C; }

struct BookCase {
    const char* Name;
    std::string Book;
    std::vector<std::string> Args;
    std::string Saved;
    const char* Count;
};

const BookCase Books[] = {
    {"entries added to an empty numeric book",
     "// 1 3 I\r\n",
     {"--add", "12", "a@x.com", "--add", "7", "b@x.com"},
     NumCode("7") + "b@x.com\r\n" + NumCode("12") + "a@x.com\r\n// 1 3 I\r\n",
     "2\n"},
    {"old form written anew",
     "A1,sales\r\nbilling\r\n",
     {},
     Code("") + "billing\r\n" + Code("A1") + "sales\r\n// 0 2 I\r\n",
     "2\n"},
    {"numeric codes: the letter goes",
     Code("22") + "b@x\r\n" + Code("A1") + "a@x\r\n// 0 2 I\r\n",
     {"--numeric", "1"},
     NumCode("1") + "a@x\r\n" + NumCode("22") + "b@x\r\n// 1 2 I\r\n",
     "2\n"},
    {"narrower codes and case-sensitive",
     Code("ABC") + "a@x\r\n// 0 3 I\r\n",
     {"--width", "2", "--case", "S", "--add", "ab", "b@x"},
     Code("AB") + "a@x\r\n" + Code("ab") + "b@x\r\n// 0 2 S\r\n",
     "2\n"},
    // A customer's changed address: every entry of the code gives way to the
    // new one; other codes stay. Codes compare as a lookup compares them.
    {"a changed address replaces the old ones",
     Code("C10001") + "hansen@x.com\r\n" + Code("C10002") + "gruber@x.com\r\n" + Code("C10002") +
         "gruber@old.com\r\n// 0 6 I\r\n",
     {"--set", "C10002", "gruber@new.com"},
     Code("C10001") + "hansen@x.com\r\n" + Code("C10002") + "gruber@new.com\r\n// 0 6 I\r\n",
     "2\n"},
    {"a code set that the book lacks is added",
     Code("C1") + "a@x\r\n// 0 2 I\r\n",
     {"--set", "C2", "b@x"},
     Code("C1") + "a@x\r\n" + Code("C2") + "b@x\r\n// 0 2 I\r\n",
     "2\n"},
    {"one address of a code removed",
     Code("C1") + "a@x\r\n" + Code("C1") + "b@x\r\n// 0 2 I\r\n",
     {"--remove-address", "C1", "B@X"},
     Code("C1") + "a@x\r\n// 0 2 I\r\n",
     "1\n"},
    {"a code removed in a numeric book, then added again",
     NumCode("7") + "a@x\r\n" + NumCode("12") + "b@x\r\n// 1 3 I\r\n",
     {"--remove", "7", "--remove", "12", "--add", "7", "c@x"},
     NumCode("7") + "c@x\r\n// 1 3 I\r\n",
     "1\n"},
};

} // namespace

TEST(ToolAddrBook, SavesAsTheEditorDoes) {
    for (const BookCase& C : Books) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        std::vector<std::string> Args = {"addrbook", Dir.Write("Markup/B.mka", C.Book)};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const KvRunResult R = KvRunTool(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Count);
        EXPECT_EQ(KvReadAll(Dir.Path("Markup/B.mka")), C.Saved);
    }
}

TEST(ToolAddrBook, ABookLeftEmptyIsDeleted) {
    KvTempDir Dir;
    const std::string Book = Dir.Write("Markup/B.mka", Code("") + "   \r\n// 0 0 I\r\n");
    const KvRunResult R = KvRunTool({"addrbook", Book});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "0\n");
    EXPECT_FALSE(std::filesystem::exists(Book));

    // A missing book gets its entries.
    const KvRunResult New = KvRunTool({"addrbook", Book, "--add", "", "x@y"});
    EXPECT_EQ(New.Out, "1\n");
    EXPECT_EQ(KvReadAll(Book), Code("") + "x@y\r\n// 0 0 I\r\n");
}

// A removal that finds nothing is refused and the book stays as it was: a
// mistyped code or address would otherwise leave the old address in force
// without a word.
TEST(ToolAddrBook, ARemovalThatFindsNothingWritesNothing) {
    KvTempDir Dir;
    const std::string Before = Code("C1") + "a@x\r\n// 0 2 I\r\n";
    const std::string Book = Dir.Write("Markup/B.mka", Before);
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    };
    const Case Cases[] = {
        {{"--remove", "C2"}, "The book has no entry of the code C2; nothing was written"},
        {{"--remove-address", "C1", "b@x"},
         "The book has no entry of the code C1 with the address b@x; nothing was written"},
        {{"--set", "C1", "n@x", "--remove", "C3"},
         "The book has no entry of the code C3; nothing was written"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Err);
        std::vector<std::string> Args = {"addrbook", Book};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const KvRunResult R = KvRunTool(Args);
        EXPECT_EQ(R.Status, 1);
        EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
        EXPECT_EQ(KvReadAll(Book), Before);
    }
}

TEST(ToolAddrBook, WrongCommandLines) {
    KvTempDir Dir;
    const std::string Book = Dir.Write("B.mka", "// 0 2 I\r\n");
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{"addrbook"},
                                               {"addrbook", Book, "--width", "26"},
                                               {"addrbook", Book, "--numeric", "yes"},
                                               {"addrbook", Book, "--case", "s"},
                                               {"addrbook", Book, "--add", "1"}}) {
        SCOPED_TRACE(Args.back());
        EXPECT_NE(KvRunTool(Args).Status, 0);
    }
    EXPECT_EQ(KvReadAll(Book), "// 0 2 I\r\n");
}

// A new book takes its code width from the markups that use it: a code cut
// to width 0 would never match. Without one width to take, --width is asked
// for and the book is left as it was.
TEST(ToolAddrBook, ANewBookTakesTheWidthOfItsMarkups) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Markups; // [FILTER] lines of Markup/M0.mku, M1.mku, ...
        std::string Saved;                // empty: refused
    };
    const TCase Cases[] = {
        {"one markup names the book",
         {"ADDRBOOK=b\r\nADDRCODELEN=6\r\n", "ADDRBOOK=Other\r\nADDRCODELEN=9\r\n"},
         Code("C10001") + "a@x\r\n// 0 6 I\r\n"},
        {"two markups agree",
         {"ADDRBOOK=B\r\nADDRCODELEN=6\r\n", "ADDRBOOK=B\r\nADDRCODELEN=6\r\n"},
         Code("C10001") + "a@x\r\n// 0 6 I\r\n"},
        {"no markup names the book", {"ADDRBOOK=Other\r\nADDRCODELEN=6\r\n"}, ""},
        {"markups differ", {"ADDRBOOK=B\r\nADDRCODELEN=6\r\n", "ADDRBOOK=B\r\nADDRCODELEN=8\r\n"}, ""},
        {"the markup gives no length", {"ADDRBOOK=B\r\n"}, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        for (size_t I = 0; I < C.Markups.size(); ++I)
            Dir.Write("Markup/M" + std::to_string(I) + ".mku", "[FILTER]\r\n" + C.Markups[I]);
        const std::string Book = Dir.Path("Markup/B.mka");
        const KvRunResult R = KvRunTool({"addrbook", Book, "--add", "C10001", "a@x"});
        if (C.Saved.empty()) {
            EXPECT_EQ(R.Status, 1);
            EXPECT_NE(R.Err.find("--width"), std::string::npos) << R.Err;
            EXPECT_FALSE(std::filesystem::exists(Book));
        } else {
            EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
            EXPECT_EQ(KvReadAll(Book), C.Saved);
        }
    }
    // --width decides, and a book with a width keeps it.
    KvTempDir Dir;
    Dir.Write("Markup/M.mku", "[FILTER]\r\nADDRBOOK=B\r\nADDRCODELEN=6\r\n");
    const std::string Book = Dir.Path("Markup/B.mka");
    EXPECT_EQ(KvRunTool({"addrbook", Book, "--width", "4", "--add", "C100", "a@x"}).Status, 0);
    EXPECT_EQ(KvRunTool({"addrbook", Book, "--add", "C200", "b@x"}).Status, 0);
    EXPECT_EQ(KvReadAll(Book), Code("C100") + "a@x\r\n" + Code("C200") + "b@x\r\n// 0 4 I\r\n");
}

// Codes and destinations come from the terminal in UTF-8 and are kept in
// the book as Windows-1252 bytes, as the Addresses page keeps them: Ä is
// one byte, so Ä10003 fits a width of 6. A code that does not fit, or a text
// the book cannot keep, is refused and nothing is written.
TEST(ToolAddrBook, CodesAreKeptInWindows1252AndMustFit) {
    KvTempDir Dir;
    const std::string Numeric = Dir.Write("Markup/N.mka", NumCode("42") + "n@x\r\n// 1 3 I\r\n");
    const std::string Book = Dir.Path("Markup/B.mka");
    const KvRunResult Added = KvRunTool({"addrbook", Book, "--width", "6", "--add",
                                         "\xC3\x84"
                                         "10003",
                                         "/srv/M\xC3\xBCller"});
    EXPECT_EQ(Added.Status, 0) << Added.Err;
    const std::string Written = Code("\xC4"
                                     "10003") +
                                "/srv/M\xFCller\r\n// 0 6 I\r\n";
    EXPECT_EQ(KvReadAll(Book), Written);

    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
    };
    const TCase Refused[] = {
        {"longer than the width given",
         {"addrbook", Book, "--width", "5", "--add",
          "\xC3\x84"
          "10003",
          "a@x"}},
        {"longer than the book's width", {"addrbook", Book, "--add", "C100034", "a@x"}},
        {"a letter in a numeric book", {"addrbook", Numeric, "--add", "4A", "a@x"}},
        {"a character Windows-1252 lacks",
         {"addrbook", Book, "--add",
          "\xD0\x96"
          "1",
          "a@x"}},
        {"an address Windows-1252 cannot keep", {"addrbook", Book, "--add", "C2", "\xE4\xB8\xAD@x"}},
        {"no UTF-8",
         {"addrbook", Book, "--add",
          "\xC4"
          "1",
          "a@x"}},
    };
    for (const TCase& C : Refused) {
        SCOPED_TRACE(C.Name);
        const KvRunResult R = KvRunTool(C.Args);
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_NE(R.Err.find("error 9999: "), std::string::npos) << R.Err;
    }
    EXPECT_EQ(KvReadAll(Book), Written);
    EXPECT_EQ(KvReadAll(Numeric), NumCode("42") + "n@x\r\n// 1 3 I\r\n");
}

// An e-mail address goes to a mail server in ASCII alone: one beyond it is
// refused with the reason, and nothing is written. A folder keeps "ü".
TEST(ToolAddrBook, AnEmailAddressBeyondAsciiIsRefusedWithTheReason) {
    KvTempDir Dir;
    const std::string Before = Code("C1") + "a@x\r\n// 0 2 I\r\n";
    const std::string Book = Dir.Write("Markup/B.mka", Before);
    for (const std::string Address : {"j\xC3\xB6rg@example.com", "\xD0\x94@example.com"}) {
        SCOPED_TRACE(Address);
        const KvRunResult R = KvRunTool({"addrbook", Book, "--add", "C2", Address});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(KvReadAll(Book), Before);
        if (Address[0] == 'j') {
            EXPECT_NE(
                R.Err.find("A mail address is sent in ASCII alone: the address j\xC3\xB6rg@example.com holds "
                           "\"\xC3\xB6\" (U+00F6); nothing was written"),
                std::string::npos)
                << R.Err;
        }
    }
    const KvRunResult Folder = KvRunTool({"addrbook", Book, "--add", "C2", "/srv/B\xC3\xBCro"});
    EXPECT_EQ(Folder.Status, 0) << Folder.Err;
    EXPECT_EQ(KvReadAll(Book), Code("C1") + "a@x\r\n" + Code("C2") + "/srv/B\xFCro\r\n// 0 2 I\r\n");
}

// A book an editor saved in UTF-8 is read as such, its codes counted in
// characters, and written back in UTF-8; one with a letter Windows-1252
// lacks is refused, naming its line, and left as it is.
TEST(ToolAddrBook, ABookSavedInUtf8IsReadAsSuchOrRefused) {
    KvTempDir Dir;
    const std::string Utf8Code = "\xC3\x84"
                                 "10003" +
                                 std::string(19, ' ');
    const std::string Book = Dir.Write("Markup/B.mka", Utf8Code + "/srv/M\xC3\xBCller\r\n// 0 6 I\r\n");
    const KvRunResult R = KvRunTool({"addrbook", Book, "--add",
                                     "\xC3\x84"
                                     "10004",
                                     "b@x"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(KvReadAll(Book), Utf8Code +
                                   "/srv/M\xC3\xBCller\r\n\xC3\x84"
                                   "10004" +
                                   std::string(19, ' ') + "b@x\r\n// 0 6 I\r\n");

    const std::string Before = Code("C1") + "a@x\r\n" + Code("C2") + "/srv/\xD0\x94\r\n// 0 2 I\r\n";
    const std::string Cyrillic = Dir.Write("Markup/C.mka", Before);
    const KvRunResult Refused = KvRunTool({"addrbook", Cyrillic, "--add", "C3", "c@x"});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Err.find("The address book cannot be read: it is saved in UTF-8, and line 2 holds "
                               "\"\xD0\x94\" (U+0414), which Windows-1252 lacks; nothing was written"),
              std::string::npos)
        << Refused.Err;
    EXPECT_EQ(KvReadAll(Cyrillic), Before);
}
