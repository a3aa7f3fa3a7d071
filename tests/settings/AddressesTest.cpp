/*
 * Tests how TAddresses turns a destination text into items, each holding a kind code and a cleaned
 * text. Classify decides the kind of one part, and SetDestination splits, trims, deduplicates and
 * sorts the parts. A "*LIST*" reference goes through ParseListRef and is then filled from an
 * address book file (.mka) in the book folder. The selection calls (Has*, IndexOf*, GetMail,
 * GetFile, GetPrint) read the finished list. The books come from data/ or from temporary folders
 * written by the tests.
 */
#include "settings/Addresses.h"

#include <gtest/gtest.h>

#include "platform/KvPath.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace {

using Items = std::vector<std::pair<int, std::string>>;

// Flattens the list into kind/text pairs, so a whole result can be compared with one EXPECT_EQ and
// printed when it differs.
Items ItemsOf(const TAddresses& List) {
    Items Out;
    for (const auto& Item : List.Items())
        Out.emplace_back(Item.Kind, Item.Text);
    return Out;
}

// Destinations resolved against the fixture books in data/.
TAddresses Resolve(std::string_view Text, bool UncKeepIsPath = false, bool DollarSeparates = false) {
    // The arguments are, in order, the default book, the book folder, the caller's case rule (as
    // CaseRuleComesFromTheBook shows), the rule that reads a "\\KEEP\" share as a path, and the
    // rule that lets '$' separate parts.
    TAddresses List("Sales", "data/", false, UncKeepIsPath, DollarSeparates);
    List.SetDestination(Text);
    return List;
}

} // namespace

// Pins the numeric kind codes that the tables below and the return values of GetFile and GetMail
// are compared against.
TEST(Addresses, KindValuesAreFixed) {
    EXPECT_EQ(DEST_NONE, 0);
    EXPECT_EQ(DEST_KEEP, 100);
    EXPECT_EQ(DEST_FILE, 101);
    EXPECT_EQ(DEST_SET, 102);
    EXPECT_EQ(DEST_MERGE, 103);
    EXPECT_EQ(DEST_MAIL, 110);
    EXPECT_EQ(DEST_LIST, 111);
    EXPECT_EQ(DEST_PRINT, 115);
}

// Classify returns the cleaned text and sets the kind through its out parameter. "*NULL*" matches
// in any case, but "-n" and "-p" match only in lower case. "*PRINT*" is rewritten to "-p", and the
// backslash keep folder and the keep share become "*KEEP*" followed by the rest. Forward slashes
// always spell a file path. A drive needs a letter before the colon.
TEST(Addresses, Classify) {
    struct Case {
        const char* Name;
        std::string Text;
        bool UncKeepIsPath;
        int Kind;
        std::string Clean;
    };
    const Case Cases[] = {
        {"empty", "", false, DEST_NONE, "-n"},
        {"-n", "-n", false, DEST_NONE, "-n"},
        {"asterisk", "*", false, DEST_NONE, "-n"},
        {"null prefix any case", "*nUlL*whatever", false, DEST_NONE, "-n"},
        {"-N is no none text", "-N", false, DEST_MAIL, "-N"},
        {"list", "*list*Sales:1", false, DEST_LIST, "*list*Sales:1"},
        {"set", "*Set*abc", false, DEST_SET, "*Set*abc"},
        {"merge", "*MERGE*abc", false, DEST_MERGE, "*MERGE*abc"},
        {"-p exact case", "-p2Laser", false, DEST_PRINT, "-p2Laser"},
        {"-P is no print text", "-P2Laser", false, DEST_MAIL, "-P2Laser"},
        {"print prefix", "*PRINT*2Laser", false, DEST_PRINT, "-p2Laser"},
        {"print prefix lower", "*print*Laser", false, DEST_PRINT, "-pLaser"},
        {"keep prefix", "*keep*Inv", false, DEST_KEEP, "*keep*Inv"},
        {"keep folder lower case", "\\keep\\Inv\\2024", false, DEST_KEEP, "*KEEP*Inv\\2024"},
        {"slashes spell a path, not the keep folder", "/KEEP/Inv", false, DEST_FILE, "/KEEP/Inv"},
        {"keep path in lower case", "/keep/Inv", false, DEST_FILE, "/keep/Inv"},
        {"keep share with slashes", "//KEEP/Inv", false, DEST_FILE, "//KEEP/Inv"},
        {"keep share", "\\\\KEEP\\Inv", false, DEST_KEEP, "*KEEP*Inv"},
        {"keep share as path", "\\\\KEEP\\Inv", true, DEST_FILE, "\\\\KEEP\\Inv"},
        {"keep folder stays keep", "\\KEEP\\Inv", true, DEST_KEEP, "*KEEP*Inv"},
        {"drive letter", "d:\\out\\x.pdf", false, DEST_FILE, "d:\\out\\x.pdf"},
        {"digit and colon", "1:x", false, DEST_MAIL, "1:x"},
        {"rooted path", "/srv/out", false, DEST_FILE, "/srv/out"},
        {"network path", "\\\\srv\\share", false, DEST_FILE, "\\\\srv\\share"},
        {"mail", "a@example.com", false, DEST_MAIL, "a@example.com"},
        {"not trimmed here", " -n", false, DEST_MAIL, " -n"},
    };
    // Kind starts at -1, so each case proves that Classify writes it.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Classify needs no book, so both the book name and the folder are empty.
        TAddresses List("", "", false, C.UncKeepIsPath, false);
        int Kind = -1;
        EXPECT_EQ(List.Classify(C.Text, Kind), C.Clean);
        EXPECT_EQ(Kind, C.Kind);
    }
}

