// sheet: the sheet part of a job (the sheet call that fills the report
// template through LibreOffice and stores the .xls) at several report
// sizes, beside a one-shot `soffice --convert-to xls` of the same cells as
// CSV, the office's own floor for the same workbook.
//
//   sheet [--rows N[,N...]] [--runs N] [--folder DIR]
//
// Defaults: 10, 1,000 and 10,000 rows, the median of 3 runs each, a
// temporary folder below $TMPDIR removed afterwards. The template is the
// report template of the tests (title, headings, the template row with a
// formula, a total, a name and a chart), made by LibreOffice from
// tests/calc/data/make_xlsx.py; the report has one line per row, 60 lines a
// page. soffice is started beforehand, as the service starts it when a
// markup asks for workbooks, and the first two jobs are shown apart; the
// one-shot conversion runs with a profile made before it is timed. Peak
// memory: this process's largest resident set, and soffice's.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "calc/KvCalc.h"
#include "formatting/FmtStreamWrite.h"
#include "platform/KvError.h"
#include "platform/KvUsage.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaXL.h"
#include "scripting/TabrixResult.h"

namespace {

const char* TemplateJson = R"json({"sheets": [{"name": "Sheet1",
  "cells": {"A1": "Sales report", "A4": "Item", "B4": "Customer", "C4": "Amount", "D4": "Double",
            "A5": "item", "C5": 0, "D5": "=C5*2", "A6": "Total", "C6": "=SUM(C5:C5)"},
  "notes": {"F1": "-- report\nColumn.A = {pos = 1, len = 10}\nColumn.B = {pos = 12, len = 10}\nColumn.C = {pos = 23, len = 8, fmt = \"n\"}\nSheet.Out = {loc = \"A5\"}\nWriteSheet()"},
  "charts": [{"values": "Sheet1!$C$5:$C$5", "categories": "Sheet1!$A$5:$A$5", "from": "B8", "to": "H20"}]}],
 "names": {"Data": "Sheet1!$A$5:$D$5"}})json";

constexpr int LinesPerPage = 60;

void Run(const std::string& Command) {
    if (std::system(Command.c_str()) != 0)
        throw KvError(ErrGeneral, "failed: " + Command);
}

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

std::string ReportLine(int Row) {
    return fmt::format("Item{:05d}  Cust{:05d}  {:6d}.50", Row, Row % 997, Row % 100000);
}

// The report as the conversion leaves it: a formatted stream of Rows lines.
std::string WriteReport(const std::string& Folder, int Rows) {
    const std::string Base = Folder + "/report" + std::to_string(Rows) + ".lix";
    TFmtStreamWrite Out(Base);
    if (!Out.Open())
        throw KvError(ErrGeneral, "cannot write " + Base);
    for (int Row = 1; Row <= Rows; ++Row) {
        const int Page = (Row - 1) / LinesPerPage + 1;
        const auto Line = static_cast<int16_t>((Row - 1) % LinesPerPage + 1);
        Out.AddItem(ReportLine(Row), Page, 1, 0, Line, Line * 240, false, false, 144, 240, 0);
    }
    TFmtStreamHeader Geometry;
    Geometry.Columns = 80;
    Geometry.Lines = 66;
    Out.Close(Geometry);
    return Base;
}

// The same cells as CSV: the template's rows above, the report's rows, the total.
std::string WriteCsv(const std::string& Folder, int Rows) {
    const std::string Path = Folder + "/cells" + std::to_string(Rows) + ".csv";
    std::ofstream Out(Path);
    Out << "Sales report\n\n\nItem,Customer,Amount,Double\n";
    for (int Row = 1; Row <= Rows; ++Row)
        Out << fmt::format("Item{:05d},Cust{:05d},{}.5,={}*2\n", Row, Row % 997, Row % 100000,
                           "C" + std::to_string(Row + 4));
    Out << fmt::format("Total,,=SUM(C5:C{}),\n", Rows + 4);
    return Path;
}

struct TSheetCall {
    std::string Folder;
    std::string Template;
    TLuaXLCall Call;

    TSheetCall(const std::string& Root, const std::string& Book) : Folder(Root), Template(Book) {
        Call.Layer = []() -> KvCalc& { return KvLoadCalc(KORVEL_STAGE_RES); };
        Call.Options.TempFolder = Folder + "/base/Temp";
        Call.Options.TimeLimit = std::chrono::seconds(600);
        Call.Options.ConnectLimit = std::chrono::seconds(120);
    }

    double Fill(const std::string& Text, const std::string& Out) {
        Call.Done.clear();
        Call.Saved = false;
        Call.MoreScripts = true;
        std::vector<std::string> Texts = {"inpdatafile=" + Text, "inbookname=" + Template,
                                          "outbookname=" + Out};
        std::vector<char*> Params;
        for (std::string& Param : Texts)
            Params.push_back(Param.data());
        Params.push_back(nullptr);
        const auto Start = std::chrono::steady_clock::now();
        TLuaDllXls Sheet(LuaXLFactory(Call));
        const TTabrixResult Code = Sheet.Run(nullptr, nullptr, Params.data());
        const double Seconds = KvBenchSeconds(Start);
        if (Code != TTabrixResult::Ok)
            throw KvError(static_cast<int>(Code), "sheet call failed: " + Sheet.ErrorText());
        return Seconds;
    }
};

