#include "spool/ScsStream.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <vector>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/support/TestSupport.h"

namespace {

const TTransBytes Cp37 = SpoolGen::Cp37Subset();

std::string Detect(const KvTempDir& Dir, std::string_view Bytes, bool Raw) {
    TScsStream S(Dir.Write("job.lpr", Bytes), TScsOpenMode::ReadOnly);
    S.FSetTransTable(&Cp37);
    return S.DetectStreamType(Raw);
}

// Reads a record built from F and returns the stream's state.
struct TDecoded {
    std::string Type;
    TScsAttributes A;
    bool ByExit = false;
};
TDecoded Decode(const SpoolGen::TRecord& F, std::string_view Data = "\x40\x40") {
    KvTempDir Dir;
    TScsStream S(Dir.Write("job.lpr", SpoolGen::Build(Cp37, F) + std::string(Data)), TScsOpenMode::ReadOnly);
    S.FSetTransTable(&Cp37);
    TDecoded D;
    D.Type = S.DetectStreamType(false);
    D.A = S.Attributes();
    D.ByExit = S.ByExitProgram();
    return D;
}

struct TypeCase {
    const char* Name;
    std::string Bytes;
    bool Raw;
    const char* Type;
};

TEST(ScsStream, DetectsTypeFromFirstBytes) {
    const std::string Esc = "\x1B";
    const TypeCase Cases[] = {
        {"escape", Esc + "E", false, "PCL"},
        {"escape on raw port", Esc + "E", true, "PCL"},
        {"carriage return", "\rHello", false, "PCL"},
        {"blank on LPD port", "  INVOICE", false, "EBCDIC"},
        {"blank on raw port", "  INVOICE", true, "PCL"},
        {"printable then escape E at 3", "ab " + Esc + "E", false, "PCL"},
        {"printable on LPD port", "Hello", false, "UNKNOWN"},
        {"printable on raw port", "Hello", true, "PCL"},
        {"NUL", std::string("\0\x2B\xD2", 3), false, "EBCDIC"},
        {"TIFF II, two bytes", "II", false, "TIFF"},
        {"TIFF MM", std::string("MM\0\x2A", 4), false, "TIFF"},
        {"TIFF on raw port", "II", true, "PCL"},
        {"PDF", "%PDF-1.4\n", false, "PDF"},
        {"PDF on raw port", "%PDF-1.4\n", true, "PCL"},
        {"empty", "", false, "UNKNOWN"},
        {"empty raw", "", true, "UNKNOWN"},
        {"high byte", "\x80\x81", true, "UNKNOWN"},
        {"high byte then escape E",
         "\xC1\xC2\xC3\x1B"
         "E",
         false, "UNKNOWN"},
        {"SCS control cut short", "\x2B\xD2\x04\xF1", false, "UNKNOWN"},
        // SPLA0 at byte 8 but a non-zero first byte: no record.
        {"mark without leading zero", std::string("\x01\0\0\0\0\0\0\0\xE2\xD7\xD3\xC1\xF0\0\0\0", 16), false,
         "UNKNOWN"},
        // Leading zero and SPLA0 but only 15 bytes: no record, a NUL start.
        {"mark in 15 bytes", std::string("\0\0\0\0\0\0\0\0\xE2\xD7\xD3\xC1\xF0\0\0", 15), false, "EBCDIC"},
    };
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
    }
}

