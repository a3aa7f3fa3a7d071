#pragma once
// korvel-enginehost as the engine's host tests run it: on a base folder, in
// service mode, its standard output (one line per engine message, "ready"
// once started) in a file the test reads.

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"

class TEngineHost : public KvChildProcess {
public:
    // Extra: further arguments ("--mail").
    TEngineHost(const std::string& Base, const std::string& OutPath,
                const std::vector<std::string>& Extra = {})
        : KvChildProcess(KvStageProgram("korvel-enginehost"), Arguments(Base, Extra), OutPath) {}
    // The host run by the command Within (a program's path and its
    // arguments, the host's command line after them).
    TEngineHost(const std::vector<std::string>& Within, const std::string& Base, const std::string& OutPath)
        : KvChildProcess(Within.front(), Wrapped(Within, Base), OutPath) {}
    // Waits until the output has a line that starts with Start; false when
    // the host ended first.
    bool WaitForLineStart(std::string_view Start) const {
        const std::string After = "\n" + std::string(Start);
        return WaitForOutput([&](const std::string& Out) {
            return Out.starts_with(Start) || Out.find(After) != std::string::npos;
        });
    }
    // Waits until the output has the whole line Line.
    bool WaitForLine(std::string_view Line) const { return WaitForLineStart(std::string(Line) + "\n"); }
    // Waits until the host has started up.
    bool Ready() const { return WaitForLine("ready"); }

private:
    static std::vector<std::string> Arguments(const std::string& Base,
                                              const std::vector<std::string>& Extra) {
        std::vector<std::string> All = {"--base", Base, "--service"};
        All.insert(All.end(), Extra.begin(), Extra.end());
        return All;
    }
    static std::vector<std::string> Wrapped(const std::vector<std::string>& Within, const std::string& Base) {
        std::vector<std::string> All(Within.begin() + 1, Within.end());
        All.push_back(KvStageProgram("korvel-enginehost"));
        for (const std::string& Arg : Arguments(Base, {}))
            All.push_back(Arg);
        return All;
    }
};

// The settings of a test host: its listening port, and a mail server only
// named, so that the settings are complete.
inline std::string EngineHostSettings(int Port) {
    return "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=" + std::to_string(Port) + "\r\n";
}