// The largest resident set of any process of the group Group, in KB.
int64_t GroupPeakKb(int Group) {
    int64_t Peak = 0;
    DIR* Proc = ::opendir("/proc");
    if (!Proc)
        return 0;
    while (const dirent* Entry = ::readdir(Proc)) {
        const int Pid = std::atoi(Entry->d_name);
        if (Pid <= 0 || ::getpgid(Pid) != Group)
            continue;
        Peak = std::max(Peak, KvPeakMemoryKbOf(Pid));
    }
    ::closedir(Proc);
    return Peak;
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"rows", "runs", "folder"}, {},
                          "sheet [--rows N[,N...]] [--runs N] [--folder DIR]");
    const std::vector<int> Sizes = Args.Ints("rows", {10, 1000, 10000}, 1);
    const int Runs = std::max(1, Args.Int("runs", 3));
    const std::string Root = Args.Text("folder", KvBenchScratchFolder("korvel-sheet"));
    const bool Remove = !Args.Has("folder");
    try {
        std::filesystem::create_directories(Root + "/base/Temp");
        std::filesystem::create_directories(Root + "/out");
        { std::ofstream(Root + "/Report.json") << TemplateJson; }
        const char* Source = std::getenv("KORVEL_SOURCE");
        Run(fmt::format("/usr/bin/python3 {}/tests/calc/data/make_xlsx.py {} {}",
                        Quote(Source ? Source : KORVEL_SOURCE_DEFAULT), Quote(Root + "/Report.json"),
                        Quote(Root + "/Report.xlsx")));
        const std::string Profile = "-env:UserInstallation=file://" + Root + "/convert";
        const auto Convert = [&](const std::string& File, const std::string& Format) {
            Run(fmt::format(
                "soffice {} --headless --norestore --convert-to {} --outdir {} {} >/dev/null 2>&1",
                Quote(Profile), Format, Quote(Root + "/out"), Quote(File)));
        };
        Convert(Root + "/Report.xlsx", "xls");
        const std::string Template = Root + "/out/Report.xls";

        TSheetCall Sheet(Root, Template);
        std::vector<std::string> Texts;
        for (const int Rows : Sizes)
            Texts.push_back(WriteReport(Root, Rows));

        fmt::print("sheet part of a job: the report template filled through the workbook layer and stored as "
                   ".xls\n");
        fmt::print(
            "reference: soffice --convert-to xls of the same cells as CSV, one process a conversion\n\n");
        // As the service does when a markup asks for workbooks: soffice
        // starts before the first job (ProcessId waits for the start).
        const auto Start = std::chrono::steady_clock::now();
        KvLoadCalc(KORVEL_STAGE_RES).Prepare(Sheet.Call.Options);
        while (KvLoadCalc(KORVEL_STAGE_RES).ProcessId(Sheet.Call.Options.TempFolder) == 0 &&
               KvBenchSeconds(Start) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double Started = KvBenchSeconds(Start);
        const double First = Sheet.Fill(Texts.front(), Root + "/out/first.xls");
        const double Second = Sheet.Fill(Texts.front(), Root + "/out/second.xls");
        fmt::print("soffice started beforehand in {:.3f} s; first job ({} rows) {:.3f} s, the job after it "
                   "{:.3f} s\n\n",
                   Started, Sizes.front(), First, Second);

        fmt::print("{:>8}  {:>12}  {:>14}  {:>8}\n", "rows", "sheet part s", "one-shot CSV s", "ratio");
        for (size_t I = 0; I < Sizes.size(); ++I) {
            const int Rows = Sizes[I];
            std::vector<double> Fill, Floor;
            const std::string Csv = WriteCsv(Root, Rows);
            for (int R = 0; R < Runs; ++R) {
                Fill.push_back(Sheet.Fill(Texts[I], Root + fmt::format("/out/filled{}.xls", Rows)));
                const auto Start = std::chrono::steady_clock::now();
                Convert(Csv, "xls");
                Floor.push_back(KvBenchSeconds(Start));
            }
            const double F = KvBenchMedian(Fill), C = KvBenchMedian(Floor);
            fmt::print("{:>8}  {:12.3f}  {:14.3f}  {:8.2f}\n", Rows, F, C, F / C);
        }
        KvCalc& Layer = KvLoadCalc(KORVEL_STAGE_RES);
        const int Office = Layer.ProcessId(Sheet.Call.Options.TempFolder);
        fmt::print("\npeak memory: this process {} MB, soffice {} MB\n", KvPeakMemoryKb() / 1024,
                   GroupPeakKb(Office) / 1024);
        Layer.Stop(Sheet.Call.Options.TempFolder);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "sheet: %s\n", Error.what());
        if (Remove)
            std::filesystem::remove_all(Root);
        return 1;
    }
    if (Remove)
        std::filesystem::remove_all(Root);
    return 0;
}