TEST(ScsStream, DeviceTypeChoosesBetweenScsAndPcl) {
    struct Case {
        const char* Name;
        std::string Dev, Object, Flag, UserObject;
        const char* Type;
    };
    const Case Cases[] = {
        {"SCS", "*SCS", "*NONE", "N", "", "EBC400"},
        {"SCS, flag, no exit program", "*SCS", "*NONE", "Y", "", "EBC400"},
        {"SCS by exit program, no flag", "*SCS", "*NONE", "N", "*KORVEL", "EBC400"},
        {"SCS by exit program, flag", "*SCS", "*NONE", "Y", "*KORVEL", "PCL400"},
        {"SCS by exit program, object", "*SCS", "HPPCL", "N", "*KORVEL", "PCL400"},
        {"USERASCII", "*USERASCII", "*NONE", "N", "", "PCL400"},
        {"AFPDS", "*AFPDS", "*NONE", "N", "", "EBC400"},
        {"AFPDS by exit program", "*AFPDS", "*NONE", "N", "*KORVEL", "PCL400"},
        {"IPDS", "*IPDS", "*NONE", "N", "", "EBC400"},
        {"blank device type", "", "*NONE", "N", "*KORVEL", "UNKNOWN"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SpoolGen::TRecord F;
        F.DeviceType = C.Dev;
        F.ScsAsPclObject = C.Object;
        F.ScsAsPclFlag = C.Flag;
        F.UserObject = C.UserObject;
        const TDecoded D = Decode(F);
        EXPECT_EQ(D.Type, C.Type);
        EXPECT_EQ(D.ByExit, C.UserObject == "*KORVEL");
    }
}

TEST(ScsStream, DecodesAttributeRecord) {
    SpoolGen::TRecord F;
    F.UserDefinedData = "EMA=a.b@c.de EML=37";
    const TDecoded D = Decode(F);
    EXPECT_EQ(D.Type, "EBC400");
    EXPECT_EQ(D.A.HostJobName, "QPADEV0001");
    EXPECT_EQ(D.A.HostJobUser, "JSMITH");
    EXPECT_EQ(D.A.HostJobNumber, "123456");
    EXPECT_EQ(D.A.HostFileName, "QSYSPRT");
    EXPECT_EQ(D.A.HostFileNumber, "7");
    EXPECT_EQ(D.A.FormType, "*STD");
    EXPECT_EQ(D.A.UserData, "INVOICE");
    EXPECT_EQ(D.A.OutputQueue, "PRT01");
    EXPECT_EQ(D.A.HostDateShort, "20240315093012");
    EXPECT_EQ(D.A.DeviceFile, "QSYSPRT");
    EXPECT_EQ(D.A.ProgramName, "INVPGM");
    EXPECT_EQ(D.A.PrintText, "Monthly invoices");
    EXPECT_EQ(D.A.DeviceType, "*SCS");
    EXPECT_EQ(D.A.HostJobUsct, "ACCT01");
    EXPECT_EQ(D.A.UserDefinedData, "EMA=a.b@c.de EML=37");
    EXPECT_EQ(D.A.UserObject, "");
    EXPECT_EQ(D.A.HostPages, 12);
    EXPECT_EQ(D.A.LinesPer10In, 60);
    EXPECT_EQ(D.A.CharsPer10In, 100);
    // 66 lines at 6 lpi, 132 columns at 10 cpi.
    EXPECT_EQ(D.A.PageHeight, 15840);
    EXPECT_EQ(D.A.PageWidth, 19008);
    EXPECT_EQ(D.A.HostOrient, 1);
    EXPECT_FALSE(D.A.ScsAsPclFlag);
    EXPECT_FALSE(D.A.ScsAsPclObject);
}

TEST(ScsStream, TextFallbacks) {
    SpoolGen::TRecord F;
    F.UserData = "";
    F.ProgramName = "";
    const TDecoded D = Decode(F);
    EXPECT_EQ(D.A.UserData, "BlankUserData");
    EXPECT_EQ(D.A.ProgramName, "QSYSPRT");
}

TEST(ScsStream, TextEndsAtFirstUnmappedByteAndIsTrimmed) {
    KvTempDir Dir;
    TScsStream S(Dir.Write("x.lpr", ""), TScsOpenMode::ReadOnly);
    S.FSetTransTable(&Cp37);
    // blank, A, B, unmapped 0x01, C
    EXPECT_EQ(S.EbcdicTextAt("\x40\xC1\xC2\x01\xC3", 0, 5), "AB");
    EXPECT_EQ(S.EbcdicTextAt("\x40\x40\xC1\x40\xC2\x40", 0, 6), "A B");
    EXPECT_THROW(S.EbcdicTextAt("\x40\x40", 1, 5), KvError);
}

TEST(ScsStream, PageRange) {
    struct Case {
        int32_t Pages, Start, End, WantStart, WantEnd;
    };
    const Case Cases[] = {
        {12, 0, 0, 1, 12}, {12, 3, 20, 3, 12}, {12, -1, 5, 5, 5},
        {12, 2, 4, 2, 4},  {12, 0, 5, 1, 12},  {12, 3, -2, 3, 12},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Start << ".." << C.End);
        SpoolGen::TRecord F;
        F.TotalPages = C.Pages;
        F.StartPage = C.Start;
        F.EndPage = C.End;
        const TDecoded D = Decode(F);
        EXPECT_EQ(D.A.RangeStart, C.WantStart);
        EXPECT_EQ(D.A.RangeEnd, C.WantEnd);
    }
}

TEST(ScsStream, DateCentury) {
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case Cases[] = {
        {"1240102030405", "20240102030405"},
        {"0991231235959", "19991231235959"},
        {"2240102030405", "20240102030405"},
    };
    for (const auto& C : Cases) {
        SpoolGen::TRecord F;
        F.DateTime = C.In;
        EXPECT_EQ(Decode(F).A.HostDateShort, C.Out) << C.In;
    }
}

TEST(ScsStream, PageSize) {
    struct Case {
        const char* Name;
        std::string Method, Unit, Length, Width;
        int32_t Lpi, Cpi, WantWidth, WantHeight, WantOrient;
    };
    const Case Cases[] = {
        {"rows and columns", "*ROWCOL", "*INCH", "6600000", "13200000", 60, 100, 19008, 15840, 1},
        {"inches", "*UOM", "*INCH", "1100000", "850000", 60, 100, 12240, 15840, 2},
        {"inches, padded method", "*UOM      ", "*INCH", "1100000", "850000", 60, 100, 12240, 15840, 2},
        // 29.7 x 21.0 cm: 29.7 * 1440 / 2.54 = 16837.79..., 21 * 1440 / 2.54 = 11905.51...
        {"centimetres", "*UOM", "*CM", "2970000", "2100000", 60, 100, 11905, 16837, 2},
        {"other unit keeps rows and columns", "*UOM", "*MM", "6600000", "8000000", 80, 150, 7680, 11880, 2},
        {"equal sizes", "*UOM", "*INCH", "1000000", "1000000", 60, 100, 14400, 14400, 1},
        // 14400 / 75 = 192 per line (integer division first), 14400 / 170 = 84 per column.
        {"integer division first", "*ROWCOL", "*INCH", "5100000", "8000000", 75, 170, 6720, 9792, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SpoolGen::TRecord F;
        F.MeasureMethod = C.Method;
        F.UnitOfMeasure = C.Unit;
        F.PageLength = C.Length;
        F.PageWidth = C.Width;
        F.LinesPer10In = C.Lpi;
        F.CharsPer10In = C.Cpi;
        const TDecoded D = Decode(F);
        EXPECT_EQ(D.A.PageWidth, C.WantWidth);
        EXPECT_EQ(D.A.PageHeight, C.WantHeight);
        EXPECT_EQ(D.A.HostOrient, C.WantOrient);
    }
}

TEST(ScsStream, HugePackedPageSizeStaysInRange) {
    SpoolGen::TRecord F;
    F.MeasureMethod = "*UOM";
    F.PageLength = "999999999999999";
    F.PageWidth = "999999999999999";
    F.PageWidthSign = 0xD;
    const TDecoded D = Decode(F);
    EXPECT_EQ(D.A.PageHeight, 2147483647);
    EXPECT_EQ(D.A.PageWidth, -2147483647 - 1);
}

TEST(ScsStream, PackedSign) {
    struct Case {
        unsigned Sign;
        float Value;
    };
    // 0xB and 0xD mark negative values; 0xC, 0xF, 0xA and 0xE positive ones.
    const Case Cases[] = {{0xF, 11.5f}, {0xC, 11.5f},  {0xA, 11.5f},
                          {0xE, 11.5f}, {0xD, -11.5f}, {0xB, -11.5f}};
    for (const auto& C : Cases) {
        const std::string P = SpoolGen::Packed15("1150000", C.Sign);
        EXPECT_FLOAT_EQ(TScsStream::PackedAt(P, 0, 15, 5), C.Value) << std::hex << C.Sign;
    }
    EXPECT_FLOAT_EQ(TScsStream::PackedAt(SpoolGen::Packed15("123456789012345"), 0, 15, 5), 1234567890.12345f);
    EXPECT_THROW(TScsStream::PackedAt("\x01\x0F", 0, 15, 5), KvError);
}

TEST(ScsStream, UndecodableRecordsFailWith999) {
    struct Case {
        const char* Name;
        SpoolGen::TRecord F;
    };
    std::vector<Case> Cases;
    {
        SpoolGen::TRecord F;
        F.DateTime = "";
        Cases.push_back({"blank date", F});
    }
    {
        SpoolGen::TRecord F;
        F.LinesPer10In = 0;
        Cases.push_back({"zero lines per inch", F});
    }
    {
        SpoolGen::TRecord F;
        F.CharsPer10In = 0;
        Cases.push_back({"zero characters per inch", F});
    }
    {
        SpoolGen::TRecord F;
        F.Length = 3724;
        Cases.push_back({"record shorter than its fields", F});
    }
    {
        SpoolGen::TRecord F;
        F.Length = 16;
        Cases.push_back({"record of 16 bytes", F});
    }
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            Decode(C.F);
            ADD_FAILURE() << "no error";
        } catch (const KvError& E) {
            EXPECT_EQ(E.Code(), 999);
        }
    }
}

