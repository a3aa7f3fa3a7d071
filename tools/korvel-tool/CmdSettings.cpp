// korvel-tool settings FILE: the settings description read from FILE.
// korvel-tool settings --explain [SECTION [KEY]]: what the keys mean.
// korvel-tool settings --reference [--format markdown|man|html] [--output FILE]:
// the whole settings reference.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "jobs/JdescConv.h"
#include "platform/KvAccess.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiText.h"
#include "settings/IniCheck.h"
#include "settings/IniDesc.h"
#include "settings/IniHelp.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

void PrintLine(const std::string& Line) {
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fputc('\n', stdout);
}

// The descriptions of every key, of one section's or of one key.
int RunExplain(const KvToolArgs& Args) {
    if (Args.size() > 2)
        throw KvUsageError{"settings --explain [SECTION [KEY]]"};
    const std::string Section = Args.empty() ? "" : Args[0], Key = Args.size() < 2 ? "" : Args[1];
    const std::string Text = SettingsExplainText(Section, Key);
    if (Text.empty()) {
        std::fprintf(stderr, "korvel-tool: no key [%s] %s is known\n", Section.c_str(), Key.c_str());
        return 1;
    }
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    return 0;
}

// The reference as Markdown (doc/settings-reference.md), as the man page
// korvel.ini(5) or as the HTML page of the Help folder.
int RunReference(const KvToolArgs& Args) {
    const KvToolOptions Options = KvToolOptions::Parse(Args);
    const std::string Format = Options.Get("format", "markdown");
    if (!Options.Positional.empty())
        throw KvUsageError{"settings --reference [--format markdown|man|html] [--output FILE]"};
    std::string Text;
    if (Format == "markdown")
        Text = SettingsReferenceMarkdown();
    else if (Format == "man")
        Text = SettingsReferenceMan(KORVEL_VERSION);
    else if (Format == "html")
        Text = SettingsReferenceHtml();
    else
        throw KvUsageError{"unknown format '" + Format + "' (markdown, man or html)"};
    if (Options.Has("output")) {
        KvWriteFile(Options.Get("output"), Text);
        return 0;
    }
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    return 0;
}

void PrintWarnings(const std::string& FileName, const TStringList& Warnings) {
    for (const std::string& Warning : Warnings)
        std::fprintf(stderr, "warning: %s: %s\n", FileName.c_str(), Warning.c_str());
}

// A markup holds no settings description of its own: only its mistakes are
// named, and a markup that cannot be read, is no text of sections and keys
// or that the service refuses to read (which no job reads) exits 1.
int RunMarkup(const std::string& FileName) {
    const std::string Path = std::filesystem::absolute(FileName).lexically_normal().string();
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(KvFolderOf(KvFolderOf(Path)));
    const KvTrustedFile Opened(FileName, Accounts);
    const std::string What = "The markup " + KvStemOf(FileName);
    if (!Opened.Trust()) {
        std::fprintf(stderr, "korvel-tool: %s\n", KvUntrustedText(What, FileName, Opened.Trust()).c_str());
        return 1;
    }
    std::optional<std::string> Bytes;
    try {
        Bytes = Opened.Read();
    } catch (const KvError& Unreadable) {
        std::fprintf(stderr, "korvel-tool: %s\n",
                     KvUnreadableText(What, FileName, Unreadable.Errno(), Accounts).c_str());
        return 1;
    }
    if (!Bytes) {
        std::fprintf(stderr, "korvel-tool: markup %s does not exist\n", FileName.c_str());
        return 1;
    }
    const TPinFile File = TPinFile::FromText(*Bytes, FileName);
    if (!File.TextFault().empty()) {
        std::fprintf(stderr, "korvel-tool: markup %s is no settings text: %s\n", FileName.c_str(),
                     File.TextFault().c_str());
        return 1;
    }
    PrintWarnings(FileName, MarkupFileMistakes(File));
    return 0;
}

// Reads FILE as the engine does (moving a delivered Korvel.inx into place
// when FILE is missing, refusing a file its service would not trust) and
// prints every field, one "Name=value" a line,
// passwords only as whether one is set; a file the engine would refuse
// gives the reason on standard error and exits 1. Values taken as their
// defaults and passwords that cannot be read, and sections, keys and values
// nobody reads as written, are named on standard error with the file, as
// the engine logs them. A markup (NAME.mku) gives its mistakes alone, its
// passwords that this installation's key cannot read among them.
int RunSettings(const KvToolArgs& Args) {
    if (!Args.empty() && Args[0] == "--explain")
        return RunExplain(KvToolArgs(Args.begin() + 1, Args.end()));
    if (!Args.empty() && Args[0] == "--reference")
        return RunReference(KvToolArgs(Args.begin() + 1, Args.end()));
    if (Args.size() != 1)
        throw KvUsageError{"settings FILE"};
    KvToolUseKeyOf(Args[0]);
    if (KvSameText(KvExtensionOf(Args[0]), ExtMarkup))
        return RunMarkup(Args[0]);
    const std::string Path = std::filesystem::absolute(Args[0]).lexically_normal().string();
    const TIniDesc Desc(Args[0], KvTrustedAccounts::OfService(KvFolderOf(Path)));
    if (!Desc.Valid) {
        std::fprintf(stderr, "%s\n", Desc.ErrorText.c_str());
        return 1;
    }
    PrintWarnings(Args[0], Desc.Warnings);
    for (const std::string& Line : Desc.FieldLines()) {
        const size_t Eq = Line.find('=');
        const std::string Name = Line.substr(0, Eq);
        if (TIniDesc::IsPasswordField(Name))
            PrintLine(Name + "=" + KvShownPassword(Line.substr(Eq + 1)));
        else
            PrintLine(Line);
    }
    return 0;
}

const KvToolCommand
    Settings("settings",
             "settings FILE | --explain [SECTION [KEY]] | --reference [--format markdown|man|html] "
             "[--output FILE]",
             RunSettings);

} // namespace
