#include "tools/korvel-tool/ToolJob.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "settings/TextLines.h"

namespace fs = std::filesystem;

void KvToolPrintLine(std::string_view Name, std::string_view Value) {
    std::string Line(Name);
    Line += '=';
    for (const char C : Value) {
        if (C == '\r')
            Line += "\\r";
        else if (C == '\n')
            Line += "\\n";
        else
            Line += C;
    }
    Line += '\n';
    std::fwrite(Line.data(), 1, Line.size(), stdout);
}

void KvToolPrintField(const TJdescBase& Job, std::string_view Name, std::string_view Field,
                      TToolShown Shown) {
    const std::optional<std::string> Value = Job.FieldText(Field);
    if (!Value)
        throw KvError(ErrGeneral, fmt::format("A job description has no field {}", Field));
    switch (Shown) {
    case TToolShown::Value: KvToolPrintLine(Name, *Value); return;
    case TToolShown::CommaText: KvToolPrintLine(Name, TJdescBase::LinesToCommaText(*Value)); return;
    case TToolShown::EachLine: {
        KvLineReader Reader(*Value);
        for (std::string_view Line; Reader.Next(Line);)
            KvToolPrintLine(Name, Line);
        return;
    }
    case TToolShown::Password: KvToolPrintLine(Name, KvShownPassword(*Value)); return;
    }
}

TToolScratchFolder::TToolScratchFolder(std::string_view Prefix) {
    std::random_device Random;
    for (int Try = 0; Try < 20; ++Try) {
        const fs::path P = fs::temp_directory_path() / fmt::format("{}{:08x}", Prefix, Random());
        std::error_code Ec;
        if (fs::create_directory(P, Ec)) {
            FPath = P.string();
            return;
        }
    }
    throw KvError(ErrGeneral, "Cannot create a scratch folder", fs::temp_directory_path().string());
}

TToolScratchFolder::~TToolScratchFolder() {
    std::error_code Ec;
    fs::remove_all(FPath, Ec);
}

TToolJobPlace::TToolJobPlace(const KvToolOptions& Options, const std::string& ConArg) {
    if (!KvFileExists(ConArg))
        throw KvError(ErrGeneral, "Control file not found: " + ConArg);
    const fs::path Path = fs::absolute(ConArg).lexically_normal();
    ConPath = Path.string();
    const KvBaseFolder Base = Options.Has("base") ? KvBaseFolder(Options.Get("base")).Absolute()
                                                  : KvBaseFolder::OfQueueFile(ConPath);
    // Describing a job takes its lock below the base folder's Temp/Lock and
    // may make the queue folders: a folder taken for a base because it lies
    // two levels up is one only with its settings file, else nothing is
    // made there.
    if (!Options.Has("base") && !KvFileExists(Base.SettingsFile()))
        throw KvError(ErrGeneral,
                      "The control file lies in no base folder (" + Base.SettingsFile() +
                          " does not exist); name the job's base folder with --base DIR",
                      ConPath);
    Context = std::make_unique<TEngineContext>(Base.Root());
    // The job's passwords are read with its base folder's key.
    UseInstallationKey(Base);
    // The settings are only read: a missing Korvel.ini is not replaced by
    // the delivered default here, which is read in its place.
    std::string Ini = Base.SettingsFile();
    if (!KvFileExists(Ini))
        Ini = Base.DeliveredSettingsFile();
    if (KvFileExists(Ini)) {
        auto Desc = std::make_shared<TIniDesc>(TIniDesc::FromPinFile(TPinFile(Ini)));
        if (!Desc->Valid)
            throw KvError(ErrGeneral, "Settings file refused: " + Desc->ErrorText, Ini);
        Context->FSetCurrentIniDesc(std::move(Desc));
    }
}

std::string TToolJobPlace::CopyInto(const TToolScratchFolder& Scratch) const {
    const std::string Copy = Scratch.Path() + "/" + fs::path(ConPath).filename().string();
    KvWriteFile(Copy, KvReadJobFile(ConPath).value_or(std::string()));
    return Copy;
}