TEST(Addresses, SetDestinationOfPlainTexts) {
    struct Case {
        const char* Name;
        std::string Text;
        bool Dollar;
        Items Out;
    };
    const Case Cases[] = {
        {"two addresses", " b@x.org ; a@x.org ", false, {{DEST_MAIL, "a@x.org"}, {DEST_MAIL, "b@x.org"}}},
        {"dollar separates", "a@x$b@x", true, {{DEST_MAIL, "a@x"}, {DEST_MAIL, "b@x"}}},
        {"dollar is a character", "a@x$b@x", false, {{DEST_MAIL, "a@x$b@x"}}},
        {"same address in other case", "a@x.org;A@X.ORG", false, {{DEST_MAIL, "a@x.org"}}},
        {"mail then keep keeps the mail", "a@x;*KEEP*Inv", false, {{DEST_MAIL, "a@x"}}},
        {"keep then mail is one keep", "*KEEP*Inv;a@x", false, {{DEST_KEEP, "*KEEP*Inv;a@x"}}},
        {"empty parts dropped", ";;a@x;", false, {{DEST_MAIL, "a@x"}}},
        {"print", " *PRINT*2Laser ", false, {{DEST_PRINT, "-p2Laser"}}},
        {"none", "*NULL*", false, {{DEST_NONE, "-n"}}},
        {"file", "d:\\x", false, {{DEST_FILE, "d:\\x"}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ItemsOf(Resolve(C.Text, false, C.Dollar)), C.Out);
    }
    // An empty text leaves the list as it was.
    TAddresses List = Resolve("a@x");
    List.SetDestination("   ");
    EXPECT_EQ(ItemsOf(List), (Items{{DEST_MAIL, "a@x"}}));
}

// The book is the trimmed text before ':', and an empty book falls back to the default. The key
// keeps its trailing blanks and is cut to 99 characters (120 'k' give 99). A bare ':' yields a key
// of one blank, and no ':' at all yields an empty key.
TEST(Addresses, ParseListRef) {
    struct Case {
        std::string Text;
        std::string Book;
        std::string Key;
    };
    const Case Cases[] = {
        {"*LIST*Sales:12", "Sales", "12"},
        {"*LIST* Other :12 ", "Other", "12 "},
        {"*LIST*Sales", "Sales", ""},
        {"*LIST*Sales:", "Sales", " "},
        {"*LIST*:12", "Default", "12"},
        {"*LIST*", "Default", ""},
        {"*LIST*B:" + std::string(120, 'k'), "B", std::string(99, 'k')},
    };
    TAddresses List("Default", "data/", false, false, false);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Both outputs start as "old", so every case proves that ParseListRef writes them.
        std::string Book = "old", Key = "old";
        List.ParseListRef(C.Text, Book, Key);
        EXPECT_EQ(Book, C.Book);
        EXPECT_EQ(Key, C.Key);
    }
}