TEST(ScsStream, FailingFieldKeepsLaterValues) {
    KvTempDir Dir;
    SpoolGen::TRecord Good;
    SpoolGen::TRecord Bad;
    Bad.JobName = "OTHER";
    Bad.DateTime = "";
    Bad.DeviceType = "*USERASCII";
    const std::string GoodPath = Dir.Write("a.lpr", SpoolGen::Build(Cp37, Good));
    TScsStream S(GoodPath, TScsOpenMode::ReadWrite);
    S.FSetTransTable(&Cp37);
    S.DetectStreamType(false);
    S.Seek(0);
    S.Write(SpoolGen::Build(Cp37, Bad));
    EXPECT_THROW(S.DetectStreamType(false), KvError);
    EXPECT_EQ(S.Attributes().HostJobName, "OTHER"); // before the date: replaced
    EXPECT_EQ(S.Attributes().DeviceType, "*SCS");   // after the date: kept
}

TEST(ScsStream, TruncatedRecordDecodesNothing) {
    SpoolGen::TRecord F;
    F.Length = 5000;
    KvTempDir Dir;
    const std::string Record = SpoolGen::Build(Cp37, F);
    TScsStream S(Dir.Write("job.lpr", Record.substr(0, 4000)), TScsOpenMode::ReadOnly);
    S.FSetTransTable(&Cp37);
    EXPECT_EQ(S.DetectStreamType(false), "UNKNOWN");
    EXPECT_TRUE(S.Attributed());
    EXPECT_EQ(S.Attributes().HostJobName, "");
}

TEST(ScsStream, MissingTableIsAnError) {
    KvTempDir Dir;
    TScsStream S(Dir.Write("job.lpr", SpoolGen::Build(Cp37, SpoolGen::TRecord{})), TScsOpenMode::ReadOnly);
    EXPECT_THROW(S.DetectStreamType(false), KvError);
}

// TIFF files with Dirs directories chained (each with one entry).
std::string Tiff(bool Big, const std::vector<uint32_t>& Next, uint32_t First) {
    auto U32 = [&](uint32_t V) {
        return Big ? SpoolGen::U32BE(V)
                   : std::string{static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                                 static_cast<char>(V >> 24)};
    };
    auto U16 = [&](uint16_t V) {
        return Big ? std::string{static_cast<char>(V >> 8), static_cast<char>(V)}
                   : std::string{static_cast<char>(V), static_cast<char>(V >> 8)};
    };
    std::string T = Big ? "MM" : "II";
    T += U16(42);
    T += U32(First);
    // Directory i sits at 8 + 18 i: one entry of 12 bytes, then its next offset.
    for (const uint32_t N : Next)
        T += U16(1) + std::string(12, '\x01') + U32(N);
    return T;
}

TEST(ScsStream, CountsTiffPages) {
    struct Case {
        const char* Name;
        std::string Bytes;
        int Pages;
    };
    const Case Cases[] = {
        {"three, big-endian", Tiff(true, {26, 44, 0}, 8), 3},
        {"three, little-endian", Tiff(false, {26, 44, 0}, 8), 3},
        {"first offset 0", Tiff(true, {0}, 0), 0},
        {"directory pointing to itself", Tiff(true, {8}, 8), 1},
        {"loop of two", Tiff(false, {26, 8}, 8), 2},
        {"offset beyond the file", Tiff(true, {900000}, 8), 1},
        {"entry count beyond the file", std::string("MM\0\x2A\0\0\0\x08\xFF\xFF", 10), 1},
        {"header only", "II", 0},
    };
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScsStream S(Dir.Write("t.lpr", C.Bytes), TScsOpenMode::ReadOnly);
        EXPECT_EQ(S.DetectStreamType(false), "TIFF");
        EXPECT_EQ(S.CountTiffPages(), C.Pages);
    }
}

