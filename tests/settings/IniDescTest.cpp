// The settings description: the delivered defaults, the .inx move, the two
// validity errors, the conversions made while reading, and passwords.

#include "settings/IniDesc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/KvFile.h"
#include "settings/CryptBase.h"
#include "settings/IniKeys.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// The delivered settings text from the source tree. Tests compare it with the staged copy and read
// every default from it.
std::string DeliveredInx() { return KvReadAll(KvSourceFolder() + "/settings/res/Korvel.inx"); }

// A description read from Text as the whole settings file.
TIniDesc FromText(std::string_view Text) {
    // The text is the whole file content, and the path is only the name the in-memory file
    // carries.
    return TIniDesc::FromPinFile(TPinFile::FromText(Text, "/base/Korvel.ini"));
}

// A file holding only [SMTP] with one entry plus Extra: every other key
// takes its default.
TIniDesc WithOnly(std::string_view Extra) { return FromText("[SMTP]\r\nHOLD=0\r\n" + std::string(Extra)); }

// Scans FieldLines, where each field appears as Name=value, and returns the text after the '='. A
// missing field records a failure and returns an empty text, so the test goes on to report other
// fields. The '=' in the prefix keeps a name that begins another name from matching it.
std::string FieldLine(const TIniDesc& Desc, std::string_view Name) {
    const std::string Prefix = std::string(Name) + "=";
    for (const std::string& Line : Desc.FieldLines())
        if (Line.compare(0, Prefix.size(), Prefix) == 0)
            return Line.substr(Prefix.size());
    ADD_FAILURE() << "no field " << Name;
    return {};
}

// Defaults of the settings file keys, as "field=value" in the form of
// FieldLines: one or more fields of each section.
struct DefaultCase {
    // Field is named as in FieldLines, and Value is in FieldLines' text form.
    const char* Field;
    const char* Value;
};
// The expected text of each field in a file without its key. Numbers are written without trailing
// zeros (792, 841.68), flags as 0 or 1, line breaks inside a value as \r\n, and characters outside
// plain text as \xNN escapes.
const DefaultCase Defaults[] = {
    {"DefaultAddress", ""},
    {"Hold", "0"},
    {"QuoteType", "1"},
    {"SmtpPort", "25"},
    {"UseDomainAddress", "1"},
    {"SmtpTimeout", "20"},
    {"SmtpRetry", "3"},
    {"SmtpDelay", "5"},
    {"DomainChars", "@\\xB9\\xF8\\x8E\\xEB"},
    {"AddressChars", "$\\x98\\x9B"},
    {"DirSepChars", "\\\\\\x88\\xAB"},
    {"AlwDollSepr", "1"},
    {"DtFormLong", "dddd, mmmm dd, yyyy hh:nn:ss"},
    {"DtFormShort", "dd/mmm/yyyy hh:nn:ss"},
    {"DtFormNumber", "yyyymmddhhnnss"},
    {"Generations", "999"},
    {"UncKeepStr1", "1"},
    {"KeepPdf", "1"},
    {"DimOs400", "0"},
    {"RasterLower", "4"},
    {"RasterUpper", "25"},
    {"PrintCopies", "0"},
    {"AscFormFeed", "1"},
    {"TcpCodePage", "-1"},
    {"NoPrnTop", "184"},
    {"NoPrnBottom", "202"},
    {"NoPrnLeft", "180"},
    {"NoPrnRight", "664"},
    {"LuaPages", "1"},
    {"ScriptTimeLimit", "300"},
    {"ScriptMemoryMb", "512"},
    {"OtherCaseSensitive", "1"},
    {"NotInName", "\"%&'*,./:;<>?\\\\`|"},
    {"RepInName", "_"},
    {"NotInAttr", "\"%&'*,./:;<>?\\\\`|"},
    {"RepInAttr", ""},
    {"ZipRequired", "0"},
    {"ZipPassword", ""},
    {"ExlTimeLimit", "600"},
    {"PclCmd", ""},
    {"Landscape.PageLength", "792"},
    {"Landscape.PageWidth", "950.4"},
    {"Landscape.MarginLength", "0"},
    {"Landscape.MinWidth", "80"},
    {"Landscape.MidWidth", "132"},
    {"Landscape.MaxWidth", "198"},
    {"Landscape.MinLpi", "6"},
    {"Landscape.MaxLpi", "6"},
    {"Landscape.MinCpi", "10"},
    {"Landscape.MaxCpi", "15"},
    {"Portrait.PageLength", "841.68"},
    {"Portrait.PageWidth", "595.44"},
    {"Portrait.MarginRight", "0"},
    {"Portrait.MinWidth", "60"},
    {"Portrait.MidWidth", "82"},
    {"Portrait.MaxWidth", "100"},
    {"Portrait.MidLpi", "6"},
    {"Portrait.MidCpi", "10"},
    {"Portrait.MaxCpi", "15"},
    {"Correction", "1"},
    {"MailBody", ""},
    {"MailSubject", ""},
    {"EncryptMaster", ""},
    {"EncryptPrint", "1"},
    {"EncryptChange", "1"},
    {"EncryptCopy", "1"},
    {"EncryptFields", "1"},
    {"EncryptBit128", "0"},
    {"EncryptMaxPages", "1000000"},
    {"Signing", "0"},
    {"SignHostStores", ""},
    {"Pop3Pass", ""},
    {"Pop3Port", "110"},
    {"Pop3Timeout", "10"},
    {"LpdPort", "515"},
    {"LpdTimeout", "10"},
    {"LpdLineTimeout", "30"},
    {"LpdJobTimeout", "60"},
    {"LpdAddressShare", "50"},
    {"LpdDelay", "0"},
    {"LpdLog", "1"},
    {"KeepAtt", "1"},
    {"KeepDays", "999"},
    {"EventLpdLog", "1"},
    {"EventCvtLog", "1"},
    {"EventKeepLog", "1"},
    {"EventMailLog", "1"},
    {"ErrorMail", "0"},
    {"ErrorSubject", "Korvel Error report for job: &J"},
    {"ErrorBody", ""},
    {"PurgeHours", "6"},
    {"PurgeMinutes", "0"},
    {"OutputExtensions", ".pdf\\r\\n.rtf\\r\\n.asc\\r\\n.txt\\r\\n.xls\\r\\n.xlsx\\r\\n.tif\\r\\n.zip"},
    {"WorkExtensions", ".Tmp\\r\\n.lpr\\r\\n.Log\\r\\n.lik\\r\\n.lix\\r\\n.flt\\r\\n.Con"},
    {"RasterList", ""},
    {"MacroList", ""},
    {"FilterSave", "0"},
};

