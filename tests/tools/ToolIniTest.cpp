// korvel-tool ini, crypt, version and restext, run as separate processes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "settings/CryptBase.h"
#include "settings/Installation.h"
#include "settings/PinFile.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// An address book of one entry: the code C1 for a@x.
const std::string OneEntryBook = std::string("C1") + std::string(23, ' ') + "a@x\r\n// 0 2 I\r\n";

} // namespace

TEST(ToolIni, SetAndGetEveryEncoding) {
    KvTempDir Dir;
    const std::string Ini = Dir.Path("x.ini");
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "Pdf", "Owner", "--as", "crypt"}, "s3cret\n").Status, 0);
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "Pdf", "Body", "one", "", "three", "--as", "lines"}).Status, 0);
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "pdf", "Num", "0x1F"}).Status, 0);
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "pdf", "F", "12,5"}).Status, 0);
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "pdf", "H", "4142"}).Status, 0);
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "OWNER", "--as", "crypt"}).Out, "s3cret\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "OWNER"}).Out.size(), 23u);
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "Body", "--as", "lines"}).Out, "one\n\nthree\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "Num", "--as", "int"}).Out, "31\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "Num", "--as", "bool"}).Out, "1\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "F", "--as", "float"}).Out, "12.50\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "H", "--as", "hex"}).Out, "AB\n");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "Missing", "--default", "d"}).Out, "d\n");
    EXPECT_EQ(KvReadAll(Ini).find('\n'), KvReadAll(Ini).find("\r\n") + 1) << "CR LF line ends";
}

TEST(ToolIni, CryptAcrossProcesses) {
    const KvRunResult Scrambled = KvRunTool({"crypt", "scramble"}, "secret\n");
    ASSERT_EQ(Scrambled.Status, 0);
    const std::string Hex = Scrambled.Out.substr(0, Scrambled.Out.size() - 1);
    EXPECT_EQ(Hex.size(), 22u);
    EXPECT_EQ(Hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(KvRunTool({"crypt", "unscramble", Hex}).Out, "secret\n");
}

// A value this installation's key cannot read is an error, never an empty
// password: one scrambled with another installation's key, and one damaged.
TEST(ToolIni, UnscrambleRefusesAValueItsKeyCannotRead) {
    TCryptBase Other;
    Other.SetKey("ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba");
    Other.FSetPlain("secret");
    std::string Damaged = KvRunTool({"crypt", "scramble"}, "secret\n").Out;
    Damaged = Damaged.substr(0, Damaged.size() - 1);
    Damaged[4] = Damaged[4] == '0' ? '1' : '0';
    for (const std::string& Value : {Other.Crypt(), Damaged, std::string("12")}) {
        const KvRunResult R = KvRunTool({"crypt", "unscramble", Value});
        EXPECT_EQ(R.Status, 1) << Value;
        // Nothing a caller could take for the password.
        EXPECT_EQ(R.Out, "") << Value;
        EXPECT_EQ(R.Err,
                  "error 9999: The scrambled value of the argument cannot be read: it was scrambled with "
                  "another key (Res/Crypt.key) or is damaged.\n")
            << Value;
    }
}

TEST(ToolIni, PasswordsNeverComeAsArguments) {
    KvTempDir Dir;
    const std::string Ini = Dir.Path("x.ini");
    const std::string Secret = Dir.Write("secret.txt", "from file\r\n");
    // From a file, without its line end.
    ASSERT_EQ(KvRunTool({"ini", "set", Ini, "POP3", "PASS", "--as", "crypt", "--value-file", Secret}).Status,
              0);
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "POP3", "PASS", "--as", "crypt"}).Out, "from file\n");
    const KvRunResult Scrambled = KvRunTool({"crypt", "scramble", Secret});
    ASSERT_EQ(Scrambled.Status, 0);
    EXPECT_EQ(KvRunTool({"crypt", "unscramble", Scrambled.Out.substr(0, Scrambled.Out.size() - 1)}).Out,
              "from file\n");
    // A password on the command line is refused and nothing is written.
    EXPECT_EQ(KvRunTool({"ini", "set", Ini, "POP3", "PASS", "s3cret", "--as", "crypt"}).Status, 2);
    EXPECT_EQ(KvRunTool({"crypt", "scramble", "s3cret", "more"}).Status, 2);
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "POP3", "PASS", "--as", "crypt"}).Out, "from file\n");
}