// SCS as host programs and print sessions send it, without a leading NUL,
// is EBCDIC; ASCII text, PCL, PDF, TIFF and noise are decided as before.
TEST(ScsStream, ScsWithoutLeadingNulIsEbcdicButAsciiTextIsNot) {
    const std::string Esc = "\x1B";
    // clang-format off
    const TypeCase Cases[] = {
        // EBCDIC text first: INVOICE 1234, NL, FF.
        {"letters", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\xF1\xF2\xF3\xF4\x15\x0C", false, "EBCDIC"},
        {"letters, one byte, new line", "\xC1\x15", false, "EBCDIC"},
        {"EBCDIC blank", "\x40\x40\xC1\xC2\x15", false, "EBCDIC"},
        // USER: PKA6039  T.D.C.J. NL: EBCDIC punctuation that is ASCII z and K.
        {"report heading",
         "\xE4\xE2\xC5\xD9\x7A\x40\xD7\xD2\xC1\xF6\xF0\xF3\xF9\x40\x40\xE3\x4B\xC4\x4B\xC3\x4B\xD1\x4B\x15",
         false, "EBCDIC"},
        // Groesse 12 in code page 1141: o umlaut 0x6A, sharp s 0xA1.
        {"national letters", "\xC7\x99\x6A\xA1\x85\x40\xF1\xF2\x15", false, "EBCDIC"},
        // SCS controls first: NL, FF, a CSP sequence (count 4 with its
        // parameters), a presentation position.
        {"new line", "\x15\xC1\xC2\xC3\x40\xF1", false, "EBCDIC"},
        {"form feed", "\x0C\xC8\x85\x93\x93\x96\x15", false, "EBCDIC"},
        {"CSP sequence", std::string("\x2B\xD2\x04\x29\x00\x00" "\xC1\xC2\xC3\x40\xF1\x15", 12), false,
         "EBCDIC"},
        {"presentation position", "\x34\xC0\x0A" "\xC8\x85\x93\x93\x96\x25", false, "EBCDIC"},
        {"letters on raw port", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\xF1\x15", true, "EBCDIC"},
        // What every earlier rule decides stays.
        {"EBCDIC blank on raw port", "\x40\xC1\xC2", true, "PCL"},
        {"CSP on raw port", "\x2B\xD2\x04\x29\x00\x00\xC1", true, "PCL"},
        {"leading NUL", std::string("\0\xC1\xC2", 3), false, "EBCDIC"},
        {"PCL", Esc + "E" + Esc + "&l0O", false, "PCL"},
        {"PDF", "%PDF-1.7\n", false, "PDF"},
        {"TIFF", std::string("II\x2A\0", 4), false, "TIFF"},
        // ASCII text stays what it was: unknown on the LPD port.
        {"ASCII text", "Hello world\r\n", false, "UNKNOWN"},
        {"ASCII text after a form feed", "\x0CMonthly report, page 1\r\n", false, "UNKNOWN"},
        {"ASCII text after a new line byte", "\x15Sales by region 2026\r\n", false, "UNKNOWN"},
        {"PJL", "@PJL JOB NAME=\"x\"\r\n@PJL ENTER LANGUAGE=PCL\r\n", false, "UNKNOWN"},
        {"ASCII at sign", "@Home 12 items\r\n", false, "UNKNOWN"},
        {"CP1252 umlaut first", "\xDC" "bersicht der Konten 2026\r\n", false, "UNKNOWN"},
        {"CP1252 upper case", "\xC4NDERUNGEN IM JUNI\r\n", false, "UNKNOWN"},
        {"high bytes then escape E", "\xC1\xC2\xC3\x1B" "E", false, "UNKNOWN"},
        {"lone form feed", "\x0C", false, "UNKNOWN"},
        {"binary", std::string("\xC1\x00\x01\x02\x03\xFF\xFE\x10\x11\x12", 10), false, "UNKNOWN"},
    };
    // clang-format on
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
    }
}

// Text written on a PC is refused as an unknown type in every code page,
// however many of its bytes fall where EBCDIC has its letters; host SCS,
// with or without a leading NUL, is still EBCDIC.
TEST(ScsStream, PcTextInAnyEncodingIsNotScs) {
    // clang-format off
    const TypeCase Cases[] = {
        {"ASCII", "Sales by region, June 2026\r\n", false, "UNKNOWN"},
        // Uebersicht der Konten fuer Maerz; ETAT DES COMPTES A PAYER.
        {"CP1252", "\xDC" "bersicht der Konten f\xFCr M\xE4rz\r\n", false, "UNKNOWN"},
        {"CP1252 capitals", "\xC9TAT DES COMPTES \xC0 PAYER\r\n", false, "UNKNOWN"},
        // A sales report for June, customer line; an invoice number in capitals.
        {"CP1251",
         "\xCE\xD2\xD7\xC5\xD2 \xCE \xCF\xD0\xCE\xC4\xC0\xC6\xC0\xD5 \xC7\xC0 \xC8\xDE\xCD\xDC 2026\r\n"
         "\xCA\xEB\xE8\xE5\xED\xF2: \xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8\xEA\xE0\r\n", false, "UNKNOWN"},
        {"CP1251 capitals", "\xD1\xD7\xC5\xD2 \xCD\xCE\xCC\xC5\xD0 12\r\n", false, "UNKNOWN"},
        {"CP1253 Greek", "\xD4\xE9\xEC\xEF\xEB\xFC\xE3\xE9\xEF \xF0\xFE\xEB\xE7\xF3\xE7\xF2 12\r\n", false,
         "UNKNOWN"},
        {"KOI8-R, LF only", "\xEF\xD4\xDE\xA3\xD4 \xCF \xD0\xD2\xCF\xC4\xC1\xD6\xC1\xC8\n", false, "UNKNOWN"},
        {"UTF-8 Latin", "\xC3\x9C" "bersicht der Konten f\xC3\xBCr M\xC3\xA4rz\n", false, "UNKNOWN"},
        {"UTF-8 Cyrillic",
         "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xBE \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB4\xD0\xB0\xD0\xB6"
         "\xD0\xB0\xD1\x85\n", false, "UNKNOWN"},
        {"UTF-8 Cyrillic capitals", "\xD0\xA1\xD0\xA7\xD0\x95\xD0\xA2 \xD0\x9D\xD0\x9E\xD0\x9C\xD0\x95\xD0\xA0 12\n",
         false, "UNKNOWN"},
        {"UTF-8 Greek",
         "\xCE\xA4\xCE\xB9\xCE\xBC\xCE\xBF\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xB9\xCE\xBF \xCF\x80\xCF\x8E\xCE\xBB"
         "\xCE\xB7\xCF\x83\xCE\xB7\xCF\x82 12\n", false, "UNKNOWN"},
        {"UTF-8 Greek, one word without a blank", "\xCE\xA4\xCE\x99\xCE\x9C\xCE\x9F\xCE\x9B\xCE\x9F\xCE\x93\xCE\x99",
         false, "UNKNOWN"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF\xD0\xA1\xD1\x87\xD0\xB5\xD1\x82 12\n", false, "UNKNOWN"},
        {"UTF-8 with BOM, ASCII after it", "\xEF\xBB\xBFInvoice 12\n", false, "UNKNOWN"},
        {"UTF-16 with BOM", std::string("\xFF\xFEI\0n\0v\0", 8), false, "UNKNOWN"},
        // Host SCS: a report heading padded with EBCDIC blanks, page number,
        // new line, then a line of national letters (code page 1141).
        {"SCS report heading",
         "\xD9\xC5\xC3\xC8\xD5\xE4\xD5\xC7\x40\x61\x40\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\x40\x40\x40\x40\x40\x40"
         "\x40\x40\x40\xE2\xC5\xC9\xE3\xC5\x40\xF1\x15\xD2\xA4\x95\x84\x85\x7A\x40\xD4\xD0\x93\x93\x85\x99\x40"
         "\x50\x40\xE2\x6A\x88\x95\x85\x15\x0C", false, "EBCDIC"},
        {"SCS heading after NUL", std::string("\0\xD9\xC5\xC3\xC8\xD5\xE4\xD5\xC7\x40\xF1\x15", 12), false,
         "EBCDIC"},
        // Set line density and page width first, then text.
        {"SCS controls first",
         std::string("\x2B\xC6\x02\x06\x2B\xD2\x04\x48\x00\x84\x15\xE4\xE2\xC5\xD9\x7A\x40\xD7\xD2\xC1\xF6\xF0"
                     "\xF3\xF9\x40\x40\xE3\x4B\xC4\x4B\x15", 31), false, "EBCDIC"},
    };
    // clang-format on
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
    }
}

// A head without one EBCDIC blank or SCS line end is no host data, however
// its letters read: an 8-bit PC file of fields parted by semicolons whose
// first line runs past the judged head has every letter where EBCDIC has
// its letters.
TEST(ScsStream, HeadWithoutHostBlankOrLineEndIsNotScs) {
    // One field of a customer list, repeated past the head: the name, ";".
    const auto Line = [](std::string_view Field) {
        std::string Out;
        while (Out.size() < 300)
            Out += std::string(Field) + ";";
        return Out + "\r\n";
    };
    // clang-format off
    const TypeCase Cases[] = {
        // Ivanov in CP1251 capitals and small letters, Petrov in KOI8-R,
        // Papadopoulos in CP1253.
        {"CP1251", Line("\xC8\xE2\xE0\xED\xEE\xE2"), false, "UNKNOWN"},
        {"CP1251 capitals", Line("\xC8\xC2\xC0\xCD\xCE\xC2"), false, "UNKNOWN"},
        {"KOI8-R", Line("\xF0\xC5\xD4\xD2\xCF\xD7"), false, "UNKNOWN"},
        {"CP1253", Line("\xD0\xE1\xF0\xE1\xE4\xEF\xF0\xEF\xFD\xEB\xEF\xF2"), false, "UNKNOWN"},
        {"letters alone", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5", false, "UNKNOWN"},
        // The same names as host data: EBCDIC letters with a blank or an
        // SCS line end in the head.
        {"EBCDIC blank", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\xF1", false, "EBCDIC"},
        {"SCS new line", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x15", false, "EBCDIC"},
        {"SCS line feed", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x25", false, "EBCDIC"},
    };
    // clang-format on
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
    }
}

// An 8-bit PC file whose head holds a percent sign or an at sign (0x25 and
// 0x40, where EBCDIC has its line feed and blank) among letters where
// EBCDIC has its letters is still no host data: host text parts its words
// and lines all through its head. SCS stays EBCDIC, with or without its
// leading NUL, down to a job of one short line.
TEST(ScsStream, EightBitTextWithPercentOrAtSignIsNotScs) {
    // Fields parted by semicolons, the first line running past the judged
    // head; Special is the second field.
    const auto Csv = [](std::string_view Field, std::string_view Special) {
        std::string Out = std::string(Field) + ";" + std::string(Special) + ";";
        while (Out.size() < 300)
            Out += std::string(Field) + ";";
        return Out + "\r\n";
    };
    // clang-format off
    const TypeCase Cases[] = {
        // Ivanov; discount 5% (skidka); ivanov@pochta.rf, in CP1251.
        {"CP1251, percent", Csv("\xC8\xE2\xE0\xED\xEE\xE2", "\xD1\xCA\xC8\xC4\xCA\xC0%"), false, "UNKNOWN"},
        {"CP1251, at sign",
         Csv("\xC8\xE2\xE0\xED\xEE\xE2", "\xE8\xE2\xE0\xED\xEE\xE2@\xEF\xEE\xF7\xF2\xE0.\xF0\xF4"), false,
         "UNKNOWN"},
        {"CP1251 capitals, both",
         Csv("\xC8\xC2\xC0\xCD\xCE\xC2", "\xD1\xCA\xC8\xC4\xCA\xC0%@\xCF\xCE\xD7\xD2\xC0"), false, "UNKNOWN"},
        // Petrov; discount%, in KOI8-R.
        {"KOI8-R, percent", Csv("\xF0\xC5\xD4\xD2\xCF\xD7", "\xF3\xCB\xC9\xC4\xCB\xC1%"), false, "UNKNOWN"},
        {"KOI8-R, at sign", Csv("\xF0\xC5\xD4\xD2\xCF\xD7", "\xD0\xC5\xD4\xD2\xCF\xD7@\xD0\xCF\xDE\xD4\xC1"),
         false, "UNKNOWN"},
        // Papadopoulos; discount% (ekptosi), in CP1253.
        {"CP1253, percent",
         Csv("\xD0\xE1\xF0\xE1\xE4\xEF\xF0\xEF\xFD\xEB\xEF\xF2", "\xDD\xEA\xF0\xF4\xF9\xF3\xE7%"), false,
         "UNKNOWN"},
        {"CP1253, at sign", Csv("\xD0\xE1\xF0\xE1\xE4\xEF\xF0\xEF\xFD\xEB\xEF\xF2", "\xF0@\xE1\xE4\xE5"), false,
         "UNKNOWN"},
        // Uebersicht; Rabatt%; Aenderungen@Zentrale, in CP1252.
        {"CP1252, percent", Csv("\xDC" "BERSICHT", "RABATT%"), false, "UNKNOWN"},
        {"CP1252, at sign", Csv("\xC4NDERUNGEN", "M\xDCLLER@ZENTRALE"), false, "UNKNOWN"},
        {"UTF-8, percent", Csv("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2", "5%"), false, "UNKNOWN"},
        // Host SCS: a report heading padded with blanks, then a line of
        // national letters (code page 1141), with and without a leading NUL.
        {"SCS report",
         "\xD9\xC5\xC3\xC8\xD5\xE4\xD5\xC7\x40\x61\x40\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\x40\x40\x40\x40\x40\x40"
         "\xE2\xC5\xC9\xE3\xC5\x40\xF1\x15\xD2\xA4\x95\x84\x85\x7A\x40\xD4\xD0\x93\x93\x85\x99\x15\x0C", false,
         "EBCDIC"},
        {"SCS report after NUL",
         std::string("\0\xD9\xC5\xC3\xC8\xD5\xE4\xD5\xC7\x40\xF1\x15\xD2\xA4\x95\x84\x85\x7A\x15\x0C", 20), false,
         "EBCDIC"},
        // Ruler lines of 132 digits, each ended by a new line, with no blank.
        {"SCS ruler lines", [] {
             std::string Ruler;
             for (int I = 0; I < 132; ++I)
                 Ruler += static_cast<char>(0xF0 + (I + 1) % 10);
             return Ruler + "\x15" + Ruler + "\x15\x0C";
         }(), false, "EBCDIC"},
        // Jobs of one line: INVOICE 1234, NL, FF; TOTAL%, where 0x25 is the
        // SCS line feed; a word of 40 letters and its new line.
        {"one line", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\xF1\xF2\xF3\xF4\x15\x0C", false, "EBCDIC"},
        {"one line, line feed", "\xE3\xD6\xE3\xC1\xD3\x25", false, "EBCDIC"},
        {"one long word", std::string(40, '\xC1') + "\x15\x0C", false, "EBCDIC"},
    };
    // clang-format on
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
    }
}

// Double-byte PC text aligned with ideographic blanks (Shift-JIS 81 40,
// Big5 A1 40: their second byte is the EBCDIC blank) and short 8-bit texts
// whose one break is a percent or at sign are no host data; host text whose
// blanks follow an "a" (81 40 in EBCDIC too) or that is short is still SCS.
TEST(ScsStream, DoubleByteFormsAndShortEightBitTextAreNotScs) {
    // clang-format off
    const TypeCase Cases[] = {
        // Invoice, Yamada Trading Co.; item, quantity, unit price, amount;
        // bolts 100 12 1200 (full-width digits), in Shift-JIS with CR LF.
        {"Shift-JIS invoice",
         "\x90\xBF\x8B\x81\x8F\x91\x81@\x81@\x81@\x81@\x81@\x81@\x81@\x81@\x81@\x81@\x8A\x94\x8E\xAE\x89\xEF"
         "\x8E\xD0\x8ER\x93\x63\x8F\xA4\x8E\x96\x81@\x8C\xE4\x92\x86\x0D\x0A\x95i\x96\xBC\x81@\x81@\x81@\x81@"
         "\x90\x94\x97\xCA\x81@\x81@\x92P\x89\xBF\x81@\x81@\x81@\x8B\xE0\x8Az\x0D\x0A\x83{\x83\x8B\x83g\x81@"
         "\x81@\x81@\x82P\x82O\x82O\x81@\x81@\x82P\x82Q\x81@\x81@\x82P\x82Q\x82O\x82O\x0D\x0A", false, "UNKNOWN"},
        // The column heads alone: no line end in the head.
        {"Shift-JIS heads", "\x95i\x96\xBC\x81@\x81@\x81@\x81@\x90\x94\x97\xCA\x81@\x81@\x92P\x89\xBF", false,
         "UNKNOWN"},
        // Order form, its title spaced out; customer: Taipei Trading;
        // item, quantity, unit price, in Big5.
        {"Big5 form",
         "\xA1@\xA1@\xA1@\xA1@\xADq\xA1@\xC1\xCA\xA1@\xB3\xE6\x0D\x0A\xAB\xC8\xA4\xE1\xA6W\xBA\xD9\xA1G\xA1@"
         "\xA1@\xA5x\xA5_\xB0\xD3\xA6\xE6\x0D\x0A\xAB~\xA1@\xA1@\xA6W\xA1@\xA1@\xA1@\xBC\xC6\xB6q\xA1@\xA1@"
         "\xB3\xE6\xBB\xF9\x0D\x0A", false, "UNKNOWN"},
        // Invoice; item, quantity, unit price in GBK (ideographic blank A1 A1).
        {"GBK form",
         "\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xB7\xA2\xA1\xA1\xC6\xB1\x0D\x0A\xC6\xB7\xC3\xFB\xA1\xA1\xA1\xA1\xA1"
         "\xA1\xCA\xFD\xC1\xBF\xA1\xA1\xA1\xA1\xB5\xA5\xBC\xDB\x0D\x0A", false, "UNKNOWN"},
        // Discount% in CP1251, KOI8-R and CP1253 (small letters and
        // capitals), VAT% in CP1253, Ivanov@ in CP1251.
        {"CP1251, percent", "\xD1\xEA\xE8\xE4\xEA\xE0%", false, "UNKNOWN"},
        {"KOI8-R, percent", "\xF3\xCB\xC9\xC4\xCB\xC1%", false, "UNKNOWN"},
        {"CP1253, percent", "\xB8\xEA\xF0\xF4\xF9\xF3\xE7%", false, "UNKNOWN"},
        {"CP1253 capitals, percent", "\xC5\xCA\xD0\xD4\xD9\xD3\xC7%", false, "UNKNOWN"},
        {"CP1253, three letters", "\xD6\xD0\xC1%", false, "UNKNOWN"},
        {"CP1251, at sign", "\xC8\xE2\xE0\xED\xEE\xE2@", false, "UNKNOWN"},
        // Host text: "la casa de la playa", NL, "una factura", NL (each
        // "a " is 81 40); the same line ended by a line feed alone;
        // capitals with a blank after "A"; a short line in capitals.
        {"EBCDIC, a before blanks",
         "\x93\x81@\x83\x81\xA2\x81@\x84\x85@\x93\x81@\x97\x93\x81\xA8\x81\x15\xA4\x95\x81@\x86\x81\x83\xA3\xA4"
         "\x99\x81\x15", false, "EBCDIC"},
        {"EBCDIC, line feed", "\x93\x81@\x83\x81\xA2\x81@\x84\x85@\x93\x81@\x97\x93\x81\xA8\x81\x25", false,
         "EBCDIC"},
        {"EBCDIC capitals", "\xE3\xD6\xE3\xC1\xD3@\xC1@\xF1\xF2\xF3\x4B\xF4\xF5\x15\x0C", false, "EBCDIC"},
        {"EBCDIC, short", "\xC9\xD5\xE5\xD6\xC9\xC3\xC5@\xF1\xF2", false, "EBCDIC"},
    };
    // clang-format on
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, C.Raw), C.Type);
        // Received over LPD, the data file keeps the zero byte that closes
        // a file of the receive protocol.
        EXPECT_EQ(Detect(Dir, C.Bytes + std::string(1, '\0'), C.Raw), C.Type) << "with the closing zero";
    }
}

// Zero bytes that end the data weigh nothing in the judgement of its head,
// whether the sender wrote them or the receive protocol closed the file with
// one: a list stored with its closing zero, at the head's length and around
// it, gets the type of the list as sent.
TEST(ScsStream, ZeroBytesThatEndTheDataChangeNoType) {
    // Shift-JIS: item, blanks, quantity, CR LF; host text: INVOICE 123, NL.
    const auto Fill = [](std::string_view Row, std::string_view Pad, size_t Length) {
        std::string Out;
        while (Out.size() + Row.size() <= Length)
            Out += Row;
        while (Out.size() + Pad.size() <= Length)
            Out += Pad;
        return Out.size() < Length ? Out + std::string(Length - Out.size(), '\x0A') : Out;
    };
    const std::string_view PcRow = "\x95i\x96\xBC\x81@\x81@\x90\x94\x97\xCA\x0D\x0A";
    const std::string_view HostRow = "\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40\xF1\xF2\xF3\x15";
    const std::string Zero(1, '\0');
    struct Case {
        std::string Name;
        std::string Bytes;
        const char* Type;
    };
    std::vector<Case> Cases;
    for (const size_t Length : {60, 255, 256, 300}) {
        Cases.push_back(
            {fmt::format("Shift-JIS, {} bytes", Length), Fill(PcRow, "\x81@", Length), "UNKNOWN"});
        Cases.push_back(
            {fmt::format("host text, {} bytes", Length), Fill(HostRow, "\x40", Length), "EBCDIC"});
    }
    Cases.push_back({"Shift-JIS, its own zeros", Fill(PcRow, "\x81@", 100) + Zero + Zero, "UNKNOWN"});
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Detect(Dir, C.Bytes, false), C.Type);
        EXPECT_EQ(Detect(Dir, C.Bytes + Zero, false), C.Type) << "with the closing zero";
    }
}

