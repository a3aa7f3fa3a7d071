// Markups, user-data tags, script sections and job texts: any bytes laid
// over a conversion job description as each of them, and expanded as a job
// text. Nothing may crash, and a markup, template or macro name that is not
// a bare file name never leads out of its folder.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formatting/FmtStream.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "platform/KvError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    static TEngineContext Context("/nonexistent/korvel-fuzz");
    // A description of no job, never locked: only its readers are fed.
    struct TUnlockedConv : TJdescConv {
        explicit TUnlockedConv(TEngineContext& Context)
            : TJdescConv(Context, "/nonexistent/korvel-fuzz/Queue/Lpd/LP000001.Con") {}
    } Job(Context);
    Job.MarkupFolder = Context.Base().Markup() + "/";

    const TPinFile Markup = TPinFile::FromText(Bytes, "/nonexistent/korvel-fuzz/Markup/X.mku");
    Job.ReadMarkup(Markup);
    TPinFile Con = TPinFile::FromText(Bytes);
    Job.ApplyUserDataTags(Con);
    Job.ReadScriptSection(Con);
    Job.ResolveDocTexts();
    Job.SetPageCount(1);
    (void)Job.ExpandTags(Bytes, nullptr, true);
    (void)Job.ExpandTags(Bytes, nullptr, false);
    for (int I = 0; I < GraphSpecCount; ++I) {
        try {
            (void)Job.GetGraphSpec(I);
        } catch (const KvError&) {
        }
    }
    if (Job.ExcelTemplate.find('/') != std::string::npos && Job.CreateExl)
        std::abort();
    try {
        const std::string Macro = Job.GetPclMacroPath();
        if (Macro.find("/../") != std::string::npos)
            std::abort();
    } catch (const KvError&) {
    }
    try {
        Job.SetPageGeometry(TFmtStreamHeader::Decode(Bytes));
    } catch (const KvError&) {
        // Too few bytes for a header.
    }
    TPinFile Out = TPinFile::FromText("");
    Job.WritePageSection(Out);
    Job.WriteSecuritySection(Out);
    return 0;
}
