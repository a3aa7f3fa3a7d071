#pragma once
// korvel-enginehost on a temporary base folder that receives reports over
// LPD: the host process with its output, the base folder with its settings
// and the generated SCS reports, and what a test reads of a PDF.

#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/support/TestSupport.h"

// korvel-enginehost, with the waits the conversion tests use.
class THost : public TEngineHost {
public:
    using TEngineHost::TEngineHost;
    // The first capture of Pattern (multi-line) in the output, once it is there; empty
    // when the host ended without it.
    std::string WaitFor(const std::string& Pattern) const {
        const std::regex Re(Pattern, std::regex::multiline);
        std::string Found;
        WaitForOutput([&](const std::string& Out) {
            std::smatch M;
            if (!std::regex_search(Out, M, Re))
                return false;
            Found = M.size() > 1 ? M[1].str() : M[0].str();
            return true;
        });
        return Found;
    }
    // Every first capture of Pattern (multi-line) in the output now.
    std::vector<std::string> Matches(const std::string& Pattern) const {
        const std::string Out = Output();
        const std::regex Re(Pattern, std::regex::multiline);
        std::vector<std::string> All;
        for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Re); It != std::sregex_iterator(); ++It)
            All.push_back((*It)[1]);
        return All;
    }
    // Waits until Text occurs Count times in the output.
    bool WaitForCount(const std::string& Text, size_t Count) const {
        return WaitForOutput([&](const std::string& Out) { return KvCountOf(Out, Text) >= Count; });
    }
    int Stop() { return Finish(SIGTERM); }
};

struct TConvBase {
    KvTempDir Dir;
    int Port = KvFreePort(2000, 8999);
    // LpdLines: further [LPD] settings, each line ended by CR LF.
    explicit TConvBase(const std::string& LpdLines = "") {
        Dir.Write("base/Korvel.ini", EngineHostSettings(Port) + LpdLines);
        // Queue "KEEPRPT:..." keeps its documents in Keep/Reports.
        Dir.Write("base/Markup/KEEPRPT.mku", "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Reports\r\n");
        // Queue "BURST:..." makes one job per invoice (the value after "INVOICE:").
        Dir.Write("base/Markup/BURST.mku",
                  "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Bursts\r\n[FILTER]\r\nBURSTPATTERN=INVOICE:\r\n"
                  "BURSTFROMROW=1\r\nBURSTTOROW=3\r\nBURSTFROMCOL=1\r\nBURSTTOCOL=5\r\n"
                  "BURSTRELROW=0\r\nBURSTRELCOL=1\r\nBURSTCODELEN=1\r\n");
        const KvRunResult Gen =
            KvRun("/usr/bin/python3", {KvSourceFolder() + "/tests/support/gen_scs.py", Dir.Path("gen")});
        EXPECT_EQ(Gen.Status, 0) << Gen.Err;
    }
    // The generated report as a host sends it: SCS spool data led by a NUL.
    std::string Report(const std::string& Name) const {
        return Dir.Write(Name + ".spl", std::string(1, '\0') + KvReadAll(Dir.Path("gen/" + Name + ".scs")));
    }
    void Send(const std::string& Queue, const std::string& File) const {
        const KvRunResult R = KvSendWithRlpr(Port, Queue, File);
        ASSERT_EQ(R.Status, 0) << R.Err;
    }
    // Sends the generated report Name to Queue and waits for the host's
    // line matching Pattern: its first capture, the job's number (empty
    // when the host ended without it).
    std::string SendAndWait(const THost& Host, const std::string& Queue, const std::string& Name,
                            const std::string& Pattern) const {
        Send(Queue, Report(Name));
        return Host.WaitFor(Pattern);
    }
    std::string Path(const std::string& Name) const { return Dir.Path("base/" + Name); }
    // Res/ of the base: the delivered resources but Except.
    void LinkResources(const std::string& Except) const {
        KvLinkEachStagedResource(KvBaseFolder(Path("")), {Except});
    }
};

inline std::string PdfText(const std::string& Pdf) { return KvRun("pdftotext", {"-layout", Pdf, "-"}).Out; }

inline int PdfPages(const std::string& Pdf) {
    const std::string Info = KvRun("pdfinfo", {Pdf}).Out;
    std::smatch M;
    if (!std::regex_search(Info, M, std::regex("Pages:\\s+([0-9]+)")))
        return -1;
    return std::stoi(M[1].str());
}
