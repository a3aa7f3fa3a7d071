// korvel-tool settings: the settings description as a separate process reads it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "settings/CryptBase.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestSupport.h"

namespace {

bool HasLine(const std::string& Out, const std::string& Line) {
    return ("\n" + Out).find("\n" + Line + "\n") != std::string::npos;
}

} // namespace

TEST(ToolSettings, DeliveredFileMovesIntoPlaceAndGivesTheDefaults) {
    KvTempDir Dir;
    const std::string Inx = KvReadAll(KvStagedBase().DeliveredSettingsFile());
    ASSERT_FALSE(Inx.empty());
    Dir.Write("Korvel.inx", Inx);
    const std::string Ini = Dir.Path("Korvel.ini");

    const KvRunResult R = KvRunTool({"settings", Ini});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const char* Lines[] = {
        "Valid=1",
        "ErrorText=",
        "LpdPort=515",
        "SmtpPort=25",
        "KeepPdf=1",
        "Generations=999",
        "TcpCodePage=-1",
        "Landscape.PageWidth=950.4",
        "Landscape.MinLpi=6",
        "Landscape.MaxCpi=15",
        "Portrait.PageLength=841.68",
        "Correction=1",
        "EncryptMaxPages=1000000",
        "RepInName=_",
        "RepInAttr=",
        "ErrorSubject=Korvel Error report for job: &J",
        "WorkExtensions=.Tmp\\r\\n.lpr\\r\\n.Log\\r\\n.lik\\r\\n.lix\\r\\n.flt\\r\\n.Con",
        "PurgeHours=6",
        "FilterSave=0",
    };
    for (const char* Line : Lines)
        EXPECT_TRUE(HasLine(R.Out, Line)) << Line;
    EXPECT_TRUE(HasLine(R.Out, "IniFileName=" + Ini));
    EXPECT_EQ(KvReadAll(Ini), Inx);
    EXPECT_TRUE(KvReadAll(Dir.Path("Korvel.inx")).empty());

    // The second run reads the settings file itself and says the same.
    EXPECT_EQ(KvRunTool({"settings", Ini}).Out, R.Out);
}

TEST(ToolSettings, RefusedFiles) {
    KvTempDir Dir;
    const std::string Missing = Dir.Path("Korvel.ini");
    const KvRunResult None = KvRunTool({"settings", Missing});
    EXPECT_EQ(None.Status, 1);
    EXPECT_EQ(None.Out, "");
    EXPECT_EQ(None.Err, "Ini file: " + Missing + " does not exist. \n");

    const std::string NoSmtp = Dir.Write("Other.ini", "[PDF]\r\nKEEPPDF=1\r\n");
    const KvRunResult Bad = KvRunTool({"settings", NoSmtp});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_EQ(Bad.Err, "Ini file: " + NoSmtp + " has incorrect format. \n");

    EXPECT_EQ(KvRunTool({"settings"}).Status, 2);
}

TEST(ToolSettings, PasswordsShowOnlyWhetherTheyAreSet) {
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "[SMTP]\r\nHOLD=0\r\n[ZIP]\r\nPASSWORD=zipPW1\r\n");
    for (const auto& [Section, Key, Secret] :
         {std::tuple<const char*, const char*, const char*>{"ENCRYPT", "MASTER", "masterPW1"},
          {"ENCRYPT", "USER", "userPW1"},
          {"POP3", "PASS", "popPW1"}})
        ASSERT_EQ(KvRunTool({"ini", "set", Ini, Section, Key, "--as", "crypt"}, Secret).Status, 0);
    const KvRunResult R = KvRunTool({"settings", Ini});
    ASSERT_EQ(R.Status, 0) << R.Out;
    for (const char* Line :
         {"ZipPassword=(set)", "EncryptMaster=(set)", "EncryptUser=(set)", "Pop3Pass=(set)"})
        EXPECT_TRUE(HasLine(R.Out, Line)) << Line;
    for (const char* Secret : {"zipPW1", "masterPW1", "userPW1", "popPW1"})
        EXPECT_EQ(R.Out.find(Secret), std::string::npos) << Secret;
}

TEST(ToolSettings, WrongValuesAndFoldersAreNamed) {
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "\xEF\xBB\xBF[SMTP]\r\nHOLD=0\r\n[LPD]\r\nPORT=abc\r\n");
    const KvRunResult Bad = KvRunTool({"settings", Ini});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_EQ(Bad.Err, "Ini file: " + Ini + ": [LPD] PORT=abc is not a whole number from 1 to 65535.\n");
    Dir.Write("Folder.ini/x", "");
    EXPECT_EQ(KvRunTool({"settings", Dir.Path("Folder.ini")}).Err,
              "Ini file: " + Dir.Path("Folder.ini") + " is a folder, not a settings file. \n");
}

