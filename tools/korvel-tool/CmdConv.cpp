// korvel-tool conv FILE.Con [--apply-script] [--base DIR]: the effective
//   settings of a job as the conversion step would build them (settings,
//   user-data tags, markup and, on request, the script's [LUA] results);
//   the page geometry in force when the job's formatted stream <job>.lik
//   lies beside the control file.
// korvel-tool expand FILE.Con TEXT [--file-name|--display] [--base DIR]: a
//   text with the job's "&" tags expanded.
//
// Both work on a copy of the control file, so the job itself is left as it
// is; the job's lock is taken for the time of the command. A job whose
// markup is not there or would not be read is an error: the effective
// settings it shows would lack the markup the job asks for.

#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "formatting/FmtStream.h"
#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "tools/korvel-tool/ToolCommand.h"
#include "tools/korvel-tool/ToolJob.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* ConvUsage = "conv FILE.Con [--apply-script] [--base DIR]";
constexpr const char* ExpandUsage = "expand FILE.Con TEXT [--file-name|--display] [--base DIR]";

// The job of a control file with the settings of its base folder in force,
// read from a private copy of the control file.
struct TConvJob {
    TToolJobPlace Place;
    TToolScratchFolder Scratch{"korvel-conv-"};
    std::unique_ptr<TJdescConv> Job;

    TConvJob(const KvToolOptions& Options, const std::string& ConArg) : Place(Options, ConArg) {
        auto Described = TJdescConv::Describe(*Place.Context, Place.CopyInto(Scratch));
        if (!Described)
            throw Described.Error(Place.ConPath);
        Job = Described.Release();
        if (const std::string NotRead = Job->MarkupNotRead(); !NotRead.empty())
            throw KvError(ErrGeneral, NotRead, Place.ConPath);
    }
};

std::string Flag(bool Value) { return Value ? "1" : "0"; }
std::string Number(double Value) { return KvFloatText(Value, 0, 4); }

// The markup as the job's settings name it: empty without one, marked when
// no such markup exists.
std::string MarkupKey(const TJdescConv& Job) {
    if (Job.Markup.empty() || Job.Markup == NoMarkupName)
        return {};
    return Job.MarkupValid ? Job.Markup : std::string(InvalidMarkupPrefix) + Job.Markup;
}

// One page value of the geometry.
template <auto Member> std::string Page(const TJdescConv& Job) { return Number(Job.Geometry.*Member); }

// The effective settings of a job, in the order the conversion weighs them.
const TToolDumpLine<TJdescConv> ConvDump[] = {
    {"Job", "JobName"},
    {"Markup"},
    {"MarkupValid"},
    {"MarkupKey", MarkupKey},
    // The page values the markup set (0: left to the formatted stream), or
    // the geometry in force when the job's <job>.lik was there.
    {"PageLength", Page<&TPageLayout::PageLength>},
    {"PageWidth", Page<&TPageLayout::PageWidth>},
    {"MarginLength", Page<&TPageLayout::MarginLength>},
    {"MarginBottom", Page<&TPageLayout::MarginBottom>},
    {"MarginWidth", Page<&TPageLayout::MarginWidth>},
    {"MarginRight", Page<&TPageLayout::MarginRight>},
    {"CharWidth", Page<&TPageLayout::CharWidth>},
    {"LineHeight", Page<&TPageLayout::LineHeight>},
    {"DimFromHost"},
    {"Correction"},
    {"PrinterName"},
    {"PrintCopies"},
    {"DocName"},
    {"DocTitle"},
    {"DocSubject"},
    {"DocAuthor"},
    {"DocKeywords"},
    {"CreatePdf"},
    {"CreateAsc"},
    {"CreateRtf"},
    {"CreateExl"},
    {"ExcelTemplate"},
    {"CreateZip"},
    // Passwords are never shown, only whether one is set.
    {"ZipPassword", TToolShown::Password},
    {"EncryptMaster", [](const TJdescConv& Job) { return std::string(KvShownPassword(Job.Encrypt.Master)); }},
    {"EncryptUser", [](const TJdescConv& Job) { return std::string(KvShownPassword(Job.Encrypt.User)); }},
    {"SignRequested", [](const TJdescConv& Job) { return Flag(Job.IsSignRequested()); }},
    {"DefaultAddress"},
    {"NotifyAddress"},
    {"ExtraAddress"},
    {"FromAddress"},
    {"HoldMail"},
    {"AddrBook"},
    {"Code"},
    {"MailSubject"},
    {"UserLogName"},
    {"BurstCount"},
    // The number of duplicates the job asks for.
    {"CloneTags",
     [](const TJdescConv& Job) { return Job.CloneTags ? fmt::format("{}", Job.CloneTags->size()) : "0"; }},
};

int RunConv(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args, {"apply-script"});
    if (Options.Positional.size() != 1)
        throw KvUsageError{ConvUsage};
    TConvJob C(Options, Options.Positional[0]);
    TJdescConv& J = *C.Job;
    if (Options.Has("apply-script"))
        J.ApplyScriptResults();
    J.ResolveDocTexts();
    J.SetPageCount(J.PageCount);
    // With the job's formatted stream beside it, the geometry in force.
    const std::string Stream = FmtStreamPath(Options.Positional[0], TJobFiles::ExtLik);
    if (const auto Bytes = KvReadFile(Stream))
        J.SetPageGeometry(
            TFmtStreamHeader::Decode(std::string_view(*Bytes).substr(0, TFmtStreamHeader::Size)));

    KvToolPrintDump<TJdescConv>(J, ConvDump);
    return 0;
}

int RunExpand(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args, {"file-name", "display"});
    if (Options.Positional.size() != 2 || (Options.Has("file-name") && Options.Has("display")))
        throw KvUsageError{ExpandUsage};
    TConvJob C(Options, Options.Positional[0]);
    const std::string Out = C.Job->ExpandTags(Options.Positional[1], nullptr, !Options.Has("display")) + "\n";
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    return 0;
}

const KvToolCommand Conv("conv", ConvUsage, RunConv);
const KvToolCommand Expand("expand", ExpandUsage, RunExpand);

} // namespace
