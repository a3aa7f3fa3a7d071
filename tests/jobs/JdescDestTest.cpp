#include "jobs/JdescConv.h"

#include <gtest/gtest.h>

#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "settings/Addresses.h"
#include "tests/support/JdescFixture.h"

namespace {

std::string Received(std::string_view Rest = {}) {
    return "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1C\r\n" +
           std::string(Rest);
}

// An address book with text codes: the code field is 25 characters.
std::string BookLine(std::string_view Code, std::string_view Address) {
    std::string Field(Code);
    Field.resize(25, ' ');
    return Field + std::string(Address) + "\r\n";
}

struct TDest : TJobBase {
    TDest() : TJobBase("[SMTP]\r\nSERVER=m\r\nDEFAULTADDRESS=\r\n") {
        Dir.Write("Markup/BOOK.mka", BookLine("4711", "a@example.com") + BookLine("4711", "b@example.com") +
                                         BookLine("PRT", "*PRINT*3 Laser") + "// 0 10 I\r\n");
    }
    std::unique_ptr<TJdescConv> Job(std::string_view Rest = {}, std::string_view Name = "LP000123") {
        auto J = Described<TJdescConv>(Context, Con(Received(Rest), Name));
        EXPECT_TRUE(J->Locked);
        J->DefaultAddress.clear();
        J->NotifyAddress.clear();
        J->ExtraAddress.clear();
        J->PrinterName = "Default printer";
        J->PrintCopies = 2;
        return J;
    }
};

} // namespace

TEST(JdescDest, BookAddressesReplaceTheDefault) {
    TDest B;
    auto J = B.Job("ADDRBOOK=BOOK\r\nCODE=4711\r\n");
    J->DefaultAddress = "ops@example.com";
    J->ResolveDestinations(false);
    EXPECT_EQ(J->AddressType, DEST_MAIL);
    EXPECT_EQ(J->DefaultAddress, "a@example.com\r\nb@example.com");
    EXPECT_EQ(J->AddrSubType, DEST_NONE);
}

TEST(JdescDest, KeepWithNotificationMail) {
    TDest B;
    auto J = B.Job();
    J->DefaultAddress = "*KEEP*\\Sales";
    J->NotifyAddress = "ops@example.com";
    J->ResolveDestinations(false);
    EXPECT_EQ(J->AddressType, DEST_KEEP);
    EXPECT_EQ(J->DefaultAddress, "*KEEP*\\Sales");
    EXPECT_EQ(J->AddrSubType, DEST_MAIL);
    EXPECT_EQ(J->NotifyAddress, "ops@example.com");

    auto K = B.Job({}, "LP000124");
    K->DefaultAddress = "*KEEP*\\Sales";
    K->Mail.AlsoAttach = true;
    K->ExtraAddress = "extra@example.com";
    K->ResolveDestinations(false);
    EXPECT_FALSE(K->Mail.AlsoAttach);
    EXPECT_EQ(K->NotifyAddress, ""); // no extra addresses without a mail destination
}

TEST(JdescDest, CodeNotInTheBook) {
    struct TCase {
        int Hold;
        int Type;
        bool Held;
        int Copies;
    };
    const TCase Cases[] = {{0, DEST_MAIL, false, 0}, {1, DEST_MAIL, true, 0}, {3, DEST_NONE, false, 2}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Hold);
        TDest B;
        auto J = B.Job("ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=" + std::to_string(C.Hold) + "\r\n");
        J->DefaultAddress = "ops@example.com;boss@example.com";
        J->PrintCopies = 0;
        J->ResolveDestinations(false);
        EXPECT_EQ(J->AddressType, C.Type);
        EXPECT_EQ(J->Mail.Hold, C.Held);
        EXPECT_EQ(J->PrintCopies, C.Copies);
        EXPECT_EQ(J->PrinterName, "Default printer");
        EXPECT_EQ(B.Read().ReadString("WORK", "DESTDEFT", ""), "boss@example.com;ops@example.com");
        EXPECT_EQ(J->WarningCode, 1102);
        EXPECT_EQ(J->HeldForCode, C.Held);
    }
}