// Sections, keys and values nobody reads as written leave the defaults in
// force; they are named with the file, the section and the key, and the
// settings stay valid.
TEST(ToolSettings, MistakesAreNamedWithFileSectionAndKey) {
    KvTempDir Dir;
    const std::string Ini =
        Dir.Write("Korvel.ini", "[SMTP]\r\nHOLD=0\r\n[LDP]\r\nPORT=5515\r\n[LPD]\r\nPROT=5515\r\n"
                                "[KEEP]\r\nCREATEFOLDERS=yes\r\n");
    const KvRunResult R = KvRunTool({"settings", Ini});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(HasLine(R.Out, "Valid=1"));
    EXPECT_TRUE(HasLine(R.Out, "LpdPort=515"));
    EXPECT_EQ(R.Err, "warning: " + Ini + ": [LDP] is no section of the settings; nobody reads its keys.\n" +
                         "warning: " + Ini + ": [LPD] PROT is no key of the settings; nobody reads it.\n" +
                         "warning: " + Ini +
                         ": [KEEP] CREATEFOLDERS=yes is not a flag (0 or 1); the default 0 is used.\n");

    const std::string Markup =
        Dir.Write("Invoice.mku", "[FILTER]\r\nBURSTCODELEN=4\r\n[IMAGE2]\r\nFIEL=logo.jpg\r\n");
    const KvRunResult M = KvRunTool({"settings", Markup});
    EXPECT_EQ(M.Status, 0);
    EXPECT_EQ(M.Out, "");
    EXPECT_EQ(M.Err, "warning: " + Markup + ": [IMAGE2] FIEL is no key of a markup; nobody reads it.\n");
    EXPECT_EQ(KvRunTool({"settings", Dir.Path("Missing.mku")}).Status, 1);
}

// A section written again at the end of the file (an administrator's
// addition): the values printed are the first section's, as the service
// reads them, a key only the later section has keeps its default, and the
// warning names the section and the keys passed over.
TEST(ToolSettings, ASectionWrittenTwiceIsNamedWithTheKeysPassedOver) {
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "[SMTP]\r\nHOLD=0\r\n[KEEP]\r\nGENPREFIX=First\r\n"
                                                    "[LPD]\r\nLOG=1\r\n[KEEP]\r\nGENPREFIX=Later\r\n"
                                                    "GENERATIONS=7\r\n");
    const KvRunResult R = KvRunTool({"settings", Ini});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(HasLine(R.Out, "GenPrefix=First")) << R.Out;
    EXPECT_TRUE(HasLine(R.Out, "Generations=999")) << R.Out;
    EXPECT_EQ(R.Err,
              "warning: " + Ini +
                  ": [KEEP] is written 2 times; only the first [KEEP] is read, and the keys of the "
                  "later ones are passed over: GENPREFIX=Later, GENERATIONS=7 (where the first has the "
                  "key, its value holds; where it lacks it, the default). Join them into one section.\n");
}

// A markup that cannot be a text of sections and keys sets nothing for the
// jobs that name it: the check names it and why, and fails.
TEST(ToolSettings, AMarkupThatIsNoSettingsTextFails) {
    KvTempDir Dir;
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Reason;
    };
    // [SMTP] DEFAULTADDRESS=alice@example.com as a Windows editor saves
    // it in "Unicode".
    std::string Utf16 = "\xFF\xFE";
    for (const char C : std::string_view("[SMTP]\r\nDEFAULTADDRESS=alice@example.com\r\n"))
        Utf16 += std::string{C, '\0'};
    const TCase Cases[] = {
        {"UTF-16", Utf16, "it is saved as UTF-16, with the byte-order mark FF FE"},
        {"picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16),
         "it holds NUL bytes, the first at offset 8"},
        {"no section", "DEFAULTADDRESS=alice@example.com\r\nHOLD=1\r\n",
         "it has no section line such as [SMTP]"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Markup = Dir.Write("Markup/INVOICE.mku", C.Bytes);
        const KvRunResult R = KvRunTool({"settings", Markup});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err, "korvel-tool: markup " + Markup + " is no settings text: " + C.Reason + "\n");
    }
    // Comments and blank lines alone set nothing, and are no mistake.
    const std::string Empty = Dir.Write("Markup/EMPTY.mku", "; for the workbook EMPTY.xls\r\n\r\n");
    const KvRunResult R = KvRunTool({"settings", Empty});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
}