TEST(ToolIni, VersionAndResourceTexts) {
    EXPECT_EQ(KvRunTool({"version", KvStageProgram("korvel-tool")}).Out, "korvel-tool v" KORVEL_VERSION "\n");
    // Each library below Res/ names itself and its own version.
    for (const char* Name :
         {"KorvelExtras", "Tabrix", "KorvelSign", "KorvelProps", "Pcl2pdf", "KorvelCalc"}) {
        const std::string Library = KvStagedBase().Resources().Library(Name);
        if (std::string(Name) == "KorvelCalc" && KvReadAll(Library).empty())
            continue; // built only where LibreOffice's SDK is installed
        EXPECT_EQ(KvRunTool({"version", Library}).Out, std::string(Name) + " v" KORVEL_VERSION "\n");
    }
    EXPECT_EQ(KvRunTool({"restext", KvStagedBase().Res(), "23200"}).Out, "1C\n");
    EXPECT_EQ(KvRunTool({"restext", "/no/such", "29000"}).Out, "29000\n");
    EXPECT_EQ(KvRunTool({"ini", "get"}).Status, 2);
}

// A value the key of the settings or of a markup cannot take is refused
// before the file changes; the next start would refuse it, or a job would
// pass it over.
TEST(ToolIni, KnownKeysRefuseValuesTheyCannotTake) {
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "[LPD]\r\nPORT=515\r\n");
    const KvRunResult Bad = KvRunTool({"ini", "set", Ini, "LPD", "PORT", "55l5"});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_EQ(Bad.Err,
              "korvel-tool: " + Ini + ": [LPD] PORT=55l5 is not a whole number. Nothing was written.\n");
    EXPECT_EQ(KvReadAll(Ini), "[LPD]\r\nPORT=515\r\n");
    EXPECT_EQ(KvRunTool({"ini", "set", Ini, "LPD", "PORT", "5515"}).Status, 0);
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "LPD", "PORT"}).Out, "5515\n");

    const std::string Markup = Dir.Write("Invoice.mku", "");
    EXPECT_EQ(KvRunTool({"ini", "set", Markup, "IMAGE1", "SCALE", "half"}).Status, 1);
    EXPECT_EQ(KvRunTool({"ini", "set", Markup, "IMAGE1", "SCALE", "0,5"}).Status, 0);
}