// Entries whose code matches the key become items through the same classification. The book name
// matches in any case, and an empty key picks the entries without a code. A "*LIST*" entry is kept
// as it is rather than resolved further. A missing book or key gives an empty list, not an error.
// The book "*NONE*" makes the key itself one mail item, ';' and all. In the numeric book, "42"
// finds its entry while " 0042" finds none.
TEST(Addresses, ListsResolvedThroughBooks) {
    struct Case {
        const char* Name;
        std::string Text;
        Items Out;
    };
    const Case Cases[] = {
        {"code with mail and print",
         "*LIST*Sales:10",
         {{DEST_PRINT, "-p2Laser"}, {DEST_MAIL, "anna@example.com"}, {DEST_MAIL, "bob@example.com"}}},
        {"book name in other case",
         "*LIST*sALES:10",
         {{DEST_PRINT, "-p2Laser"}, {DEST_MAIL, "anna@example.com"}, {DEST_MAIL, "bob@example.com"}}},
        {"empty entry and keep", "*LIST*Sales:20", {{DEST_KEEP, "*KEEP*Invoices"}, {DEST_NONE, "-n"}}},
        {"a list entry is not resolved further", "*LIST*Sales:30", {{DEST_LIST, "*LIST*Other:1"}}},
        {"entries without code", "*LIST*Sales:", {{DEST_MAIL, "nocode@example.com"}}},
        {"default book", "*LIST*:40", {{DEST_FILE, "d:\\out\\x.pdf"}}},
        {"key not found", "*LIST*Sales:77", {}},
        {"missing book", "*LIST*Nobody:10", {}},
        {"no book: the key is the destination", "*LIST**NONE*:a@x;b@x", {{DEST_MAIL, "a@x;b@x"}}},
        {"no book and no key", "*LIST**NONE*:", {}},
        {"numeric book", "*LIST*Numeric: 0042", {}},
        {"numeric book by number", "*LIST*Numeric:42", {{DEST_MAIL, "n42@example.com"}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ItemsOf(Resolve(C.Text)), C.Out);
    }
    // ListName and ListKey keep the trimmed book and key of the last "*LIST*" text: " Sales :10"
    // gives "Sales" and "10".
    TAddresses List = Resolve("*LIST* Sales :10");
    EXPECT_EQ(List.ListName(), "Sales");
    EXPECT_EQ(List.ListKey(), "10");
}

TEST(Addresses, WholeBookListed) {
    // Without ':' every entry of the book is listed whatever its code, yet the empty entry seen
    // under code 20 adds no none item here.
    const Items Out = ItemsOf(Resolve("*LIST*Sales"));
    // Sorted by the upper-cased texts in byte order: "*" before "-" before letters.
    EXPECT_EQ(Out, (Items{{DEST_KEEP, "*KEEP*Invoices"},
                          {DEST_LIST, "*LIST*Other:1"},
                          {DEST_PRINT, "-p2Laser"},
                          {DEST_MAIL, "ab-lower@example.com"},
                          {DEST_MAIL, "ab-upper@example.com"},
                          {DEST_MAIL, "anna@example.com"},
                          {DEST_MAIL, "bob@example.com"},
                          {DEST_FILE, "d:\\out\\x.pdf"},
                          {DEST_MAIL, "nocode@example.com"}}));
}

TEST(Addresses, BookNamesMustBeBareNames) {
    KvTempDir Dir;
    // The 25 blanks fill the code field, leaving it empty, so the line carries the destination
    // alone.
    Dir.Write("Markup/Good.mka", "                         good@x\r\n// 0 0 I\r\n");
    Dir.Write("Secret.mka", "                         secret@x\r\n// 0 0 I\r\n");
    Dir.Write("Markup/sub/Deep.mka", "                         deep@x\r\n// 0 0 I\r\n");
    const std::string Folder = Dir.Path("Markup") + "/";
    const std::vector<std::string> Texts = {"*LIST*../Secret",
                                            "*LIST*..\\Secret",
                                            "*LIST*sub/Deep",
                                            "*LIST*" + Dir.Root() + "/Secret",
                                            std::string("*LIST*Go\0od", 11),
                                            "*LIST*Good..x"};
    for (const std::string& Text : Texts) {
        SCOPED_TRACE(Text);
        TAddresses List("", Folder, false, false, false);
        List.SetDestination(Text);
        EXPECT_EQ(List.Count(), 0);
    }
    TAddresses List("", Folder, false, false, false);
    List.SetDestination("*LIST*Good");
    EXPECT_EQ(ItemsOf(List), (Items{{DEST_MAIL, "good@x"}}));
    // The markup name as default book is checked the same way.
    TAddresses Bad("../Secret", Folder, false, false, false);
    Bad.SetDestination("*LIST*");
    EXPECT_EQ(Bad.Count(), 0);
    // An empty name is not bare, while blanks and digits are allowed in one.
    EXPECT_FALSE(KvIsBareName(""));
    EXPECT_TRUE(KvIsBareName("Sales 2024"));
}

TEST(Addresses, CaseRuleComesFromTheBook) {
    KvTempDir Dir;
    // The trailer's S makes the book case sensitive despite the caller's false. All three
    // addresses stay, sorted in byte order: "B@x", then "a@x", then "b@x".
    Dir.Write("Cs.mka", "                         B@x\r\n                         a@x\r\n                    "
                        "     b@x\r\n// 0 0 S\r\n");
    TAddresses List("", Dir.Root(), false, false, false);
    List.SetDestination("*LIST*Cs");
    EXPECT_TRUE(List.CaseSensitive());
    EXPECT_EQ(ItemsOf(List), (Items{{DEST_MAIL, "B@x"}, {DEST_MAIL, "a@x"}, {DEST_MAIL, "b@x"}}));
    // The caller's rule applies to a book whose trailer names none.
    Dir.Write("Old.mka", "b@x\r\nB@x\r\n");
    TAddresses Cs("", Dir.Root(), true, false, false);
    Cs.SetDestination("*LIST*Old");
    EXPECT_EQ(Cs.Count(), 2);
    TAddresses Ci("", Dir.Root(), false, false, false);
    Ci.SetDestination("*LIST*Old");
    EXPECT_EQ(Ci.Count(), 1);
}

TEST(Addresses, Selection) {
    TAddresses Mixed = Resolve("*LIST*Sales:10");
    EXPECT_TRUE(Mixed.HasMail());
    EXPECT_TRUE(Mixed.HasPrint());
    EXPECT_FALSE(Mixed.HasFile());
    // Among print, anna and bob, IndexOfMail answers 2, bob's position, not anna's 1.
    EXPECT_EQ(Mixed.IndexOfMail(), 2);
    EXPECT_EQ(Mixed.IndexOfPrint(), 0);
    EXPECT_EQ(Mixed.IndexOfFile(), -1);
    EXPECT_EQ(Mixed.IndexOfNone(), -1);

    // A none item answers mail and file.
    TAddresses NoneAndKeep = Resolve("*LIST*Sales:20");
    EXPECT_EQ(NoneAndKeep.IndexOfMail(), 1);
    EXPECT_TRUE(NoneAndKeep.HasMail());
    // The keep item at 0 answers IndexOfFile, and the none item at 1 answers IndexOfMail.
    EXPECT_EQ(NoneAndKeep.IndexOfFile(), 0);
    std::string Path = "unchanged";
    // GetFile returns the kind of the item it picked, here DEST_KEEP, and writes that item's text
    // into Path.
    EXPECT_EQ(NoneAndKeep.GetFile(Path, -7), DEST_KEEP);
    EXPECT_EQ(Path, "*KEEP*Invoices");

    TAddresses OnlyNone = Resolve("-n");
    Path = "unchanged";
    // With only a none item, both getters return DEST_NONE and empty the text.
    EXPECT_EQ(OnlyNone.GetFile(Path, -7), DEST_NONE);
    EXPECT_EQ(Path, "");
    std::string Mail = "unchanged";
    EXPECT_EQ(OnlyNone.GetMail(Mail, -7), DEST_NONE);
    EXPECT_EQ(Mail, "");

    TAddresses Empty("", "data/", false, false, false);
    Path = Mail = "unchanged";
    // An empty list returns the caller's default (-7) and leaves the text untouched.
    EXPECT_EQ(Empty.GetFile(Path, -7), -7);
    EXPECT_EQ(Empty.GetMail(Mail, -7), -7);
    EXPECT_EQ(Path, "unchanged");
    EXPECT_EQ(Mail, "unchanged");

    Mail.clear();
    EXPECT_EQ(Mixed.GetMail(Mail, -7), DEST_MAIL);
    // GetMail joins every mail item with CR LF and skips the print item that sorts before them.
    EXPECT_EQ(Mail, "anna@example.com\r\nbob@example.com");
}

TEST(Addresses, GetPrint) {
    struct Case {
        const char* Name;
        std::string Text;
        int Default;
        int Copies;
        std::string Printer;
    };
    // Up to two digits after "-p" give the copies, and a third digit begins the printer name.
    // Without digits the default is used, raised to at least 1, while an explicit 0 stays 0. The
    // name is trimmed, and an empty name leaves the caller's printer. With no print item the call
    // answers 0 for a default of 0 and leaves the printer untouched.
    const Case Cases[] = {
        {"copies and printer", "*PRINT*2Laser", 1, 2, "Laser"},
        {"two digits", "-p12Laser", 1, 12, "Laser"},
        {"third digit is the printer's", "-p123Laser", 1, 12, "3Laser"},
        {"printer alone", "-pLaser", 3, 3, "Laser"},
        {"default raised to 1", "-pLaser", 0, 1, "Laser"},
        {"negative default raised to 1", "-pLaser", -2, 1, "Laser"},
        {"copies 0", "-p0Laser", 4, 0, "Laser"},
        {"no printer keeps the caller's", "-p2", 1, 2, "caller"},
        {"blanks around the name", "-p2  Laser ", 1, 2, "Laser"},
        {"no print item", "a@x", 0, 0, "caller"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Printer = "caller";
        EXPECT_EQ(Resolve(C.Text).GetPrint(Printer, C.Default), C.Copies);
        EXPECT_EQ(Printer, C.Printer);
    }
}

TEST(Addresses, ReclassifyKeepsItemsThatBecomeEqual) {
    KvTempDir Dir;
    Dir.Write("Nones.mka", "*null*\r\n-n\r\n*\r\n");
    TAddresses List("", Dir.Root(), false, false, false);
    // LoadList appends every entry of the book that matches the key. All three texts classify as
    // "-n", and all three stay, with no merging into one.
    List.LoadList("Nones", "");
    EXPECT_EQ(ItemsOf(List), (Items{{DEST_NONE, "-n"}, {DEST_NONE, "-n"}, {DEST_NONE, "-n"}}));
    // LoadList does not touch the names of the last "*LIST*" text.
    EXPECT_EQ(List.ListName(), "");
    EXPECT_EQ(List.ListKey(), "");
}

// A book an editor saved in UTF-8 answers its codes and addresses as the
// Windows-1252 letters they are (the code "Ä1" as one character among the
// 25 of its field); one with a letter Windows-1252 lacks fails the lookup,
// naming the line, rather than answering "?" in its place.
TEST(Addresses, ABookSavedInUtf8IsLookedUpAsWrittenOrFailsNamingTheLine) {
    KvTempDir Dir;
    // "Ä1" is two of the 25 code characters, so 23 blanks fill the field, although its UTF-8 bytes
    // make it 26 bytes long.
    Dir.Write("Utf8.mka", "\xC3\x84"
                          "1" +
                              std::string(23, ' ') + "/srv/B\xC3\xBCro\r\n// 0 2 I\r\n");
    TAddresses List("", Dir.Root(), false, false, false);
    // The literal is split so the hex escape stops after C4 and does not take in the '1'.
    List.LoadList("Utf8", "\xC4"
                          "1");
    EXPECT_EQ(ItemsOf(List), (Items{{DEST_FILE, "/srv/B\xFCro"}}));

    Dir.Write("Cyrillic.mka", "A1" + std::string(23, ' ') + "a@x\r\nA2" + std::string(23, ' ') +
                                  "/srv/\xD0\x94\r\n// 0 2 I\r\n");
    EXPECT_THAT([&] { List.LoadList("Cyrillic", "A1"); },
                FailsWith(9999, "The address book Cyrillic cannot be read: it is saved in UTF-8, and line 2 "
                                "holds \"\xD0\x94\" (U+0414), which Windows-1252 lacks"));
}

// Where an e-mail address cannot stand: beyond ASCII, which no mail server
// takes in an address; any other destination may hold Windows-1252 letters.
TEST(Addresses, AnEmailAddressBeyondAsciiIsRefused) {
    EXPECT_EQ(DestMailRefusal("a@example.com"), "");
    // The refused address is trimmed and shown in UTF-8, with its character named by number. File,
    // keep and print texts with the same letters pass with an empty answer.
    EXPECT_EQ(DestMailRefusal(" j\xF6rg@example.com "),
              "A mail address is sent in ASCII alone: the address j\xC3\xB6rg@example.com holds \"\xC3\xB6\" "
              "(U+00F6)");
    EXPECT_EQ(DestMailRefusal("/srv/B\xFCro"), "");
    EXPECT_EQ(DestMailRefusal("*KEEP*Kunden/M\xFCller"), "");
    // The literal is split so the hex escape ends at FC and does not take in the hex digit 'c'.
    EXPECT_EQ(DestMailRefusal("*PRINT*Dr\xFC"
                              "cker"),
              "");
}