// Random bytes are not text in any code page, whatever byte opens them.
TEST(ScsStream, NoiseOpeningLikeScsStaysUnknown) {
    std::mt19937 Random(20261214);
    KvTempDir Dir;
    const unsigned char Openers[] = {0x40, 0x81, 0xC1, 0xF0, 0x15, 0x0C, 0x2B, 0x34};
    for (int Round = 0; Round < 400; ++Round) {
        std::string Bytes(Round % 2 ? 256 : 4096, '\0');
        for (auto& C : Bytes)
            C = static_cast<char>(Random());
        Bytes[0] = static_cast<char>(Openers[Round % std::size(Openers)]);
        SCOPED_TRACE(Round);
        EXPECT_EQ(Detect(Dir, Bytes, false), "UNKNOWN");
    }
}

TEST(ScsStream, RandomMegabyteIsTypedPromptly) {
    std::mt19937 Random(20240315);
    std::string Bytes(1 << 20, '\0');
    for (auto& C : Bytes)
        C = static_cast<char>(Random());
    // Make it look like a TIFF whose walk meets random offsets, and also a record.
    Bytes[0] = 'I';
    Bytes[1] = 'I';
    KvTempDir Dir;
    TScsStream S(Dir.Write("r.lpr", Bytes), TScsOpenMode::ReadOnly);
    S.FSetTransTable(&Cp37);
    EXPECT_EQ(S.DetectStreamType(false), "TIFF");
    EXPECT_GE(S.CountTiffPages(), 0);

    Bytes[0] = '\0';
    Bytes.replace(8, 5, "\xE2\xD7\xD3\xC1\xF0");
    TScsStream R(Dir.Write("r2.lpr", Bytes), TScsOpenMode::ReadOnly);
    R.FSetTransTable(&Cp37);
    try {
        R.DetectStreamType(false);
    } catch (const KvError& E) {
        EXPECT_EQ(E.Code(), 999);
    }
}

