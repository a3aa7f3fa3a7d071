#pragma once
// Shared pieces of the benchmark programs under bench/: the command line,
// a scratch folder, elapsed time, a free loopback port, one LPD job sent the way rlpr sends it,
// the control file of a kept job, code page 37 both ways, and the generated
// 132-column business report. Header only; each benchmark is one program
// driving these from its own threads (the functions keep no state except
// what the caller passes in).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/KvCharset.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvTcp.h"
#include "jobs/JobFiles.h"
#include "settings/AnsiText.h"
#include "settings/TransTable.h"

// A scratch folder of this run's own for the benchmark Name: below $TMPDIR
// (else /tmp), named after Name and the process.
inline std::string KvBenchScratchFolder(std::string_view Name) {
    const char* Tmp = std::getenv("TMPDIR");
    return fmt::format("{}/{}.{}", Tmp && *Tmp ? Tmp : "/tmp", Name, ::getpid());
}

// The command line of a benchmark: "--name value" options and "--name"
// switches, each named up front. Anything else prints Usage and ends the
// program with status 2.
class TBenchArgs {
public:
    TBenchArgs(int Argc, char** Argv, std::initializer_list<std::string_view> Options,
               std::initializer_list<std::string_view> Switches, const char* Usage) {
        auto Named = [](std::initializer_list<std::string_view> Names, std::string_view Arg) {
            for (std::string_view N : Names)
                if (Arg.size() == N.size() + 2 && Arg.substr(0, 2) == "--" && Arg.substr(2) == N)
                    return true;
            return false;
        };
        for (int I = 1; I < Argc; ++I) {
            const std::string_view Arg = Argv[I];
            if (Named(Switches, Arg))
                FValues[std::string(Arg.substr(2))] = "1";
            else if (Named(Options, Arg) && I + 1 < Argc)
                FValues[std::string(Arg.substr(2))] = Argv[++I];
            else {
                std::fprintf(stderr, "usage: %s\n", Usage);
                std::exit(2);
            }
        }
    }

    bool Has(std::string_view Name) const { return FValues.count(std::string(Name)) > 0; }
    std::string Text(std::string_view Name, std::string Default = {}) const {
        const auto It = FValues.find(std::string(Name));
        return It == FValues.end() ? Default : It->second;
    }
    int Int(std::string_view Name, int Default) const {
        return Has(Name) ? KvParseInt(Text(Name)).value_or(Default) : Default;
    }
    // "N[,N...]": the numbers of at least Min.
    std::vector<int> Ints(std::string_view Name, std::vector<int> Default, int Min = 0) const {
        if (!Has(Name))
            return Default;
        std::vector<int> Out;
        const std::string V = Text(Name);
        for (size_t Pos = 0; Pos <= V.size();) {
            size_t End = V.find(',', Pos);
            if (End == std::string::npos)
                End = V.size();
            if (auto N = KvParseInt(std::string_view(V).substr(Pos, End - Pos)); N && *N >= Min)
                Out.push_back(*N);
            Pos = End + 1;
        }
        return Out;
    }

private:
    std::map<std::string, std::string> FValues;
};

// Seconds since From on the steady clock.
inline double KvBenchSeconds(std::chrono::steady_clock::time_point From) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - From).count();
}

// A loopback port from 2000 to 8999 nobody listens on; -1 when none is found.
inline int KvBenchFreePort() {
    std::mt19937 Random(std::random_device{}());
    std::uniform_int_distribution<int> Pick(2000, 8999);
    for (int Try = 0; Try < 200; ++Try) {
        const int Port = Pick(Random);
        if (KvIgnoreFailure("a port in use is passed over", [&] {
                KvTcpListener Probe;
                Probe.Open(Port);
            }))
            return Port;
    }
    return -1;
}

// One LPD job to queue PRT01 on loopback, control file first, data named
// FileName; false when a step is not acknowledged within AckMs (each send
// may take SendMs).
inline bool KvBenchSendLpdJob(int Port, int Index, std::string_view FileName, const std::string& Data,
                              int SendMs, int AckMs) {
    KvTcpConnection C = KvTcpConnect("127.0.0.1", Port);
    C.SetNoDelay();
    const std::string Name = fmt::format("{:03}bench", Index % 1000);
    const std::string Control = fmt::format("Hbench\nPbench\nN{}\nldfA{}\n", FileName, Name);
    const std::string Steps[] = {
        "\x02PRT01\n",
        fmt::format("\x02{} cfA{}\n", Control.size(), Name),
        Control + std::string(1, '\0'),
        fmt::format("\x03{} dfA{}\n", Data.size(), Name),
        Data + std::string(1, '\0'),
    };
    for (const std::string& Step : Steps) {
        if (!C.SendAll(Step, SendMs) || C.WaitReadable(AckMs) != KvWaitResult::Ready)
            return false;
        char Ack = 1;
        if (C.Receive(&Ack, 1) != 1 || Ack != 0)
            return false;
    }
    C.Close();
    return true;
}