namespace {

// Sets the environment variable Name to Value while it lives, for the
// programs a test starts meanwhile.
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const std::string& Value) : FName(Name) {
        if (const char* Old = std::getenv(Name))
            FOld = Old;
        ::setenv(Name, Value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// "Счёт &J 請求" in UTF-8: a subject Windows-1252 cannot keep.
const std::string RussianSubject = "\xD0\xA1\xD1\x87\xD1\x91\xD1\x82 &J \xE8\xAB\x8B\xE6\xB1\x82";

} // namespace

// Texts are typed and printed in the terminal's character set, UTF-8 here
// and under the C locale alike (what a service's unit or an ssh session
// gives), and kept in Windows-1252, as the engine and korvel-opt read them:
// "Jürgen" is one byte a letter in the file, and ini get prints what ini set
// took. A character Windows-1252 lacks is refused, named, and nothing is
// written; so are bytes that are no text of the terminal's set.
TEST(ToolIni, TextsAreTakenInTheTerminalsCharacterSetAndKeptInWindows1252) {
    UseInstallationKey(KvStagedBase());
    for (const char* Locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(Locale);
        const TScopedEnv Env("LC_ALL", Locale);
        KvTempDir Dir;
        const std::string Ini = Dir.Write("Korvel.ini", "[PDF]\r\nTITLE=Old\r\n");
        EXPECT_EQ(KvRunTool({"ini", "set", Ini, "PDF", "AUTHOR", "J\xC3\xBCrgen"}).Status, 0);
        EXPECT_EQ(KvRunTool({"ini", "set", Ini, "MAIL", "BODY",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e",
                             "\xE2\x82\xAC"
                             "5",
                             "--as", "lines"})
                      .Status,
                  0);
        EXPECT_EQ(KvRunTool({"ini", "set", Ini, "POP3", "PASS", "--as", "crypt"}, "p\xC3\xA4ss\n").Status, 0);
        const TPinFile Written(Ini);
        EXPECT_EQ(Written.ReadString("PDF", "AUTHOR", ""), "J\xFCrgen");
        EXPECT_EQ(Written.ReadString("MAIL", "BODY01", ""), "Gr\xFC\xDF"
                                                            "e");
        EXPECT_EQ(Written.ReadString("MAIL", "BODY02", ""), "\x80"
                                                            "5");
        EXPECT_EQ(Written.ReadCrypt("POP3", "PASS", ""), "p\xE4ss");
        EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "AUTHOR"}).Out, "J\xC3\xBCrgen\n");
        EXPECT_EQ(KvRunTool({"ini", "get", Ini, "MAIL", "BODY", "--as", "lines"}).Out, "Gr\xC3\xBC\xC3\x9F"
                                                                                       "e\n\xE2\x82\xAC"
                                                                                       "5\n");
        EXPECT_EQ(KvRunTool({"ini", "get", Ini, "POP3", "PASS", "--as", "crypt"}).Out, "p\xC3\xA4ss\n");

        const std::string Before = KvReadAll(Ini);
        const KvRunResult Russian = KvRunTool({"ini", "set", Ini, "PDF", "SUBJECT", RussianSubject});
        EXPECT_EQ(Russian.Status, 1);
        EXPECT_EQ(Russian.Err,
                  "korvel-tool: " + Ini +
                      ": [PDF] SUBJECT: \"\xD0\xA1\" (U+0421), \"\xD1\x87\" (U+0447), \"\xD1\x91\" "
                      "(U+0451), \"\xD1\x82\" (U+0442), \"\xE8\xAB\x8B\" (U+8ACB) and "
                      "\"\xE6\xB1\x82\" (U+6C42) cannot be kept in Korvel's files: Windows-1252 "
                      "lacks them. Nothing was written.\n");
        const struct {
            const char* Name;
            std::vector<std::string> Args;
            std::string Input;
            std::string Err;
        } Refused[] = {
            {"a line",
             {"ini", "set", Ini, "MAIL", "BODY", "ok", "off \xD0\x94", "--as", "lines"},
             "",
             "[MAIL] BODY: \"\xD0\x94\" (U+0414) cannot be kept in Korvel's files: Windows-1252 lacks it."},
            {"a password, its characters not named",
             {"ini", "set", Ini, "POP3", "PASS", "--as", "crypt"},
             "\xD0\x94\n",
             "The password holds a character that cannot be kept in Korvel's files: Windows-1252 lacks it."},
            {"no UTF-8",
             {"ini", "set", Ini, "PDF", "AUTHOR", "J\xFCrgen"},
             "",
             "[PDF] AUTHOR is no text in UTF-8, the terminal's character set (by LC_ALL, LC_CTYPE or LANG; "
             "the C locale counts as UTF-8): J\xFCrgen."},
        };
        for (const auto& C : Refused) {
            SCOPED_TRACE(C.Name);
            const KvRunResult R = KvRunTool(C.Args, C.Input);
            EXPECT_EQ(R.Status, 1);
            EXPECT_EQ(R.Err, "korvel-tool: " + Ini + ": " + C.Err + " Nothing was written.\n");
        }
        EXPECT_EQ(KvReadAll(Ini), Before);
    }
}

