// Names beyond ASCII where korvel-enginehost keeps received reports: the
// settings, markups and senders give them as Windows-1252 texts, the file
// system has them in UTF-8, as mkdir and every other Linux tool makes them,
// and an archive an earlier version kept under names in Windows-1252 bytes is
// still found and pruned.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/JdescKeep.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvXattr.h"
#include "platform/KvStoreFolder.h"
#include "settings/AnsiUnicode.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// "Büro" and "Müller" as Windows-1252 texts and as the file system names them.
const std::string BueroAnsi = "B\xFC"
                              "ro";
const std::string BueroUtf8 = "B\xC3\xBC"
                              "ro";
const std::string MuellerAnsi = "M\xFC"
                                "ller";
const std::string MuellerUtf8 = "M\xC3\xBC"
                                "ller";

// The end of the job LP00000n's keep step: its event and code.
std::string KeepEnd(const THost& Host, const TConvBase& B, const std::string& Queue, const std::string& File,
                    int Number) {
    B.Send(Queue, File);
    return Host.WaitFor("^(1(19|20) [0-9]+ LP00000" + std::to_string(Number) + ")");
}

std::string Done(int Number) { return "120 0 LP00000" + std::to_string(Number); }

bool IsUtf8(const std::string& Name) { return KvUtf8ToUtf16(Name).has_value(); }

} // namespace