TEST(ScsStream, ReadsBigEndianNumbersAndZeroAtEnd) {
    KvTempDir Dir;
    TScsStream S(Dir.Write("n.lpr", "\x12\x34\x56\x78\x9A"), TScsOpenMode::ReadOnly);
    EXPECT_EQ(S.ReadUInt32BE(), 0x12345678u);
    EXPECT_EQ(S.ReadUInt16BE(), 0u);
    EXPECT_EQ(S.Position(), 5);
    S.Seek(3);
    EXPECT_EQ(S.ReadUInt16BE(), 0x789Au);
    EXPECT_EQ(TScsStream::UInt32BEAt(std::string_view("\0\0\x01\x02", 4), 0), 0x102u);
}

TEST(ScsStream, WriterCreatesAndExtends) {
    KvTempDir Dir;
    const std::string Path = Dir.Path("w.lpr");
    {
        TScsStream W(Path, TScsOpenMode::Create);
        W.Write("\x1B"
                "E");
        W.Write("text");
        EXPECT_EQ(W.Size(), 6);
        EXPECT_EQ(W.DetectStreamType(false), "PCL");
        W.Seek(0, TSeekOrigin::End);
        W.Write("!");
    }
    EXPECT_EQ(KvReadAll(Path), "\x1B"
                               "Etext!");
    EXPECT_THROW(TScsStream(Dir.Path("missing/x.lpr"), TScsOpenMode::Create), KvError);
    EXPECT_THROW(TScsStream(Dir.Path("none.lpr"), TScsOpenMode::ReadOnly), KvError);
}

} // namespace