// A terminal of another character set (ISO-8859-1, built here with
// localedef) gives and gets the value in its own bytes; a character of the
// file that the terminal's set lacks is named, not printed as another.
TEST(ToolIni, ATerminalOfAnotherCharacterSet) {
    KvTempDir Locales;
    if (KvRun("/usr/bin/localedef", {"-i", "de_DE", "-f", "ISO-8859-1", Locales.Path("de_DE.ISO-8859-1")})
            .Status != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1 here";
    const TScopedEnv Path("LOCPATH", Locales.Root());
    const TScopedEnv Env("LC_ALL", "de_DE.ISO-8859-1");
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "[PDF]\r\nTITLE=\x80 5\r\n");
    EXPECT_EQ(KvRunTool({"ini", "set", Ini, "PDF", "AUTHOR", "J\xFCrgen"}).Status, 0);
    EXPECT_EQ(TPinFile(Ini).ReadString("PDF", "AUTHOR", ""), "J\xFCrgen");
    EXPECT_EQ(KvRunTool({"ini", "get", Ini, "PDF", "AUTHOR"}).Out, "J\xFCrgen\n");
    const KvRunResult Euro = KvRunTool({"ini", "get", Ini, "PDF", "TITLE"});
    EXPECT_EQ(Euro.Status, 1);
    EXPECT_EQ(Euro.Out, "");
    EXPECT_NE(Euro.Err.find("(U+20AC), which ISO-8859-1, the terminal's character set, lacks"),
              std::string::npos)
        << Euro.Err;
}

// The administrators' tools leave the service's file the service's: the
// file they write keeps its owner, group and mode, where it became root's
// (or an administrator's) own; a file made new takes its folder's group.
TEST(ToolIni, TheToolsKeepTheFilesOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other accounts and groups can be made by root only";
    KvTempDir Dir;
    const std::string Markup = Dir.Path("base/Markup");
    std::filesystem::create_directories(Markup);
    // The service of the base folder runs as the account 4321 of the group
    // 4242, whose files these are.
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chown(Dir.Path("base").c_str(), 4321, 4242), 0);
    ASSERT_EQ(::chown(Markup.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(Markup.c_str(), 0770), 0);
    const struct {
        const char* Name;
        const char* File;
        std::string Old; // empty: a new file
        std::vector<std::string> Args;
        std::string Input;
    } Cases[] = {
        {"ini set", "base/Korvel.ini", "[PDF]\r\n", {"ini", "set", "FILE", "PDF", "AUTHOR", "Accounts"}, ""},
        {"ini set --as crypt",
         "base/Markup/SECURE.mku",
         "[ENCRYPT]\r\n",
         {"ini", "set", "FILE", "ENCRYPT", "MASTER", "--as", "crypt"},
         "owner-secret\n"},
        {"addrbook --add",
         "base/Markup/INVOICE.mka",
         OneEntryBook,
         {"addrbook", "FILE", "--add", "C2", "b@x"},
         ""},
        {"a new markup", "base/Markup/NEW.mku", "", {"ini", "set", "FILE", "PDF", "TITLE", "x"}, ""},
        {"a new book",
         "base/Markup/NEW.mka",
         "",
         {"addrbook", "FILE", "--width", "2", "--add", "C2", "b@x"},
         ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.Path(C.File);
        if (!C.Old.empty()) {
            Dir.Write(C.File, C.Old);
            ASSERT_EQ(::chown(File.c_str(), 4321, 4242), 0);
            ASSERT_EQ(::chmod(File.c_str(), 0660), 0);
        }
        std::vector<std::string> Args = C.Args;
        std::replace(Args.begin(), Args.end(), std::string("FILE"), File);
        const KvRunResult R = KvRunTool(Args, C.Input);
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_NE(KvReadAll(File), C.Old);
        struct stat St {};
        ASSERT_EQ(::stat(File.c_str(), &St), 0);
        EXPECT_EQ(St.st_uid, C.Old.empty() ? 0u : 4321u);
        EXPECT_EQ(St.st_gid, 4242u);
        EXPECT_EQ(St.st_mode & 07777, 0660u);
    }
}

// An administrator in the service's group writes a file of another account
// anew: it becomes hers, of the group and mode it had. Where the service
// could read it only as its owner (the group hers, not the service's), it
// reads it no more: the tool says so with the service's reason and the
// command that mends it, and ends with status 1.
TEST(ToolIni, AFileWrittenOverThatTheServiceNoLongerReadsIsNamed) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    const TTestAccount Service("kvtis" + Suffix, "");
    if (!Service.Made())
        GTEST_SKIP() << "no test account can be created here (the test needs root)";
    const TTestAccount Admin("kvtia" + Suffix, Service.Name());
    ASSERT_TRUE(Admin.Made());
    KvTempDir Dir;
    const std::string Markup = Dir.Path("Markup");
    std::filesystem::create_directories(Markup);
    for (const std::string& Folder : {Dir.Root(), Markup}) {
        ASSERT_EQ(::chown(Folder.c_str(), Service.Uid(), Service.Gid()), 0);
        ASSERT_EQ(::chmod(Folder.c_str(), 02770), 0);
    }
    const struct {
        const char* Name;
        const char* File;
        std::string Old;
        std::vector<std::string> Args;
        const char* Written; // what the tool says the file was
    } Cases[] = {
        {"ini set",
         "Korvel.ini",
         "[SMTP]\r\nSERVER=x\r\n",
         {"ini", "set", "FILE", "PDF", "AUTHOR", "Accounts"},
         "the value was written, but the service does not read the file: The settings file ("},
        {"addrbook",
         "Markup/INVOICE.mka",
         OneEntryBook,
         {"addrbook", "FILE", "--add", "C2", "b@x"},
         "the book was written, but the service does not read it: The address book INVOICE ("},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.Write(C.File, C.Old);
        std::vector<std::string> Args = C.Args;
        std::replace(Args.begin(), Args.end(), std::string("FILE"), File);
        // The service's own file, of its group: hers once written, and read
        // by the service's group.
        ASSERT_EQ(::chown(File.c_str(), Service.Uid(), Service.Gid()), 0);
        ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
        const KvRunResult Shared = Admin.Tool(Args);
        EXPECT_EQ(Shared.Status, 0) << Shared.Err;
        EXPECT_EQ(Shared.Err, "");
        // The service's own file, of her group: the service reads it no more.
        ASSERT_EQ(::chown(File.c_str(), Service.Uid(), Admin.Gid()), 0);
        ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
        const KvRunResult Taken = Admin.Tool(Args);
        EXPECT_EQ(Taken.Status, 1);
        EXPECT_EQ(Taken.Err, "korvel-tool: " + std::string(C.Written) + File +
                                 ") cannot be read by the service (the account " + Service.Name() +
                                 "): it belongs to the account " + Admin.Name() + " and the group " +
                                 Admin.Name() +
                                 ", which the service's account is not in, and may not be read by other "
                                 "accounts (mode 0640). It is read once that is mended: chgrp " +
                                 Service.Name() + " " + File + " && chmod g+r " + File + "\n");
    }
}