// The control file of job LP<Job>, a report converted and kept in
// Keep/Reports, as the engine writes it (its lines and sizes; the values
// vary by job).
inline std::string KvBenchKeptControlFile(int Job) {
    const std::string Name = ReceivedJobName(Job);
    return fmt::format(
        "[LPD]\r\nQUEUE=KEEPRPT:INV\r\nHOST=as400.example.com\r\nUSER=QPGMR\r\nLOCAL=127.0.0.1\r\n"
        "ORGFILE=report{0}.spl\r\nSTREAMTYPE=EBCDIC\r\nUSEDPORT=515\r\nDATEL=Monday, December 14, "
        "2026 02:06:{1:02}\r\nDATEN=20261214020{1:02}\r\nDATES=14/Dec/2026 02:06:{1:02}\r\n"
        "SERVICE=1\r\nVERSION=Korvel 1.0\r\nWINVERS=Linux\r\nENDLPDSECTION=1\r\n"
        "[OS400]\r\nJOBNAME=QPADEV{0:04}\r\nJOBUSER=QPGMR\r\nJOBNBR={0:06}\r\nDEVTYPE=*SCS\r\n"
        "PAGEX=132\r\nPAGEY=66\r\nLPTENI=60\r\nCPTENI=100\r\n"
        "[WORK]\r\nSTATCODE=3K\r\nDEBUG=5\r\nMARKUP=KEEPRPT\r\nLANGUAGE=0\r\n"
        "[PAGE]\r\nPAGES={2}\r\nTITLE=Accounts receivable {0}\r\nSUBJECT=Aged trial balance\r\n"
        "AUTHOR=QPGMR\r\nFILE01={3}.pdf\r\nSIZE01={4}\r\n"
        "[SENT]\r\nADDRESSTYPE=101\r\nFROMADDRESS=korvel@example.com\r\nMAILSUBJECT=Report {0}\r\n"
        "[STORE]\r\nMAIN=Keep/Reports\r\nSAVED01={3}.pdf\r\nDATEN=20261214020{1:02}\r\nEXISTS=1\r\n",
        Job, Job % 60, 1 + Job % 40, Name, 20000 + Job % 5000);
}

// Code page 37 both ways, from the system's converter (the same source as
// the delivered code-page tables); bytes below 0x40 are controls and map to 0.
struct TBenchCodePage {
    TTransBytes ToAnsi{};
    TTransBytes ToEbcdic{};
};

inline TBenchCodePage KvBenchCodePage37() {
    TBenchCodePage T;
    auto Conv = KvConvertEachByte("IBM037", "CP1252");
    if (!Conv)
        throw KvError(ErrGeneral, "IBM037 converter missing");
    for (int C = 0x40; C < 256; ++C) {
        const std::string& S = (*Conv)[C];
        if (S.size() == 1) {
            T.ToAnsi[size_t(C)] = static_cast<unsigned char>(S[0]);
            T.ToEbcdic[static_cast<unsigned char>(S[0])] = static_cast<unsigned char>(C);
        }
    }
    return T;
}

// The lines of the generated business report (132 columns, 66 lines a
// page): the page header, detail lines of accounts, names and amounts from
// a fixed pseudo-random sequence, and the page footer. One object a report,
// so every run of a benchmark writes the same data.
class TBenchReportRows {
public:
    static constexpr int Columns = 132;
    static constexpr int Lines = 66;

    static std::string Header(int Page) {
        return fmt::format("{:<40}{:^52}{:>32}{:>8}", "KORVEL TRADING CORP.",
                           "ACCOUNTS RECEIVABLE AGED TRIAL BALANCE", "PAGE", Page);
    }
    static std::string Footer() {
        return fmt::format("{:<66}{:>66}", "RUN 2026-12-13 CONFIDENTIAL", "END OF PAGE");
    }
    std::string Detail() {
        static const char* Names[] = {"MUELLER GMBH", "SMITH & SONS LTD", "ROSSI SPA", "DUPONT SARL",
                                      "JANSEN BV",    "NOVAK SRO",        "GARCIA SL", "LARSEN AS"};
        const uint32_t A = Rand(), B = Rand();
        return fmt::format("{:0>8}  {:<32}{:>16.2f}{:>16.2f}{:>16.2f}{:>16.2f}{:>16.2f}{:>10}", A % 100000000,
                           Names[B % 8], (A % 99999) / 100.0, (B % 49999) / 100.0, (A % 9999) / 100.0,
                           (B % 999) / 100.0, ((A % 99999) + (B % 49999)) / 100.0, "NET 30");
    }

    // Page P of the report as SCS: its lines in EBCDIC, each but the last
    // ended by a new line (0x15), led by a form feed from the second page
    // on. With Titles, lines 3 and 4 hold the column titles and a rule.
    std::string Page(int P, const TTransBytes& ToEbcdic, bool Titles) {
        std::string Out, Line;
        if (P > 1)
            Out.push_back('\x0C');
        for (int L = 1; L <= Lines; ++L) {
            if (L == 1)
                Line = Header(P);
            else if (Titles && L == 3)
                Line = fmt::format("{:<10}{:<32}{:>16}{:>16}{:>16}{:>16}{:>16}{:>10}", "ACCOUNT",
                                   "CUSTOMER NAME", "CURRENT", "30 DAYS", "60 DAYS", "90 DAYS", "TOTAL",
                                   "TERMS");
            else if (L == 2 || L == Lines - 1 || (Titles && L == 4))
                Line.assign(L == 4 ? Columns : 0, '-');
            else if (L == Lines)
                Line = Footer();
            else
                Line = Detail();
            if (Line.size() > size_t(Columns))
                Line.resize(Columns);
            for (char C : Line)
                Out.push_back(char(ToEbcdic[static_cast<unsigned char>(C)]));
            if (L < Lines)
                Out.push_back('\x15');
        }
        return Out;
    }

private:
    uint32_t Rand() {
        FSeed = FSeed * 1103515245u + 12345u;
        return (FSeed >> 8) & 0xFFFFFF;
    }
    uint32_t FSeed = 12345;
};

// The middle of Values (0 for none).
inline double KvBenchMedian(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}