namespace {

TEST(ScsStream, DataTheConversionRefuses) {
    struct Case {
        const char* Type;
        const char* Device;
        int Code; // 0: accepted
        const char* Text;
    };
    const Case Cases[] = {
        {"EBC400", "*SCS", 0, ""},
        {"PCL400", "*AFPDS", 0, ""},
        {"PCL400", "*IPDS", 0, ""},
        {"PCL", "", 0, ""},
        {"TIFF", "", 0, ""},
        {"EBCDIC", "", 0, ""},
        {"UNKNOWN", "", 9980, "Unknown type of data-stream."},
        {"UNKNOWN", "*AFPDS", 9980, "Unknown type of data-stream."},
        {"PDF", "", 9980, "PDF data-streams are not supported."},
        {"EBC400", "*AFPDS", 9981, "*AFPDS spooled-file must be transformed by OS400."},
        {"EBC400", "*IPDS", 9981, "*IPDS spooled-file cannot be processed by Korvel."},
        {"EBCDIC", "*IPDS", 9981, "*IPDS spooled-file cannot be processed by Korvel."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Type) + " " + C.Device);
        try {
            CheckStreamAccepted(C.Type, C.Device);
            EXPECT_EQ(C.Code, 0);
        } catch (const KvError& E) {
            EXPECT_EQ(E.Code(), C.Code);
            EXPECT_EQ(E.Text(), C.Text);
        }
    }
}

} // namespace