// A folder Büro made with mkdir, added to FILEROOTS with korvel-tool ini set
// from a UTF-8 terminal (Korvel.ini keeps it in Windows-1252) and named by a
// markup's destination, is where the job is kept.
TEST(KeptNamesHost, AnAllowedFolderMadeByMkdirIsADestination) {
    KvTempDir Sites;
    const std::string Folder = Sites.Path(BueroUtf8);
    KvCreateFolders(Folder);
    TConvBase B;
    const KvRunResult Set = KvRunTool({"ini", "set", B.Path("Korvel.ini"), "KEEP", "FILEROOTS", Folder});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    ASSERT_NE(KvReadAll(B.Path("Korvel.ini")).find("FILEROOTS=" + Sites.Path(BueroAnsi) + "\r\n"),
              std::string::npos);
    B.Dir.Write("base/Markup/USERS.mku", "[SMTP]\r\nDEFAULTADDRESS=" + Sites.Path(BueroAnsi) +
                                             "/anna\r\n[KEEP]\r\nCREATEFOLDERS=1\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(KeepEnd(Host, B, "USERS:A", B.Report("report037"), 0), Done(0)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    EXPECT_EQ(KvRun("qpdf", {"--check", Folder + "/anna/LP000000.pdf"}).Status, 0) << Host.Output();
    EXPECT_EQ(KvListSubfolders(Sites.Root()), std::vector<std::string>{BueroUtf8});
}

// A destination *KEEP*Kunden/Müller of a markup makes the folder Müller,
// named in UTF-8.
TEST(KeptNamesHost, AKeepFolderBeyondAsciiIsNamedInUtf8) {
    TConvBase B;
    B.Dir.Write("base/Markup/KUNDEN.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Kunden/" + MuellerAnsi + "\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    EXPECT_EQ(KeepEnd(Host, B, "KUNDEN:A", B.Report("report037"), 0), Done(0)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    const std::vector<std::string> Folders = KvListSubfolders(B.Path("Keep/Kunden"));
    ASSERT_EQ(Folders, std::vector<std::string>{MuellerUtf8});
    EXPECT_TRUE(IsUtf8(Folders[0]));
    EXPECT_EQ(KvRun("qpdf", {"--check", B.Path("Keep/Kunden/" + MuellerUtf8 + "/LP000000.pdf")}).Status, 0);
}

// A spooled file's name beyond ASCII names the kept file, in UTF-8, whether
// the host sent it in Windows-1252 (an IBM i) or in UTF-8 (a desktop): never
// converted twice.
TEST(KeptNamesHost, ASendersNameNamesTheKeptFileInUtf8) {
    TConvBase B;
    B.Dir.Write("base/Markup/NAMED.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Named\r\n[PDF]\r\nSPECIALNAME=&F_&J\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Report = KvReadAll(B.Report("report037"));
    // The spooled files' names as the hosts send them.
    EXPECT_EQ(KeepEnd(Host, B, "NAMED:A", B.Dir.Write("sent/J\xFCrgen-w", Report), 0), Done(0))
        << Host.Output();
    EXPECT_EQ(KeepEnd(Host, B, "NAMED:A", B.Dir.Write("sent/J\xC3\xBCrgen-u", Report), 1), Done(1))
        << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);
    std::vector<std::string> Kept = KvListFolderFiles(B.Path("Keep/Named"));
    std::sort(Kept.begin(), Kept.end());
    EXPECT_EQ(Kept,
              (std::vector<std::string>{"J\xC3\xBCrgen-u_LP000001.pdf", "J\xC3\xBCrgen-w_LP000000.pdf"}));
}

// An archive an earlier version kept: the folder Kunden/Müller and the
// generations of the document Bericht-Müller named in Windows-1252 bytes,
// marked for the document (GENERATIONS=2, the newest copy numbered), and a file of a generation's name
// that carries no mark. Two jobs keep the document again: each finds the
// folder and every generation, the first deletes the old generation 2 and
// the second the first one's, each new copy is named in UTF-8, and the
// unmarked file stays.
TEST(KeptNamesHost, AnArchiveAnEarlierBuildKeptInWindows1252IsFoundAndPruned) {
    TConvBase B;
    const std::string Doc = "Bericht-" + MuellerAnsi;
    const std::string DocUtf8 = "Bericht-" + MuellerUtf8;
    const std::string Folder = B.Path("Keep/Kunden/" + MuellerAnsi);
    // Kept by an earlier job of this base: only its own marks count.
    const std::string BaseId = TStorePlaces::BaseIdentity(KvBaseFolder(B.Path("")));
    for (const std::string Gen : {"", "_1", "_2", "_9"}) {
        const std::string File =
            B.Dir.Write("base/Keep/Kunden/" + MuellerAnsi + "/" + Doc + Gen + ".pdf", "earlier" + Gen);
        if (Gen != "_9") {
            ASSERT_TRUE(KvSetUserAttribute(File, KvKeptMark, BaseId + "/LP000007.0a0a.k0/" + Doc).Ok());
        }
    }
    B.Dir.Write("base/Markup/BERICHT.mku",
                "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Kunden/" + MuellerAnsi + "\r\n[PDF]\r\nSPECIALNAME=" + Doc +
                    "\r\n[KEEP]\r\nRENAMELATEST=1\r\nGENERATIONS=2\r\nGENPREFIX=_\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    std::vector<std::string> Copies;
    for (int Job = 0; Job < 2; ++Job) {
        SCOPED_TRACE(Job);
        EXPECT_EQ(KeepEnd(Host, B, "BERICHT:A", B.Report(Job == 0 ? "report037" : "report1140"), Job),
                  Done(Job))
            << Host.Output();
        std::vector<std::string> Files = KvListFolderFiles(Folder);
        std::sort(Files.begin(), Files.end());
        EXPECT_EQ(Files, (std::vector<std::string>{DocUtf8 + "_2.pdf", Doc + ".pdf", Doc + "_1.pdf",
                                                   Doc + "_9.pdf"}));
        EXPECT_EQ(KvRun("qpdf", {"--check", Folder + "/" + DocUtf8 + "_2.pdf"}).Status, 0);
        Copies.push_back(KvReadAll(Folder + "/" + DocUtf8 + "_2.pdf"));
        const std::string Log = KvReadAll(B.Path("Queue/Final/LP00000" + std::to_string(Job) + ".Log"));
        EXPECT_NE(Log.find("Generation " + Folder + "/" + Doc + "_2.pdf of " + Doc +
                           " is deleted: at most 2 generations are kept."),
                  std::string::npos)
            << Log;
    }
    EXPECT_EQ(Host.Stop(), 0);
    // The second job's copy took the place of the first's.
    EXPECT_TRUE(Copies.size() == 2 && Copies[0] != Copies[1]);
    for (const std::string Gen : {"", "_1", "_9"})
        EXPECT_EQ(KvReadAll(Folder + "/" + Doc + Gen + ".pdf"), "earlier" + Gen) << Gen;
    EXPECT_EQ(KvListSubfolders(B.Path("Keep/Kunden")), std::vector<std::string>{MuellerAnsi});
}
