#pragma once
// Shared pieces of the korvel-tool commands that work on one job's control file.
//
// KvToolPrintLine prints Name=value with CR and LF shown as \r and \n, so a
// multi-line value stays on one output line. KvToolPrintDump prints a job's
// fields, named as its description's field tables name them, one such line
// each; a name no table holds is a KvError. TToolScratchFolder is a private
// temporary folder, removed with everything in it when the object goes.
// TToolJobPlace finds a control file's base folder (--base, else two levels
// above the control file's folder, which must hold Korvel.ini) and builds an
// engine context with the base folder's settings in force; a folder that is
// no base and a refused settings file are KvErrors, and nothing is made.
// All of them belong to the one command that uses them; no threads.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "tools/korvel-tool/ToolCommand.h"

void KvToolPrintLine(std::string_view Name, std::string_view Value);

// How a dump shows a field's value.
enum class TToolShown {
    Value,     // as the field tables give it
    CommaText, // its CR LF lines joined by ", "
    EachLine,  // one Name=line for each of its lines
    Password,  // only whether one is set
};

// One line of a dump of a TJob: the name printed and the field of the
// job's tables shown under it (the same name unless given), or a value
// worked out from the job.
template <class TJob> struct TToolDumpLine {
    using TCompute = std::string (*)(const TJob& Job);
    TToolDumpLine(std::string_view Name, TToolShown Shown = TToolShown::Value)
        : Name(Name), Field(Name), Shown(Shown) {}
    TToolDumpLine(std::string_view Name, std::string_view Field, TToolShown Shown = TToolShown::Value)
        : Name(Name), Field(Field), Shown(Shown) {}
    TToolDumpLine(std::string_view Name, TCompute Compute) : Name(Name), Compute(Compute) {}

    std::string_view Name;
    std::string_view Field;
    TToolShown Shown = TToolShown::Value;
    TCompute Compute = nullptr;
};

// Prints the field Field of Job as Name, shown as Shown.
void KvToolPrintField(const TJdescBase& Job, std::string_view Name, std::string_view Field, TToolShown Shown);

template <class TJob> void KvToolPrintDump(const TJob& Job, std::span<const TToolDumpLine<TJob>> Lines) {
    for (const TToolDumpLine<TJob>& Line : Lines) {
        if (Line.Compute)
            KvToolPrintLine(Line.Name, Line.Compute(Job));
        else
            KvToolPrintField(Job, Line.Name, Line.Field, Line.Shown);
    }
}

class TToolScratchFolder {
public:
    // The folder is named <Prefix><eight hex digits> in the temporary folder.
    explicit TToolScratchFolder(std::string_view Prefix);
    ~TToolScratchFolder();
    TToolScratchFolder(const TToolScratchFolder&) = delete;
    TToolScratchFolder& operator=(const TToolScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

struct TToolJobPlace {
    std::unique_ptr<TEngineContext> Context;
    std::string ConPath; // absolute, normalised

    TToolJobPlace(const KvToolOptions& Options, const std::string& ConArg);
    // A copy of the control file in Scratch, for the descriptions that
    // rewrite the file when they are built; returns the copy's path.
    std::string CopyInto(const TToolScratchFolder& Scratch) const;
};