TEST(ScsStream, ReadsSeeEveryWriteAndTheFileHasThemAll) {
    KvTempDir Dir;
    const std::string Path = Dir.Path("job.lpr");
    std::string Expected(100000, '\0');
    for (size_t I = 0; I < Expected.size(); ++I)
        Expected[I] = static_cast<char>('a' + I % 26);
    {
        TScsStream S(Path, TScsOpenMode::Create);
        // Received in pieces of a socket's size, the last one short.
        for (size_t At = 0; At < Expected.size(); At += 8192)
            S.Write(std::string_view(Expected).substr(At, 8192));
        EXPECT_EQ(S.Size(), 100000);
        // Read back before any flush, from the start and across the end.
        char Head[4] = {};
        S.Seek(0);
        ASSERT_EQ(S.Read(Head, 4), 4u);
        EXPECT_EQ(std::string(Head, 4), "abcd");
        S.Seek(-2, TSeekOrigin::End);
        char Tail[8] = {};
        EXPECT_EQ(S.Read(Tail, 8), 2u);
        EXPECT_EQ(std::string(Tail, 2), Expected.substr(99998));
        // Across the end of the first bytes the stream keeps from its writes.
        char Across[40] = {};
        S.Seek(16384 - 20);
        ASSERT_EQ(S.Read(Across, 40), 40u);
        EXPECT_EQ(std::string(Across, 40), Expected.substr(16384 - 20, 40));
        // A write over bytes just read is what a later read gives.
        S.Seek(1);
        S.Write("XY");
        Expected.replace(1, 2, "XY");
        S.Seek(0);
        ASSERT_EQ(S.Read(Head, 4), 4u);
        EXPECT_EQ(std::string(Head, 4), "aXYd");
        // A write beyond the end grows the file; the gap reads as zeros.
        S.Seek(100010);
        S.Write("Z");
        Expected += std::string(10, '\0') + "Z";
        EXPECT_EQ(S.Size(), 100011);
    }
    EXPECT_EQ(KvReadFile(Path).value_or(""), Expected) << "closing gives the file every write";

    TScsStream R(Path, TScsOpenMode::ReadOnly);
    std::string Whole(Expected.size() + 5, '\0');
    EXPECT_EQ(R.Read(Whole.data(), Whole.size()), Expected.size()) << "a read larger than the buffer";
    Whole.resize(Expected.size());
    EXPECT_EQ(Whole, Expected);
    EXPECT_EQ(R.Read(Whole.data(), 1), 0u);
}