// A markup's security passwords scrambled with another installation's key
// fail every job of the markup: the check names each, as it names those of
// the settings file.
TEST(ToolSettings, AMarkupsPasswordsOfAnotherKeyAreNamed) {
    KvTempDir Dir;
    Dir.Write("Res/Crypt.key",
              "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-*/=!?.,:;()[]<>");
    TCryptBase Other;
    Other.SetKey("ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba");
    Other.FSetPlain("owner");
    const std::string Markup = Dir.Write("Markup/SECURE.mku", "[ENCRYPT]\r\nMASTER=" + Other.Crypt() +
                                                                  "\r\nUSER=" + Other.Crypt() + "\r\n");
    const KvRunResult R = KvRunTool({"settings", Markup});
    EXPECT_EQ(R.Status, 0);
    for (const char* Key : {"MASTER", "USER"})
        EXPECT_NE(R.Err.find("warning: " + Markup + ": The scrambled value of [ENCRYPT] " + Key +
                             " cannot be read: it was scrambled with another key (Res/Crypt.key) or is "
                             "damaged. The jobs of this markup fail until the password is entered again.\n"),
                  std::string::npos)
            << Key << ": " << R.Err;
    // Scrambled with the installation's key: nothing to say.
    ASSERT_EQ(KvRunTool({"ini", "set", Markup, "ENCRYPT", "MASTER", "--as", "crypt"}, "owner\n").Status, 0);
    ASSERT_EQ(KvRunTool({"ini", "set", Markup, "ENCRYPT", "USER", "--as", "crypt"}, "user\n").Status, 0);
    const KvRunResult Own = KvRunTool({"settings", Markup});
    EXPECT_EQ(Own.Status, 0);
    EXPECT_EQ(Own.Err, "");
}

// The settings file and a markup are judged as the service of their base
// folder judges them, whoever asks: the service runs as the account and
// group the base folder belongs to. Files of a member of that group pass;
// one that an account outside it owns, or every account may write, is
// refused with the reason and the command that mends it, and so is one the
// service's account may not read (a copy made under umask 077), which the
// asker may.
TEST(ToolSettings, FilesAreJudgedAsTheServiceOfTheirBaseFolderJudgesThem) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    const TTestAccount Service("kvtss" + Suffix, "");
    const TTestAccount Member("kvtsm" + Suffix, Service.Made() ? Service.Name() : "");
    const TTestAccount Outsider("kvtso" + Suffix, "");
    KvTempDir Dir;
    if (Service.Made()) {
        ASSERT_EQ(::chown(Dir.Root().c_str(), Service.Uid(), Service.Gid()), 0);
    }
    struct TCase {
        const char* Name;
        const TTestAccount* Owner; // none: as written; a member's file is in the service's group
        unsigned Mode;
        const char* Fault; // none: passed
        bool Unreadable;   // the fault closes it to the service, which could trust it
    };
    const std::string OutsiderFault = "belongs to the account " + Outsider.Name() +
                                      ", which is neither root, nor the account the service runs as (" +
                                      Service.Name() + "), nor a member of its group (" + Service.Name() +
                                      ")";
    const std::string ClosedFault = "may not be read by its group " + Service.Name() + " (mode 0600)";
    const TCase Cases[] = {
        {"a member's", &Member, 0640, nullptr, false},
        {"every account may write it", nullptr, 0666, "may be written by every account (mode 0666)", false},
        {"an outsider's", &Outsider, 0640, OutsiderFault.c_str(), false},
        {"a member's the service may not read", &Member, 0600, ClosedFault.c_str(), true},
    };
    const std::string Ini = Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n");
    const std::string Markup = Dir.Write("Markup/INVOICE.mku", "[PDF]\r\nTITLE=Invoice\r\n");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Owner && !C.Owner->Made())
            continue; // only root makes accounts
        for (const std::string& File : {Ini, Markup}) {
            ASSERT_EQ(::chown(File.c_str(), C.Owner ? C.Owner->Uid() : ::geteuid(),
                              C.Owner == &Member ? Service.Gid() : static_cast<gid_t>(-1)),
                      0);
            ASSERT_EQ(::chmod(File.c_str(), C.Mode), 0);
            const KvRunResult R = KvRunTool({"settings", File});
            if (!C.Fault) {
                EXPECT_EQ(R.Status, 0) << R.Err;
                continue;
            }
            EXPECT_EQ(R.Status, 1);
            const std::string What =
                File == Ini ? "The settings file (" : "korvel-tool: The markup INVOICE (";
            if (!C.Unreadable) {
                EXPECT_EQ(R.Err.rfind(What + File + ") is not loaded: it " + C.Fault + ", so ", 0), 0u)
                    << R.Err;
            } else if (File == Markup) {
                EXPECT_EQ(R.Err, What + File + ") cannot be read by the service (the account " +
                                     Service.Name() + "): it " + C.Fault +
                                     ". It is read once that is mended: chmod g+r " + File + "\n");
            } else {
                EXPECT_NE(R.Err.find(File), std::string::npos) << R.Err;
            }
        }
    }
}