// Every field but Except has its default.
void ExpectDefaults(const TIniDesc& Desc, std::string_view Except = {}) {
    // An ASSERT in a helper ends only the helper. It stops the per-field comparisons from all
    // failing separately on an invalid description.
    ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
    for (const auto& C : Defaults) {
        // Except skips the one field whose value is known to differ. The delivered-file tests pass
        // ErrorBody.
        if (C.Field != Except) {
            EXPECT_EQ(FieldLine(Desc, C.Field), C.Value) << C.Field;
        }
    }
}

} // namespace

TEST(IniDesc, MinimalFileGivesEveryDefault) {
    const TIniDesc Desc = WithOnly("");
    // [SMTP] with one entry is the smallest file accepted, so every other field takes its default.
    ExpectDefaults(Desc);
    EXPECT_TRUE(Desc.ErrorText.empty());
    EXPECT_FLOAT_EQ(Desc.Landscape.MinLpi, 6.0f);
    // The typed members are checked too. RepInAttr holds the char '\0', which FieldLines shows as
    // an empty text.
    EXPECT_FLOAT_EQ(Desc.Landscape.MaxCpi, 15.0f);
    EXPECT_EQ(Desc.RepInName, '_');
    EXPECT_EQ(Desc.RepInAttr, '\0');
}

TEST(IniDesc, DeliveredFileHoldsTheDefaults) {
    const std::string Inx = DeliveredInx();
    ASSERT_FALSE(Inx.empty());
    const TPinFile File = TPinFile::FromText(Inx, "/base/Korvel.ini");
    // ErrorBody is skipped because the delivered file fills it in; its value is checked below.
    ExpectDefaults(TIniDesc::FromPinFile(File), "ErrorBody");

    // Every key is present, so the file alone states every default; and it
    // matches what a file without the keys gives, field for field, but for
    // the compression: delivered PDFs are compressed (level 6), while a
    // missing key still means none; and for the error report's body, which
    // holds the two lines the settings program shows for an empty one, so
    // that a first close of it finds nothing changed.
    const std::pair<const char*, size_t> Sections[] = {
        {"SMTP", 29}, {"KEEP", 6},       {"PDF", 16},      {"PRINT", 5},   {"OTHER", 27},  {"ZIP", 2},
        {"PCL", 1},   {"LANDSCAPE", 15}, {"PORTRAIT", 15}, {"MAIL", 3},    {"ENCRYPT", 8}, {"SIGN", 6},
        {"POP3", 7},  {"LPD", 14},       {"GENERAL", 2},   {"NTEVENT", 4}, {"ONERROR", 5}, {"PURGE", 2}};
    // Each count is the number of keys in that section of the delivered file, so adding or
    // dropping a key there breaks one count.
    for (const auto& [Section, Keys] : Sections)
        EXPECT_EQ(File.ReadSection(Section).size(), Keys) << Section;
    // The section total equals the 18 pairs listed, so no section beyond them is in the file.
    EXPECT_EQ(File.ReadSections().size(), std::size(Sections));
    // Comparing whole FieldLines lists catches any delivered key whose value differs from the
    // default, except the two allowed above.
    EXPECT_EQ(TIniDesc::FromPinFile(File).FieldLines(),
              WithOnly("[PDF]\r\nCOMPRESS=6\r\n[ONERROR]\r\nBODY01=Job+&J+-+reported+error:\r\nBODY02=&E\r\n")
                  .FieldLines());
    // BODY01 turns each + into a blank, giving "Job &J - reported error:", and BODY02 stays &E.
    // Each is followed by CR LF.
    EXPECT_EQ(TIniDesc::FromPinFile(File).ErrorBody, "Job &J - reported error:\r\n&E\r\n");
    EXPECT_EQ(WithOnly("").Compress, 0);

    // Lines end in CR LF, as every settings file the system writes.
    const auto Lf = std::count(Inx.begin(), Inx.end(), '\n');
    size_t CrLf = 0;
    for (size_t P = Inx.find("\r\n"); P != std::string::npos; P = Inx.find("\r\n", P + 2))
        ++CrLf;
    // Every LF counted must belong to a CR LF pair, so no line ends in a bare LF.
    EXPECT_EQ(static_cast<size_t>(Lf), CrLf);
}