// Whatever the hold value does, the job's warning names what was missing:
// the code, the book, or a book that is not there.
TEST(JdescDest, CodeNotInTheBookIsAWarning) {
    struct TCase {
        std::string Work;
        std::string Default;
        std::string Warning;
    };
    const TCase Cases[] = {
        {"ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=0\r\n", "ops@example.com",
         "Address code 9999 not in address book BOOK: the job goes to its default destinations."},
        {"ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=0\r\n", "",
         "Address code 9999 not in address book BOOK: the job has no destination and is not delivered."},
        {"ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=1\r\n", "",
         "Address code 9999 not in address book BOOK: the job is held."},
        {"ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=3\r\n", "ops@example.com",
         "Address code 9999 not in address book BOOK: the job is printed (2 copies) and not delivered."},
        {"ADDRBOOK=BOOK\r\nADDRCODSET=1\r\nHOLDNOADDR=1\r\n", "",
         "No address code found for address book BOOK: the job is held."},
        {"ADDRBOOK=GONE\r\nCODE=4711\r\nHOLDNOADDR=1\r\n", "",
         "Address book GONE not found (no file {}GONE.mka): the job is held."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Work + C.Default);
        TDest B;
        auto J = B.Job(C.Work);
        J->DefaultAddress = C.Default;
        J->ResolveDestinations(false);
        std::string Expected = C.Warning;
        if (const size_t At = Expected.find("{}"); At != std::string::npos)
            Expected.replace(At, 2, B.Dir.Path("Markup/"));
        EXPECT_EQ(J->WarningCode, 1102);
        EXPECT_EQ(J->WarningText, Expected);
        EXPECT_NE(KvReadAll(B.Dir.Path("Queue/Lpd/LP000123.Log")).find("Warning 1102: " + Expected + "\r\n"),
                  std::string::npos);
    }
    // A code the book holds is no warning.
    TDest B;
    auto J = B.Job("ADDRBOOK=BOOK\r\nCODE=4711\r\nHOLDNOADDR=1\r\n");
    J->ResolveDestinations(false);
    EXPECT_EQ(J->WarningCode, 0);
    EXPECT_FALSE(J->HeldForCode);
}

TEST(JdescDest, EmptyRecordedCodeStillLooksUpTheBook) {
    TDest B;
    auto J = B.Job("ADDRBOOK=BOOK\r\nADDRCODSET=1\r\nHOLDNOADDR=1\r\n");
    J->DefaultAddress = "ops@example.com";
    J->ResolveDestinations(false);
    EXPECT_TRUE(J->Mail.Hold);
    EXPECT_EQ(B.Read().ReadString("WORK", "DESTDEFT", ""), "ops@example.com");
}

TEST(JdescDest, PrinterLookup) {
    TDest B;
    // A lookup that finds no printer: no copies, or the default (at least 1)
    // when printing without address is on.
    auto J = B.Job();
    J->PrintLookup = "NONE";
    J->PrintBook = "BOOK";
    J->ResolveDestinations(false);
    EXPECT_EQ(J->PrintCopies, 0);
    auto K = B.Job({}, "LP000124");
    K->PrintLookup = "NONE";
    K->PrintBook = "BOOK";
    K->PrintNoAddr = true;
    K->PrintCopies = 0;
    K->ResolveDestinations(false);
    EXPECT_EQ(K->PrintCopies, 1);
    // A lookup that finds one prints there.
    auto L = B.Job({}, "LP000125");
    L->PrintLookup = "PRT";
    L->PrintBook = "BOOK";
    L->ResolveDestinations(false);
    EXPECT_EQ(L->PrintCopies, 3);
    EXPECT_EQ(L->PrinterName, "Laser");
    // Without a lookup the job keeps its copies.
    auto M = B.Job({}, "LP000126");
    M->DefaultAddress = "ops@example.com";
    M->ResolveDestinations(false);
    EXPECT_EQ(M->PrintCopies, 2);
    EXPECT_EQ(M->PrinterName, "Default printer");
}

TEST(JdescDest, ExtraAddressesJoinMailDestinations) {
    TDest B;
    auto J = B.Job();
    J->DefaultAddress = "*KEEP*";
    J->NotifyAddress = "ops@example.com";
    J->ExtraAddress = "extra@example.com";
    J->ResolveDestinations(false);
    EXPECT_EQ(J->NotifyAddress, "ops@example.com\r\nextra@example.com");
    EXPECT_EQ(J->DefaultAddress, "*KEEP*");
}

TEST(JdescDest, OneMailPerCodeCollectsBurstPartsInASet) {
    TDest B;
    const std::string Part = "[BURST]\r\nSEQUENCE=4\r\nFROMJOB=LP000100\r\nMAILPERCODE=1\r\nENDCODE=";
    auto J = B.Job(Part + "0\r\n");
    J->DefaultAddress = "ops@example.com";
    J->ResolveDestinations(false);
    EXPECT_EQ(J->DefaultAddress, "*SET*~LP000100_4");
    EXPECT_EQ(J->AddressType, DEST_SET);
    EXPECT_EQ(J->NotifyAddress, "");
    EXPECT_EQ(J->AddrSubType, DEST_NONE);

    auto Last = B.Job(Part + "1\r\n", "LP000124");
    Last->DefaultAddress = "ops@example.com";
    Last->ResolveDestinations(false);
    EXPECT_EQ(Last->DefaultAddress, "*SET*~LP000100_4");
    EXPECT_EQ(Last->NotifyAddress, "ops@example.com");
    EXPECT_EQ(Last->AddrSubType, DEST_MAIL);
    EXPECT_TRUE(Last->Mail.AlsoAttach);
}

TEST(JdescDest, NothingForSkippedBurstAndMacroJobs) {
    TDest B;
    auto J = B.Job();
    J->DefaultAddress = "ops@example.com";
    J->SkipAfterBurst = true;
    J->ResolveDestinations(true);
    EXPECT_EQ(J->AddressType, DEST_NONE);
    EXPECT_EQ(J->DefaultAddress, "ops@example.com");
}

