// korvel-tool stream SUBCOMMAND ...: makes and reads formatted streams.
//   stream scs IN OUTBASE [--res FOLDER] [--lang N] [--cpi10 N] [--lpi10 N]
//                         [--first F] [--last L] [--attributed]
//   stream dump BASE
//   stream txt BASE [--no-ff]
//   stream burst BASE --burst PATTERN[,FROMROW,TOROW,FROMCOL,TOCOL,RELROW,RELCOL,CODELEN]
//                     [--addr PATTERN[,...]]
//     the values of a markup's [FILTER] BURST... (ADDR...) keys in this
//     order: the text looked for, the search area in text rows and columns
//     counted from 1, the code's offset from where the text is found, and
//     the code's length in characters.
// Further subcommands register themselves through StreamCommand.h.

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formatting/FmtStreamFlt.h"
#include "formatting/FmtStreamFmt.h"
#include "formatting/FmtStreamRead.h"
#include "formatting/FmtStreamTxt.h"
#include "formatting/ScsStreamFmt.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/TransTable.h"
#include "tools/korvel-tool/StreamCommand.h"

namespace {

// Bytes as C-style text: printable ASCII stays, everything else is \xHH.
std::string Escaped(std::string_view Bytes) {
    std::string Out;
    for (unsigned char C : Bytes) {
        if (C == '"' || C == '\\')
            Out += fmt::format("\\{}", static_cast<char>(C));
        else if (C >= 0x20 && C < 0x7F)
            Out += static_cast<char>(C);
        else
            Out += fmt::format("\\x{:02X}", C);
    }
    return Out;
}

int RunScs(const KvToolArgs& Args) {
    const auto O = KvToolOptions::Parse(Args, {"attributed"});
    if (O.Positional.size() != 2)
        throw KvUsageError{"expected IN OUTBASE"};
    const std::string& In = O.Positional[0];
    const std::string& OutBase = O.Positional[1];
    if (!KvFileExists(In))
        throw KvError(ErrGeneral, "Spool data file not found.", In);
    TTransTable Tables(O.Get("res", KvToolResFolder()));
    const TTransBytes& Table = Tables.GetTable(KvStreamIntOption(O, "lang", 37));
    TScsStreamFmt Fmt(Table);
    Fmt.Convert(In, KvStreamBase(OutBase), O.Has("attributed"), false, KvStreamIntOption(O, "cpi10", 100),
                KvStreamIntOption(O, "lpi10", 60), 19008, 15840, KvStreamIntOption(O, "first", 1),
                KvStreamIntOption(O, "last", 999999999));
    std::printf("pages %d\n", Fmt.PageCount());
    return 0;
}

int RunDump(const KvToolArgs& Args) {
    if (Args.size() != 1)
        throw KvUsageError{"expected BASE"};
    TFmtStreamRead Stream(KvStreamBase(Args[0]));
    if (!Stream.Open())
        throw KvError(ErrGeneral, "Formatted stream not found.", Stream.ItemPath());
    const TFmtStreamHeader& H = Stream.Header();
    std::printf("items %d\nlastpage %d\nflags 0x%02X\norientation %d\npagewidth %d\n"
                "pagelength %d\nleftmargin %d\ntopmargin %d\ncolumns %d\nlines %d\n"
                "horizontalextent %d\nverticalextent %d\ncharwidth %d\nlineheight %d\n",
                H.ItemCount, H.LastPage, H.Flags, H.Orientation, H.PageWidth, H.PageLength, H.LeftMargin,
                H.TopMargin, H.Columns, H.Lines, H.HorizontalExtent, H.VerticalExtent, H.CharWidth,
                H.LineHeight);
    TFmtStreamItem R;
    for (int64_t Index = 0; Stream.NextItem(R); ++Index)
        std::printf("item %lld: flags 0x%02X page %d col %d x %d line %d y %d cw %d lh %d font %d "
                    "len %d offset %lld text \"%s\"\n",
                    static_cast<long long>(Index), R.Flags, R.Page, R.Column, R.X, R.Line, R.Y, R.CharWidth,
                    R.LineHeight, R.FontId, R.TextLength, static_cast<long long>(R.TextOffset),
                    Escaped(Stream.Text()).c_str());
    return 0;
}

int RunTxt(const KvToolArgs& Args) {
    const auto O = KvToolOptions::Parse(Args, {"no-ff"});
    if (O.Positional.size() != 1)
        throw KvUsageError{"expected BASE"};
    TFmtStreamTxt Txt(O.Positional[0] + std::string(TJobFiles::ExtAsc));
    Txt.FSetFormFeed(!O.Has("no-ff"));
    if (!Txt.Open())
        throw KvError(ErrGeneral, "Formatted stream not found.", Txt.ItemPath());
    Txt.Run();
    if (Txt.ErrorCode() != 0)
        throw KvError(Txt.ErrorCode(), Txt.ErrorText());
    return 0;
}

// KEY[,FROMROW,TOROW,FROMCOL,TOCOL,RELROW,RELCOL,LEN]; a field of the whole page by default.
TFieldSpec FieldOption(const std::string& Text, const std::string& Name) {
    const std::vector<std::string> Parts = KvStreamSplitComma(Text);
    if (Parts.size() > 8)
        throw KvUsageError{"--" + Name + " takes at most PATTERN and seven numbers"};
    int Values[7] = {1, 9999, 1, GridMaxColumns, 0, 0, 0};
    for (size_t I = 1; I < Parts.size(); ++I)
        Values[I - 1] = KvStreamInt(Parts[I], "--" + Name);
    TFieldSpec F;
    F.Key = Parts[0];
    F.FirstLine = Values[0];
    F.LastLine = Values[1];
    F.FirstColumn = Values[2];
    F.LastColumn = Values[3];
    F.LineOffset = Values[4];
    F.ColumnOffset = Values[5];
    F.MinLength = F.FixedLength = Values[6];
    return F;
}

int RunBurst(const KvToolArgs& Args) {
    const auto O = KvToolOptions::Parse(Args);
    if (O.Positional.size() != 1 || !O.Has("burst"))
        throw KvUsageError{"expected BASE --burst PATTERN[,...]"};
    const std::string& Base = O.Positional[0];
    TFmtStreamFlt Flt(KvStreamBase(Base));
    Flt.BurstField() = FieldOption(O.Get("burst"), "burst");
    if (O.Has("addr"))
        Flt.AddrField() = FieldOption(O.Get("addr"), "addr");
    if (!Flt.Open())
        throw KvError(ErrGeneral, "Formatted stream not found.", Flt.ItemPath());
    Flt.Run();
    std::printf("groups %d\n", Flt.GroupsStarted());
    if (Flt.GroupsStarted() == 1)
        std::printf("group 1: addr \"%s\" burst \"%s\"\n", Escaped(Flt.PrevAddrValue()).c_str(),
                    Escaped(Flt.PrevBurstValue()).c_str());
    if (Flt.GroupsStarted() < 2)
        return 0;

    const auto FltText = KvReadFile(Flt.BurstPath());
    int Group = 0;
    for (const auto& R : TFmtStreamFmt::ParseBurstFile(FltText ? *FltText : std::string()))
        std::printf("group %d: pages %d addr \"%s\" burst \"%s\" addrchanges %d\n", ++Group, R.Pages,
                    Escaped(R.AddrValue).c_str(), Escaped(R.BurstValue).c_str(), R.KeyChanged ? 1 : 0);

    TFmtStreamFmt Fmt(KvStreamBase(Base));
    int Part = 0;
    Fmt.FSetOnNewPart([&](TFmtStreamFmt& S) {
        S.FSetPartPath(fmt::format("{}_{:03}{}", Base, ++Part, TJobFiles::ExtLik));
    });
    Fmt.FSetOnPartDone([&](TFmtStreamFmt& S) {
        std::printf("part %d: %s pages %d-%d addr \"%s\" burst \"%s\" sequence %d keychanged %d\n", Part,
                    S.PartPath().c_str(), S.FirstPage(), S.GroupLastPage(), Escaped(S.AddrValue()).c_str(),
                    Escaped(S.BurstValue()).c_str(), S.Sequence(), S.KeyChanged() ? 1 : 0);
    });
    Fmt.Execute();
    return 0;
}

const KvStreamCommand Scs("scs",
                          "scs IN OUTBASE [--res FOLDER] [--lang N] [--cpi10 N] [--lpi10 N] "
                          "[--first F] [--last L] [--attributed]",
                          RunScs);
const KvStreamCommand Dump("dump", "dump BASE", RunDump);
const KvStreamCommand Txt("txt", "txt BASE [--no-ff]", RunTxt);
const KvStreamCommand Burst(
    "burst",
    "burst BASE --burst PATTERN[,FROMROW,TOROW,FROMCOL,TOCOL,RELROW,RELCOL,CODELEN] [--addr PATTERN[,...]] "
    "(a markup's [FILTER] BURST... and ADDR... values: rows and columns from 1)",
    RunBurst);

std::string SubcommandUsages() {
    std::string Out;
    for (const auto& [Name, Entry] : KvStreamCommand::Registry())
        Out += "\n  korvel-tool stream " + Entry.Usage;
    return Out;
}

int RunStream(const KvToolArgs& Args) {
    const auto& Registry = KvStreamCommand::Registry();
    if (Args.empty())
        throw KvUsageError{"expected a subcommand:" + SubcommandUsages()};
    const auto It = Registry.find(Args[0]);
    if (It == Registry.end())
        throw KvUsageError{"unknown subcommand '" + Args[0] + "'; one of:" + SubcommandUsages()};
    try {
        return It->second.Run(KvToolArgs(Args.begin() + 1, Args.end()));
    } catch (const KvUsageError& E) {
        throw KvUsageError{E.Text + "\nusage: korvel-tool stream " + It->second.Usage};
    }
}

const KvToolCommand Stream("stream", "stream SUBCOMMAND ARGS... (korvel-tool stream lists them)", RunStream);

} // namespace