// ini get prints a value in the terminal's set from the form its file keeps
// it in: a settings file or markup in Windows-1252 or saved in UTF-8 by an
// editor, and any other INI file as its bytes were saved.
TEST(ToolIni, GetPrintsAValueOnceWhateverFormItsFileIsSavedIn) {
    const TScopedEnv Env("LC_ALL", "C.UTF-8");
    KvTempDir Dir;
    const struct {
        const char* File;
        const char* Author;
    } Cases[] = {
        {"Korvel.ini", "J\xC3\xBCrgen"},         {"Korvel.ini", "J\xFCrgen"},
        {"Markup/INVOICE.mku", "J\xC3\xBCrgen"}, {"printers.ini", "J\xC3\xBCrgen"},
        {"printers.ini", "J\xFCrgen"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " " + C.Author);
        const std::string File = Dir.Write(C.File, "[PDF]\r\nAUTHOR=" + std::string(C.Author) +
                                                       "\r\n[MAIL]\r\nBODY01=" + C.Author + "\r\n");
        const KvRunResult Got = KvRunTool({"ini", "get", File, "PDF", "AUTHOR"});
        EXPECT_EQ(Got.Status, 0) << Got.Err;
        EXPECT_EQ(Got.Out, "J\xC3\xBCrgen\n");
        EXPECT_EQ(KvRunTool({"ini", "get", File, "MAIL", "BODY", "--as", "lines"}).Out, "J\xC3\xBCrgen\n");
    }
}
