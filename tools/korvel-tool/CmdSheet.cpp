// korvel-tool sheet SCRIPT STREAMBASE [KEY=VALUE]...
//   Runs SCRIPT as one worksheet script in a fresh Lua state over the
//   formatted stream STREAMBASE (.lik/.lix), with the given job parameters,
//   and prints each cell operation of the row loop as one line (row, cell,
//   area; see scripting/LuaSheetRecorder.h). A failing script prints
//   "error CODE: TEXT" on standard error and exits 1.
//   The script runs over a copy of the stream in a scratch folder (its
//   inpdatafile names the copy): what it writes into Page.texts goes into
//   the copy as it would into a job's stream, and STREAMBASE is left as it
//   was.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "scripting/LuaDllXls.h"
#include "scripting/LuaSheetRecorder.h"
#include "scripting/TabrixResult.h"
#include "tools/korvel-tool/ToolCommand.h"
#include "tools/korvel-tool/ToolJob.h"

namespace {

int RunSheet(const KvToolArgs& Args) {
    if (Args.size() < 2)
        throw KvUsageError{"expected SCRIPT STREAMBASE [KEY=VALUE]..."};
    const std::string& ScriptPath = Args[0];
    const std::optional<std::string> Script = KvReadFile(ScriptPath);
    if (!Script)
        throw KvError(ErrGeneral, "Sheet script not found.", ScriptPath);
    // A stream file that is not there is not made in the copy either.
    TToolScratchFolder Scratch("korvel-sheet-");
    const std::string Copy = Scratch.Path() + "/" + std::filesystem::path(Args[1]).filename().string();
    for (const std::string_view Extension : {TJobFiles::ExtLik, TJobFiles::ExtLix}) {
        const std::string From = Args[1] + std::string(Extension);
        if (KvFileExists(From))
            KvCopyFile(From, Copy + std::string(Extension));
    }
    std::vector<std::string> Params{"inpdatafile=" + Copy + std::string(TJobFiles::ExtLix)};
    for (size_t I = 2; I < Args.size(); ++I) {
        if (Args[I].find('=') == std::string::npos)
            throw KvUsageError{"job parameter '" + Args[I] + "' is not KEY=VALUE"};
        Params.push_back(Args[I]);
    }
    std::vector<char*> Vector;
    for (std::string& Param : Params)
        Vector.push_back(Param.data());
    Vector.push_back(nullptr);

    const std::string BookName = std::filesystem::path(ScriptPath).filename().string();
    const auto Print = [](const std::string& Line) {
        std::fwrite(Line.data(), 1, Line.size(), stdout);
        std::fputc('\n', stdout);
    };
    TLuaDllXls Sheet([&] { return std::make_unique<TLuaSheetRecorder>(*Script, BookName, Print); });
    const TTabrixResult Code = Sheet.Run(nullptr, nullptr, Vector.data());
    if (Code == TTabrixResult::Ok)
        return 0;
    const std::string& Text = Sheet.ErrorText();
    // The number the library's sheet entry gives for it.
    std::fprintf(stderr, "error %d: ", static_cast<int>(Code));
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

const KvToolCommand Command("sheet", "sheet SCRIPT STREAMBASE [KEY=VALUE]...", RunSheet);

} // namespace