TEST(IniDesc, DeliveredFileIsStaged) {
    // The staged base must hold a byte-for-byte copy of the delivered file in the source tree.
    EXPECT_EQ(KvReadAll(KvStagedBase().DeliveredSettingsFile()), DeliveredInx());
}

TEST(IniDesc, DeliveredFileMovesIntoPlace) {
    KvTempDir Dir;
    Dir.Write("Korvel.inx", DeliveredInx());
    const std::string Ini = Dir.Path("Korvel.ini");

    // Only the .inx exists, so the constructor moves it to the settings name and reads it from
    // there.
    const TIniDesc First(Ini);
    ExpectDefaults(First, "ErrorBody");
    EXPECT_EQ(First.IniFileName, Ini);
    EXPECT_EQ(KvReadAll(Ini), DeliveredInx());
    struct stat St;
    // stat failing on the old name shows that the file was renamed, not copied.
    EXPECT_NE(::stat(Dir.Path("Korvel.inx").c_str(), &St), 0) << "moved, not copied";

    // The second read finds the settings file itself, now that the .inx is gone.
    const TIniDesc Second(Ini);
    EXPECT_TRUE(Second.Valid);
    EXPECT_EQ(Second.LpdPort, 515);
}

TEST(IniDesc, SettingsFileWinsOverDeliveredFile) {
    KvTempDir Dir;
    Dir.Write("Korvel.inx", DeliveredInx());
    // When both files exist, the settings file is read and the .inx is left in place.
    const std::string Ini = Dir.Write("Korvel.ini", "[SMTP]\r\nPORT=2525\r\n");
    const TIniDesc Desc(Ini);
    ASSERT_TRUE(Desc.Valid);
    EXPECT_EQ(Desc.SmtpPort, 2525);
    EXPECT_FALSE(KvReadAll(Dir.Path("Korvel.inx")).empty()) << "the delivered file stays";
}

