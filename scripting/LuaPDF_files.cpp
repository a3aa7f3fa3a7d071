// The job script's file and process functions: runprocess, copyfile and
// movefile. Programs start without a shell, so text taken from a report and
// put into a command line stays an argument and never becomes a command.

#include "scripting/LuaPDF.h"

#include <cerrno>

#include <lua.hpp>

#include "platform/KvAccounts.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "scripting/LuaState.h"

namespace {

std::string Failure(const char* Text, int Error) { return Text + std::to_string(Error) + ")"; }

// copyfile and movefile: Operation on the two path arguments,
// keeping an existing target when a third argument asks for it; pushes 0.
std::string FileOperation(lua_State* L, std::string_view Name, const char* FailedText,
                          void (*Operation)(const std::string&, const std::string&, bool)) {
    for (int Argument : {1, 2})
        if (!lua_isstring(L, Argument))
            return "bad argument #" + std::to_string(Argument) + " to `" + std::string(Name) +
                   "' (string expected)";
    const bool Keep = !lua_isnoneornil(L, 3);
    try {
        Operation(LuaValueText(L, 1), LuaValueText(L, 2), !Keep);
    } catch (const KvError& Error) {
        return Failure(FailedText, Error.Errno());
    }
    lua_pushinteger(L, 0);
    return {};
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
    std::vector<std::string> Arguments;
    std::string Argument;
    bool InArgument = false, Quoted = false;
    for (size_t I = 0; I < CommandLine.size(); ++I) {
        const char C = CommandLine[I];
        if (C == '"') {
            InArgument = true;
            if (Quoted && I + 1 < CommandLine.size() && CommandLine[I + 1] == '"') {
                Argument += '"';
                ++I;
            } else {
                Quoted = !Quoted;
            }
        } else if ((C == ' ' || C == '\t') && !Quoted) {
            if (InArgument)
                Arguments.push_back(std::move(Argument));
            Argument.clear();
            InArgument = false;
        } else {
            Argument += C;
            InArgument = true;
        }
    }
    if (InArgument)
        Arguments.push_back(std::move(Argument));
    return Arguments;
}

KvSysResult TLuaPDF::StartProcess(const std::string& Application, const std::string& CommandLine,
                                  int& ExitCode, const std::function<bool()>& GoOn) {
    std::vector<std::string> Argv{Application};
    for (std::string& Argument : SplitCommandLine(CommandLine))
        Argv.push_back(std::move(Argument));
    if (!GoOn)
        return KvRunProgramWaiting(Argv, ExitCode);
    KvProgramEnd End;
    const KvSysResult Run = KvRunProgramWhile(Argv, End, GoOn);
    // As the shell tells a program a signal ended.
    constexpr int SignalBase = 128;
    ExitCode = End.Signalled ? SignalBase + End.Code : End.Code;
    return Run;
}

std::string TLuaPDF::RunProcess(lua_State* L) {
    if (!lua_isstring(L, 1))
        return TextApplicationNotText;
    if (!lua_isnoneornil(L, 2) && !lua_isstring(L, 2))
        return TextCommandLineNotText;
    // A third argument asks for the program's window: there is none to show.
    const std::string Application = LuaValueText(L, 1);
    const std::string CommandLine = lua_isnoneornil(L, 2) ? std::string() : LuaValueText(L, 2);
    if (Application.empty() && CommandLine.empty())
        return TextNoProcess;
    int ExitCode = 0;
    const KvSysResult Started =
        StartProcess(Application, CommandLine, ExitCode, [L] { return LuaWithinBounds(L); });
    // A script past its bounds ends here, its program with it.
    if (Started.Errno() == ECANCELED)
        LuaCheckBounds(L);
    if (!Started.Ok())
        return Failure(TextRunProcessFailed, Started.Errno());
    lua_pushinteger(L, ExitCode);
    return {};
}

std::string TLuaPDF::CopyFile(lua_State* L) {
    return FileOperation(L, "copyfile", TextCopyFileFailed, KvCopyFile);
}

std::string TLuaPDF::MoveFile(lua_State* L) {
    return FileOperation(L, "movefile", TextMoveFileFailed, KvMoveFileAnywhere);
}