TEST(JdescDest, AddressCodeIsRecorded) {
    TDest B;
    auto J = B.Job("[BURST]\r\nMAILPERCODE=1\r\nENDCODE=0\r\n");
    J->WriteAddressCode("BOOK", 2, "4711", "North", true);
    auto F = B.Read();
    EXPECT_EQ(F.ReadString("WORK", "DEBUG", ""), "3");
    EXPECT_EQ(F.ReadString("BURST", "ADDRBOOK", ""), "BOOK");
    EXPECT_EQ(F.ReadString("BURST", "HOLDNOADDR", ""), "2");
    EXPECT_EQ(F.ReadString("BURST", "CODE", ""), "4711");
    EXPECT_EQ(F.ReadString("BURST", "BRST", ""), "North");
    EXPECT_EQ(F.ReadString("BURST", "MAILPERCODE", ""), "0");
    EXPECT_EQ(F.ReadString("BURST", "ENDCODE", ""), "1");
    J->WriteAddressCode("BOOK", 1, "42", "", false);
    auto G = B.Read();
    EXPECT_EQ(G.ReadString("WORK", "CODE", ""), "42");
    EXPECT_EQ(G.ReadString("WORK", "ADDRCODSET", ""), "1");
    EXPECT_EQ(J->Code, "42");
}

// Warning 1102 comes only where the job asked for a lookup (a book named,
// an address code, an address locator, a list reference), and says what
// followed it: "held" only where mail waits in Queue/Hold.
TEST(JdescDest, ABookWarningOnlyWhereALookupWasAsked) {
    struct TCase {
        std::string Name;
        std::string Work;
        std::string Default;
        std::string Notify;
        std::string Markup;  // the job's markup; empty: none
        std::string Warning; // empty: no warning
        int Type;            // the main destination's kind
        bool Held;           // the job's mail (if any) is held
    };
    const TCase Cases[] = {
        // A burst part cut by its burst text alone (markup or script): its
        // address code is recorded empty, and no book was named.
        {"burst text only, kept", "ADDRCODSET=1\r\nHOLDNOADDR=1\r\n", "*KEEP*Customers", "", "BURST", "",
         DEST_KEEP, false},
        {"burst text only, mailed", "ADDRCODSET=1\r\nHOLDNOADDR=1\r\n", "ops@example.com", "", "BURST", "",
         DEST_MAIL, false},
        // A book named by the job: the code's absence is named, and "held"
        // only where mail waits.
        {"named book, kept", "ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=1\r\n", "*KEEP*Customers", "", "",
         "Address code 9999 not in address book BOOK: the job goes to its default destinations; it has no "
         "mail "
         "to hold.",
         DEST_KEEP, true},
        {"named book, kept with notification", "ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=1\r\n",
         "*KEEP*Customers", "ops@example.com", "",
         "Address code 9999 not in address book BOOK: the job goes to its default destinations and its "
         "notification mail is held.",
         DEST_KEEP, true},
        {"named book, mailed", "ADDRBOOK=BOOK\r\nCODE=9999\r\nHOLDNOADDR=1\r\n", "ops@example.com", "", "",
         "Address code 9999 not in address book BOOK: the job is held.", DEST_MAIL, true},
        // A code given without a book looks in the markup's own book.
        {"code in the markup's book", "CODE=9999\r\nHOLDNOADDR=0\r\n", "*KEEP*Customers", "", "BURST",
         "Address book BURST not found (no file {}BURST.mka): the job goes to its default destinations.",
         DEST_KEEP, false},
        // A list reference is a lookup of its own.
        {"list reference found", "", "*LIST*BOOK:4711", "", "", "", DEST_MAIL, false},
        {"list reference not found", "", "*LIST*BOOK:9999", "", "",
         "Address code 9999 not in address book BOOK: the job has no destination and is not delivered.",
         DEST_NONE, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDest B;
        auto J = B.Job(C.Work);
        J->Markup = C.Markup;
        J->DefaultAddress = C.Default;
        J->NotifyAddress = C.Notify;
        J->ResolveDestinations(false);
        std::string Expected = C.Warning;
        if (const size_t At = Expected.find("{}"); At != std::string::npos)
            Expected.replace(At, 2, B.Dir.Path("Markup/"));
        EXPECT_EQ(J->WarningCode, Expected.empty() ? 0 : 1102);
        EXPECT_EQ(J->WarningText, Expected);
        EXPECT_EQ(J->Mail.Hold, C.Held);
        EXPECT_EQ(J->AddressType, C.Type);
        const std::string Log =
            B.Has("Queue/Lpd/LP000123.Log") ? KvReadAll(B.Dir.Path("Queue/Lpd/LP000123.Log")) : "";
        if (Expected.empty()) {
            EXPECT_EQ(Log.find("Warning 1102"), std::string::npos) << Log;
        } else {
            EXPECT_NE(Log.find("Warning 1102: " + Expected + "\r\n"), std::string::npos) << Log;
        }
    }
}