TEST(IniDesc, RefusedFiles) {
    struct Case {
        const char* Name;
        const char* Contents; // nullptr: no file at all
        const char* Text;     // after "Ini file: <path>"
    };
    // A file is refused as incorrect unless [SMTP] holds at least one entry, and a commented-out
    // [SMTP] does not count. A listener value outside its range refuses the file, with key, value
    // and range after a colon. Each ALLOW item, split at commas or blanks, must be an address or a
    // network, so a host name fails, and so does /33, which is longer than the 32 bits of an IPv4
    // address.
    const Case Cases[] = {
        {"no file, no .inx", nullptr, " does not exist. "},
        {"empty file", "", " has incorrect format. "},
        {"SMTP without entries", "[SMTP]\r\n[PDF]\r\nKEEPPDF=1\r\n", " has incorrect format. "},
        {"only PDF", "[PDF]\r\nKEEPPDF=1\r\n", " has incorrect format. "},
        {"SMTP only in a comment", ";[SMTP]\r\n;PORT=25\r\n", " has incorrect format. "},
        // A value the listener cannot use is refused, not replaced by its default.
        {"LPD port not a number", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nPORT=abc\r\n",
         ": [LPD] PORT=abc is not a whole number from 1 to 65535."},
        {"LPD port out of range", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nPORT=70000\r\n",
         ": [LPD] PORT=70000 is not a whole number from 1 to 65535."},
        {"LPD port 0", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nPORT=0\r\n",
         ": [LPD] PORT=0 is not a whole number from 1 to 65535."},
        {"negative LPD delay", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nDELAY=-1\r\n",
         ": [LPD] DELAY=-1 is not a whole number from 0 to 99999."},
        {"LPD time-out of a year", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nTIMEOUT=525600\r\n",
         ": [LPD] TIMEOUT=525600 is not a whole number from 1 to 1800."},
        {"no connection", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nMAXCONNECTIONS=0\r\n",
         ": [LPD] MAXCONNECTIONS=0 is not a whole number from 1 to 4096."},
        {"connections without end", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nMAXCONNECTIONS=100000\r\n",
         ": [LPD] MAXCONNECTIONS=100000 is not a whole number from 1 to 4096."},
        {"jobs of no size", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nMAXJOBMB=0\r\n",
         ": [LPD] MAXJOBMB=0 is not a whole number from 1 to 1048576."},
        {"pages a word", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nMAXPAGES=many\r\n",
         ": [LPD] MAXPAGES=many is not a whole number from 1 to 100000000."},
        {"negative free space", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nMINFREEMB=-512\r\n",
         ": [LPD] MINFREEMB=-512 is not a whole number from 0 to 1048576."},
        // A list of clients that allows nobody would lock every sender out.
        {"ALLOW of commas", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nALLOW=, ,\r\n",
         ": [LPD] ALLOW=, , allows no client."},
        {"ALLOW of a host name", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nALLOW=10.0.0.0/8, as400.example\r\n",
         ": [LPD] ALLOW=10.0.0.0/8, as400.example: as400.example is no address or network (such as "
         "192.0.2.7, 192.0.2.0/24 or 2001:db8::/32)."},
        {"ALLOW with a prefix too long", "[SMTP]\r\nHOLD=0\r\n[LPD]\r\nALLOW=10.0.0.0/33\r\n",
         ": [LPD] ALLOW=10.0.0.0/33: 10.0.0.0/33 is no address or network (such as 192.0.2.7, "
         "192.0.2.0/24 or 2001:db8::/32)."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A temp folder of its own per case means no .inx lies beside the path, so the case
        // without contents is reported as missing.
        KvTempDir Dir;
        const std::string Ini = Dir.Path("Korvel.ini");
        if (C.Contents)
            Dir.Write("Korvel.ini", C.Contents);
        const TIniDesc Desc(Ini);
        EXPECT_FALSE(Desc.Valid);
        EXPECT_EQ(Desc.ErrorText, "Ini file: " + Ini + C.Text);
        // Nothing is read: the fields keep their empty values, not the defaults.
        EXPECT_FALSE(Desc.Correction);
        EXPECT_EQ(Desc.LpdPort, 0);
        EXPECT_EQ(Desc.TcpCodePage, 0);
        EXPECT_EQ(Desc.RepInName, '\0');
        EXPECT_TRUE(Desc.OutputExtensions.empty());
        EXPECT_TRUE(Desc.DtFormLong.empty());
        // The page measures equal a value-initialised TPageGeometry, so none of the page defaults
        // were applied.
        EXPECT_EQ(Desc.Landscape, TPageGeometry{});
    }
}

TEST(IniDesc, PathNamingAFolderSaysSo) {
    KvTempDir Dir;
    // Writing a file inside the settings name makes that name a folder.
    Dir.Write("Korvel.ini/inner.txt", "x");
    Dir.Write("Korvel.inx", DeliveredInx());
    const std::string Ini = Dir.Path("Korvel.ini");
    const TIniDesc Desc(Ini);
    EXPECT_FALSE(Desc.Valid);
    EXPECT_EQ(Desc.ErrorText, "Ini file: " + Ini + " is a folder, not a settings file. ");
    // The delivered file is not moved anywhere.
    EXPECT_TRUE(KvFileExists(Dir.Path("Korvel.inx")));
}

TEST(IniDesc, ByteOrderMarkIsSkipped) {
    KvTempDir Dir;
    const std::string Ini =
        Dir.Write("Korvel.ini", "\xEF\xBB\xBF[SMTP]\r\nPORT=2525\r\n[LPD]\r\nPORT=5515\r\n");
    const TIniDesc Desc(Ini);
    ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
    // Both ports are read, so the mark does not hide the first section's name.
    EXPECT_EQ(Desc.SmtpPort, 2525);
    EXPECT_EQ(Desc.LpdPort, 5515);
}

TEST(IniDesc, UnreadableFileIsNotValid) {
    KvTempDir Dir;
    const std::string Ini = Dir.Write("Korvel.ini", "[SMTP]\r\nPORT=25\r\n");
    ::chmod(Ini.c_str(), 0);
    // Mode 0 takes every permission from the file. The read runs while KvOrdinaryAccount exists,
    // since permission bits do not restrict a superuser.
    const KvOrdinaryAccount Account(Dir.Root());
    const TIniDesc Desc(Ini);
    EXPECT_FALSE(Desc.Valid);
    // A file that exists but cannot be opened gets its own message, not the one for a missing
    // file.
    EXPECT_EQ(Desc.ErrorText, "Ini file: " + Ini + " cannot be read. ");
}

TEST(IniDesc, ConversionsWhileReading) {
    struct Case {
        const char* Name;
        const char* Extra; // lines after [SMTP] HOLD=0
        const char* Field;
        const char* Value; // in the form of FieldLines
    };
    // TCPCODEPAGE 1 becomes 37, 0 becomes -1 (none), and any other number is kept. The LPI and CPI
    // keys are indexes into the pitch tables tested in PitchTables. For example, CPI index 3 gives
    // 13.3 and the last index gives 0. An index past either end, such as 9, 1000 or -5, gives the
    // field's own default. A flag above 1, such as DIMOS400=5, reads as 1. A value that is not a
    // number keeps the default, and so does an empty one, while blanks around a port are trimmed
    // and 0x1F reads as 31.
    const Case Cases[] = {
        {"code page 1 is 37", "[OTHER]\r\nTCPCODEPAGE=1\r\n", "TcpCodePage", "37"},
        {"code page 273", "[OTHER]\r\nTCPCODEPAGE=273\r\n", "TcpCodePage", "273"},
        {"code page 0 is none", "[OTHER]\r\nTCPCODEPAGE=0\r\n", "TcpCodePage", "-1"},
        {"CPI index 3", "[LANDSCAPE]\r\nMINCPI=3\r\n", "Landscape.MinCpi", "13.3"},
        {"CPI index 8 is 0", "[PORTRAIT]\r\nMAXCPI=8\r\n", "Portrait.MaxCpi", "0"},
        {"LPI index 7 is 0", "[LANDSCAPE]\r\nMAXLPI=7\r\n", "Landscape.MaxLpi", "0"},
        {"LPI index 0", "[PORTRAIT]\r\nMINLPI=0\r\n", "Portrait.MinLpi", "3"},
        {"LPI index 3", "[PORTRAIT]\r\nMIDLPI=3\r\n", "Portrait.MidLpi", "7.5"},
        {"LPI index 8 past the table", "[LANDSCAPE]\r\nMAXLPI=8\r\n", "Landscape.MaxLpi", "6"},
        {"LPI index -1", "[PORTRAIT]\r\nMINLPI=-1\r\n", "Portrait.MinLpi", "6"},
        {"CPI index 9 past the table", "[LANDSCAPE]\r\nMAXCPI=9\r\n", "Landscape.MaxCpi", "15"},
        {"CPI index 1000", "[LANDSCAPE]\r\nMINCPI=1000\r\n", "Landscape.MinCpi", "10"},
        {"CPI index -5", "[PORTRAIT]\r\nMIDCPI=-5\r\n", "Portrait.MidCpi", "10"},
        {"DIMOS400 5", "[PDF]\r\nDIMOS400=5\r\n", "DimOs400", "1"},
        {"DARKFONT 0", "[PDF]\r\nDARKFONT=0\r\n", "DarkFont", "0"},
        {"DARKFONT 2", "[PDF]\r\nDARKFONT=2\r\n", "DarkFont", "1"},
        {"comma decimal", "[PORTRAIT]\r\nPAGEWIDTH=612,0\r\n", "Portrait.PageWidth", "612"},
        {"point decimal", "[LANDSCAPE]\r\nMARGINLENGTH=12.5\r\n", "Landscape.MarginLength", "12.5"},
        {"float not a number", "[LANDSCAPE]\r\nPAGELENGTH=wide\r\n", "Landscape.PageLength", "792"},
        {"integer not a number", "[OTHER]\r\nLUAPAGES=five\r\n", "LuaPages", "1"},
        {"port with blanks", "[LPD]\r\nPORT= 9100 \r\n", "LpdPort", "9100"},
        {"empty port", "[LPD]\r\nPORT=\r\n", "LpdPort", "515"},
        {"hex integer", "[LPD]\r\nPORT=0x1F\r\n", "LpdPort", "31"},
        {"boolean empty", "[ENCRYPT]\r\nPRINT=\r\n", "EncryptPrint", "1"},
        {"macros blank list", "[OTHER]\r\nMACROS=M1 M2\r\n", "MacroList", "M1,M2,"},
        {"macros quoted", "[OTHER]\r\nMACROS=\"a b\",c\r\n", "MacroList", "\"a b\",c,"},
        {"raster with blanks", "[OTHER]\r\nRASTER=A, B\r\n", "RasterList", "A,B,"},
        {"raster empty", "[OTHER]\r\nRASTER=\r\n", "RasterList", ""},
        {"replacement hyphen", "[OTHER]\r\nREPINNAME=2D\r\n", "RepInName", "-"},
        {"replacement emptied", "[OTHER]\r\nREPINNAME=\r\n", "RepInName", ""},
        {"attribute replacement", "[OTHER]\r\nREPINATTR=2B41\r\n", "RepInAttr", "+"},
        {"not-in list", "[OTHER]\r\nNOTINNAME=2F5C\r\n", "NotInName", "/\\\\"},
        {"SMTP key", "DOMAINCHARS=4G41\r\n", "DomainChars", "\\xFFA"},
        {"hex list bad pair", "[OTHER]\r\nNOTINATTR=4G41\r\n", "NotInAttr", "\\xFFA"},
        {"body escaped", "[MAIL]\r\nURLBODY=1\r\nBODY01=a+b\r\n", "MailBody", "a b\\r\\n"},
        {"body plain", "[MAIL]\r\nBODY01=a+b\r\n", "MailBody", "a+b\\r\\n"},
        {"body gap", "[MAIL]\r\nBODY01=x\r\nBODY03=y\r\n", "MailBody", "x\\r\\n\\r\\ny\\r\\n"},
        {"error body always escaped", "[ONERROR]\r\nBODY01=50%25+off\r\n", "ErrorBody", "50% off\\r\\n"},
        {"pcl commands never", "[PCL]\r\nCMD01=%25a+b\r\nCMD02=c\r\n", "PclCmd", "%25a+b\\r\\nc\\r\\n"},
        {"user extensions", "[OTHER]\r\nUSEREXTENSIONS=.doc .htm\r\n", "OutputExtensions",
         ".pdf\\r\\n.rtf\\r\\n.asc\\r\\n.txt\\r\\n.xls\\r\\n.xlsx\\r\\n.tif\\r\\n.zip\\r\\n.doc\\r\\n."
         "htm\\r\\n"},
        {"lower-case names", "[lpd]\r\nport=9100\r\n", "LpdPort", "9100"},
        {"first occurrence wins", "[LPD]\r\nPORT=600\r\nPORT=700\r\n", "LpdPort", "600"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The hex keys such as REPINNAME hold one hex pair per character, and a pair that is not
        // hex gives the byte shown as \xFF. BODY lines are joined with CR LF, and a missing number
        // gives an empty line. MAIL decodes + and % only with URLBODY=1, ONERROR always decodes
        // them, and PCL never does. USEREXTENSIONS are added after the built-in list.
        const TIniDesc Desc = WithOnly(C.Extra);
        ASSERT_TRUE(Desc.Valid);
        EXPECT_EQ(FieldLine(Desc, C.Field), C.Value);
    }
    // Besides their text, the float members are compared exactly with the pitch table's entries.
    EXPECT_EQ(WithOnly("[LANDSCAPE]\r\nMINCPI=3\r\n").Landscape.MinCpi, 13.3f);
    EXPECT_EQ(WithOnly("[LANDSCAPE]\r\nMAXLPI=7\r\n").Landscape.MaxLpi, 0.0f);
}

TEST(IniDesc, ZipPasswordPlainOrScrambled) {
    TCryptBase Crypt;
    Crypt.FSetPlain("secret");
    // Scrambling "secret" gives the form a settings file holds for it.
    const std::string Scrambled = Crypt.Crypt();
    // A hex text that fails the check is a password someone typed.
    std::string Damaged = Scrambled;
    // Changing only the last character keeps the text hex and its length but makes it differ from
    // the scrambled form.
    Damaged.back() = Damaged.back() == '0' ? '1' : '0';

    struct Case {
        const char* Name;
        std::string Stored;
        std::string Password;
    };
    const Case Cases[] = {
        {"plain", "secret", "secret"},
        {"plain with blank", "my pass", "my pass"},
        {"scrambled", Scrambled, "secret"},
        {"hex that fails the check", Damaged, Damaged},
        {"digits only", "12345678901234", "12345678901234"},
        {"empty", "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Text = "[ZIP]\r\nPASSWORD=" + C.Stored + "\r\n";
        EXPECT_EQ(WithOnly(Text).ZipPassword, C.Password);
        // IsPlainZipPassword is true for every non-empty value that is not the scrambled form,
        // including all-digit text and the damaged hex. An empty value is not plain.
        EXPECT_EQ(IsPlainZipPassword(TPinFile::FromText(Text), IniZip::Section, IniZip::Password),
                  !C.Stored.empty() && C.Stored != Scrambled);
    }
}

// The template password, once built in, is a setting: scrambled or plain.
TEST(IniDesc, SpreadsheetPasswordAndTimeLimit) {
    TCryptBase Crypt;
    Crypt.FSetPlain("tpl-pw");
    // A scrambled EXLPASSWORD is unscrambled, and an EXLTIMELIMIT inside its range is kept.
    const TIniDesc Scrambled = WithOnly("[PDF]\r\nEXLPASSWORD=" + Crypt.Crypt() + "\r\nEXLTIMELIMIT=30\r\n");
    EXPECT_EQ(Scrambled.ExlPassword, "tpl-pw");
    EXPECT_EQ(Scrambled.ExlTimeLimit, 30);
    const TIniDesc Bad = WithOnly("[PDF]\r\nEXLPASSWORD=\r\nEXLTIMELIMIT=-5\r\n");
    // An empty EXLPASSWORD falls back to the built-in template password, and a negative time limit
    // to 600.
    EXPECT_EQ(Bad.ExlPassword, "k2w");
    EXPECT_EQ(Bad.ExlTimeLimit, 600);
}

// Numbers outside the listener only shape the work that uses them: a value
// that cannot be used takes its default and is named once, and the
// settings stay valid.
TEST(IniDesc, UnusableValuesTakeTheirDefaultsWithAWarning) {
    struct Case {
        const char* Name;
        std::string Extra;
        std::string Field; // as FieldLines names it
        std::string Value; // the value used
        std::string Warning;
    };
    // Each case expects the value used and exactly one warning quoting the key, value, range and
    // default. 99999999999 does not fit 32 bits and is treated as out of range instead of
    // wrapping. KEEPDAYS 5000 lies within 0 to 36500 and draws no warning.
    const Case Cases[] = {
        {"SMTP port negative", "[SMTP]\r\nPORT=-25\r\n", "SmtpPort", "25",
         "[SMTP] PORT=-25 is not a whole number from 1 to 65535; the default 25 is used."},
        {"POP3 port a fraction", "[POP3]\r\nPORT=110.5\r\n", "Pop3Port", "110",
         "[POP3] PORT=110.5 is not a whole number from 1 to 65535; the default 110 is used."},
        {"absurd SMTP delay", "[SMTP]\r\nDELAY=99999999\r\n", "SmtpDelay", "5",
         "[SMTP] DELAY=99999999 is not a whole number from 0 to 9999; the default 5 is used."},
        {"SMTP retries past 32 bits", "[SMTP]\r\nRETRY=99999999999\r\n", "SmtpRetry", "3",
         "[SMTP] RETRY=99999999999 is not a whole number from 0 to 100; the default 3 is used."},
        {"purge hour 24", "[PURGE]\r\nHOURS=24\r\n", "PurgeHours", "6",
         "[PURGE] HOURS=24 is not a whole number from 0 to 23; the default 6 is used."},
        {"negative retention", "[GENERAL]\r\nKEEPDAYS=-1\r\n", "KeepDays", "999",
         "[GENERAL] KEEPDAYS=-1 is not a whole number from 0 to 36500; the default 999 is used."},
        {"long retention is kept", "[GENERAL]\r\nKEEPDAYS=5000\r\n", "KeepDays", "5000", ""},
        {"template time of a week", "[PDF]\r\nEXLTIMELIMIT=604800\r\n", "ExlTimeLimit", "600",
         "[PDF] EXLTIMELIMIT=604800 is not a whole number from 1 to 86400; the default 600 is used."},
        {"template time zero", "[PDF]\r\nEXLTIMELIMIT=0\r\n", "ExlTimeLimit", "600",
         "[PDF] EXLTIMELIMIT=0 is not a whole number from 1 to 86400; the default 600 is used."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A case of its own [SMTP] section is the whole file.
        const TIniDesc Desc = C.Extra.starts_with("[SMTP]") ? FromText(C.Extra) : WithOnly(C.Extra);
        // Whatever the value, a field outside the listener never makes the settings invalid.
        ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
        EXPECT_EQ(FieldLine(Desc, C.Field), C.Value);
        if (C.Warning.empty())
            EXPECT_TRUE(Desc.Warnings.empty());
        else
            EXPECT_EQ(Desc.Warnings, TStringList{C.Warning});
    }
}

TEST(IniDesc, ZipPasswordIsWrittenScrambled) {
    KvTempDir Dir;
    const std::string Ini = Dir.Path("Korvel.ini");
    {
        TPinFile File(Ini);
        // [SMTP] PORT makes the file acceptable, so TIniDesc(Ini) below gets as far as the
        // password.
        File.WriteString(IniSmtp::Section, IniSmtp::Port, "25");
        WriteZipPassword(File, IniZip::Section, IniZip::Password, "Top Secret");
        File.UpdateFile();
    }
    const TPinFile File(Ini);
    const std::string Stored = File.ReadString(IniZip::Section, IniZip::Password, "");
    EXPECT_EQ(Stored.find("Top"), std::string::npos);
    // Ten plain characters give 30 stored ones, and "Top" does not appear in them.
    EXPECT_EQ(Stored.size(), 2 * 10 + 10u);
    EXPECT_EQ(File.ReadCrypt(IniZip::Section, IniZip::Password, ""), "Top Secret");
    // Both ReadCrypt and the description unscramble the stored text back to the plain password.
    EXPECT_EQ(TIniDesc(Ini).ZipPassword, "Top Secret");
}

TEST(IniDesc, ScrambledPasswords) {
    TCryptBase Crypt;
    Crypt.FSetPlain("owner");
    const std::string Master = Crypt.Crypt();
    Crypt.FSetPlain("pop pass");
    const std::string Pop3 = Crypt.Crypt();
    // MASTER and PASS are both stored scrambled, and each reads back plain with no error text or
    // warning.
    const TIniDesc Desc = WithOnly("[ENCRYPT]\r\nMASTER=" + Master + "\r\n[POP3]\r\nPASS=" + Pop3 + "\r\n");
    EXPECT_EQ(Desc.EncryptMaster, "owner");
    EXPECT_EQ(Desc.Pop3Pass, "pop pass");
    EXPECT_TRUE(Desc.Pop3PassError.empty());
    EXPECT_TRUE(Desc.EncryptError.empty());
    EXPECT_TRUE(Desc.Warnings.empty());
}

// A password that does not unscramble (another installation's key, plain
// text, not hex) is never taken as an empty password, nor does it stop the
// whole system: the settings stay valid, the field is empty, and the reason
// names the key (never the value) for the work that needs it.
TEST(IniDesc, UnreadablePasswordsFailOnlyTheirWork) {
    // secret-in-clear is not hex and cannot be unscrambled. The field stays empty, the reason goes
    // to Pop3PassError, and the single warning tells what fails without quoting the value.
    const TIniDesc Pop3 = WithOnly("[POP3]\r\nPASS=secret-in-clear\r\n");
    ASSERT_TRUE(Pop3.Valid) << Pop3.ErrorText;
    EXPECT_EQ(Pop3.Pop3Pass, "");
    EXPECT_NE(Pop3.Pop3PassError.find("[POP3] PASS cannot be read"), std::string::npos) << Pop3.Pop3PassError;
    EXPECT_TRUE(Pop3.EncryptError.empty());
    ASSERT_EQ(Pop3.Warnings.size(), 1u);
    EXPECT_EQ(Pop3.Warnings[0].find("secret-in-clear"), std::string::npos);
    EXPECT_NE(Pop3.Warnings[0].find("POP3 logins fail"), std::string::npos);

    // ZZ is not hex, so USER cannot be read. Its reason goes to EncryptError alone, and
    // Pop3PassError stays empty.
    const TIniDesc Pdf = WithOnly("[ENCRYPT]\r\nUSER=ZZ0102030405060708\r\n");
    ASSERT_TRUE(Pdf.Valid) << Pdf.ErrorText;
    EXPECT_EQ(Pdf.EncryptUser, "");
    EXPECT_NE(Pdf.EncryptError.find("[ENCRYPT] USER cannot be read"), std::string::npos) << Pdf.EncryptError;
    EXPECT_TRUE(Pdf.Pop3PassError.empty());
}

TEST(IniDesc, CommaLists) {
    struct Case {
        const char* Name;
        const char* In;
        TStringList Items;
        const char* Text;
    };
    // ParseCommaList splits at commas and at runs of blanks or tabs, and a blank beside a comma
    // belongs to the separator. Empty items between or after commas are kept. Double quotes group
    // blanks, a doubled quote gives one quote, and an unclosed quote runs to the end.
    // CommaListText joins with commas and quotes only items that hold a blank or a quote, so "a b"
    // comes back quoted.
    const Case Cases[] = {
        {"commas", "a,b,c", {"a", "b", "c"}, "a,b,c"},
        {"blanks", "  a  b\tc ", {"a", "b", "c"}, "a,b,c"},
        {"comma and blank", "A, B", {"A", "B"}, "A,B"},
        {"quoted blank", "\"a b\",c", {"a b", "c"}, "\"a b\",c"},
        {"doubled quote", "\"x\"\"y\"", {"x\"y"}, "\"x\"\"y\""},
        {"final comma", "a,", {"a", ""}, "a,"},
        {"empty between", "a,,b", {"a", "", "b"}, "a,,b"},
        {"unclosed quote", "\"a b", {"a b"}, "\"a b\""},
        {"empty", "", {}, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ParseCommaList(C.In), C.Items);
        EXPECT_EQ(CommaListText(C.Items), C.Text);
    }
}

TEST(IniDesc, PitchTables) {
    const float Lpi[] = {3, 4, 6, 7.5f, 8, 9, 12, 0};
    const float Cpi[] = {5, 10, 12, 13.3f, 15, 16.7f, 18, 20, 0};
    // The second argument is an index into the same table, used when the first is out of range.
    // One past the end with 2 gives Lpi[2], that is 6, and with 4 gives Cpi[4], that is 15.
    for (int I = 0; I < LpiTableSize; ++I)
        EXPECT_EQ(LpiFromIndex(I, 2), Lpi[I]) << I;
    for (int I = 0; I < CpiTableSize; ++I)
        EXPECT_EQ(CpiFromIndex(I, 1), Cpi[I]) << I;
    EXPECT_EQ(LpiFromIndex(LpiTableSize, 2), 6.0f);
    EXPECT_EQ(CpiFromIndex(CpiTableSize, 4), 15.0f);
}

// Each checked number's entry is what the reader does: its bounds are
// taken as they stand, one past either bound is refused (a listener value)
// or replaced by the entry's default with a warning.
TEST(IniDesc, CheckedNumbersKeepToTheirEntry) {
    int Checked = 0;
    // Walks every table field that has a range check. Both bounds must read as themselves with no
    // warning.
    for (const TIniDescField& F : TIniDesc::Fields()) {
        if (F.Check == TIniCheck::None)
            continue;
        ++Checked;
        SCOPED_TRACE(std::string(F.Name));
        const std::string Section = "[" + std::string(F.Section) + "]\r\n";
        // A key of [SMTP] makes the whole file; any other joins the least one.
        const auto Read = [&](int64_t Value) {
            const std::string Line = Section + std::string(F.Key) + "=" + std::to_string(Value) + "\r\n";
            // A key of [SMTP] gets a file of its own, because adding it after WithOnly's [SMTP]
            // would form a second section whose keys are passed over.
            return F.Section == IniSmtp::Section ? FromText(Line) : WithOnly(Line);
        };
        // The default is taken from the variant as int32_t, so every checked field must have a
        // whole-number default.
        const std::string Default = std::to_string(std::get<int32_t>(F.Default));
        for (const int64_t Bound : {F.Limits.Min, F.Limits.Max}) {
            const TIniDesc Desc = Read(Bound);
            ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
            EXPECT_EQ(FieldLine(Desc, F.Name), std::to_string(Bound));
            EXPECT_TRUE(Desc.Warnings.empty());
        }
        // Bounds are widened to int64_t before stepping one past them, so a bound at an end of
        // int32_t cannot overflow.
        for (const int64_t Outside : {int64_t(F.Limits.Min) - 1, int64_t(F.Limits.Max) + 1}) {
            const TIniDesc Desc = Read(Outside);
            // A refusing field only has to make the file invalid, and its message is checked in
            // RefusedFiles.
            if (F.Check == TIniCheck::Refuses) {
                EXPECT_FALSE(Desc.Valid) << Outside;
                continue;
            }
            ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
            EXPECT_EQ(FieldLine(Desc, F.Name), Default) << Outside;
            ASSERT_EQ(Desc.Warnings.size(), 1u) << Outside;
            const std::string Range =
                "from " + std::to_string(F.Limits.Min) + " to " + std::to_string(F.Limits.Max);
            EXPECT_NE(Desc.Warnings[0].find(Range), std::string::npos) << Desc.Warnings[0];
        }
    }
    // Fails if the table held no checked field, where the loop would pass without testing
    // anything.
    EXPECT_GT(Checked, 0);
}

// The raster bounds have one home: what a missing key gives is the entry's
// default, 4 and 25, which the configuration program offers too.
TEST(IniDesc, RasterBoundsComeFromTheirEntries) {
    const TIniDesc Desc = WithOnly("");
    for (const auto& [Name, Value] : {std::pair{"RasterLower", 4}, std::pair{"RasterUpper", 25}}) {
        SCOPED_TRACE(Name);
        // FindIniField looks a field up by its FieldLines name, or by section and key with the key
        // matched regardless of case. An unknown key gives nullptr.
        const TIniDescField* F = FindIniField(Name);
        ASSERT_NE(F, nullptr);
        EXPECT_EQ(std::get<int32_t>(F->Default), Value);
        EXPECT_EQ(FieldLine(Desc, Name), std::to_string(Value));
        // The default must lie within the limits offered for the field.
        EXPECT_TRUE(F->OfferedLimits().Holds(Value));
    }
    EXPECT_EQ(FindIniField("PDF", "rasterlower"), FindIniField("RasterLower"));
    EXPECT_EQ(FindIniField("PDF", "NOSUCHKEY"), nullptr);
}

// Code that stands in for an unusable value asks the table for the default:
// the listener's limits and times, the desktop's retention. A name the
// table lacks, or a field that is no whole number, is refused.
TEST(IniDesc, IntegerDefaultsComeFromTheTable) {
    const TIniDesc Desc = WithOnly("");
    for (const auto& [Name, Value] :
         {std::pair{"KeepDays", 999}, std::pair{"LpdTimeout", 10}, std::pair{"LpdMaxJobMb", 2048},
          std::pair{"LpdMaxConnections", 256}, std::pair{"LpdLineTimeout", 30},
          std::pair{"LpdJobTimeout", 60}, std::pair{"LpdAddressShare", 50}}) {
        SCOPED_TRACE(Name);
        // Each default from the table must equal what a file without the key yields, so the table
        // and the reader agree.
        EXPECT_EQ(TIniDesc::IntegerDefault(Name), Value);
        EXPECT_EQ(FieldLine(Desc, Name), std::to_string(Value));
    }
    // No such field; a text, a flag, a field read by a rule of its own.
    for (const std::string_view Name :
         {"NoSuchField", "keepdays", "", "LpdAllow", "LpdAuto", "OutputExtensions"}) {
        SCOPED_TRACE(Name);
        // Names are matched exactly, so lower-case keepdays throws like an unknown name, and an
        // empty name throws too.
        EXPECT_THROW(TIniDesc::IntegerDefault(Name), std::logic_error);
    }
}
