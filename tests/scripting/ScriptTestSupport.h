#pragma once
// Helpers of the scripting tests: a Lua state of the library with a job
// linked to it, formatted streams written line by line, and a German locale.

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formatting/FmtStreamWrite.h"
#include "platform/KvUsage.h"
#include "scripting/LuaJobBase.h"
#include "scripting/LuaState.h"
#include "scripting/Tabrix.h"
#include "tests/support/TestSupport.h"

// A state as a driver makes it: the job registered, its job text attached.
struct TScriptState {
    TLuaStateLink Link;
    TLuaJobBase Job;
    TLuaState Lua;

    explicit TScriptState(std::string_view Params = {}, TLuaLibraries Libraries = TLuaLibraries::Job)
        : Lua(Libraries, Link) {
        Job.EnterState(Lua, nullptr, nullptr, Params, false);
        // The page as the event functions get it: set-up, as the job's own.
        EXPECT_EQ(Lua.Prepare([&] {
            LuaGetRef(Lua.L(), Job.JobText()->PageRef());
            lua_setglobal(Lua.L(), "Page");
        }),
                  TTabrixResult::Ok);
    }
    ~TScriptState() { Job.FreeJobText(); }

    // Runs a script text; print and error texts start empty.
    TTabrixResult Run(std::string_view Text) {
        Link.PrintText.clear();
        Link.ErrorText.clear();
        return Lua.DoBuffer(Text, "test");
    }
    // Runs Text, which calls started() once it runs, and asks for a stop
    // from another thread as soon as it has.
    TTabrixResult RunStoppedOnceStarted(std::string_view Text) {
        std::atomic<bool> Started{false};
        OnStarted([&Started] { Started = true; });
        const KvThreadProbe Script = KvThisThread();
        std::thread Stopper([&] {
            KvWaitUntil([&] { return Started.load(); });
            FCpuAtStop = KvThreadCpuTime(Script);
            LuaRequestStop(true);
        });
        const TTabrixResult Result = Run(Text);
        Stopper.join();
        FCpuAfterStop = KvThreadCpuTime(Script) - FCpuAtStop;
        return Result;
    }
    // The processor time the script's thread used from the stop request to
    // the end of its run: what the script itself took to stop, however long
    // a loaded machine made it wait for a processor.
    std::chrono::nanoseconds CpuAfterStop() const { return FCpuAfterStop; }
    // The global started() calls Then (which must outlive the runs).
    void OnStarted(std::function<void()> Then) {
        FStarted = std::move(Then);
        lua_pushlightuserdata(Lua.L(), &FStarted);
        lua_pushcclosure(
            Lua.L(),
            [](lua_State* L) {
                (*static_cast<std::function<void()>*>(lua_touserdata(L, lua_upvalueindex(1))))();
                return 0;
            },
            1);
        lua_setglobal(Lua.L(), "started");
    }
    const std::string& Printed() const { return Link.PrintText; }
    const std::string& Error() const { return Link.ErrorText; }

private:
    std::function<void()> FStarted;
    std::chrono::nanoseconds FCpuAtStop{};
    std::chrono::nanoseconds FCpuAfterStop{};
};

// Writes the stream <Dir>/<Name>.lik/.lix: each page's non-blank lines as one
// item from column 1 (a blank page gets one item without text), 80 columns
// by Lines lines. Returns the stream's text file, as inpdatafile names it.
inline std::string WriteTextStream(const KvTempDir& Dir, const std::string& Name,
                                   const std::vector<std::vector<std::string>>& Pages, int Lines = 66) {
    const std::string Base = Dir.Path(Name + ".lix");
    TFmtStreamWrite Out(Base);
    EXPECT_TRUE(Out.Open());
    for (size_t P = 0; P < Pages.size(); ++P) {
        const int32_t Page = static_cast<int32_t>(P + 1);
        bool Any = false;
        for (size_t L = 0; L < Pages[P].size(); ++L) {
            if (Pages[P][L].find_first_not_of(' ') == std::string::npos)
                continue;
            const auto Line = static_cast<int16_t>(L + 1);
            Out.AddItem(Pages[P][L], Page, 1, 0, Line, Line * 240, false, false, 144, 240, 0);
            Any = true;
        }
        if (!Any)
            Out.AddItem("", Page, 1, 0, 1, 240, false, false, 144, 240, 0);
    }
    TFmtStreamHeader Geometry;
    Geometry.Columns = 80;
    Geometry.Lines = Lines;
    Out.Close(Geometry);
    return Base;
}

// A line of the grid: Text padded with blanks to 80 columns.
inline std::string GridLine(std::string_view Text) {
    std::string Line(Text);
    Line.resize(80, ' ');
    return Line;
}

// The process runs under a German locale (decimal comma) while this lives:
// de_DE.UTF-8 where the system has it, else one built into a temporary
// folder with localedef. Active() is false when neither works.
class TGermanLocale {
public:
    TGermanLocale() {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            KvRun("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", FDir.Path("de_DE.UTF-8")});
            setenv("LOCPATH", FDir.Root().c_str(), 1);
            std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
        FActive = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~TGermanLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    TGermanLocale(const TGermanLocale&) = delete;
    TGermanLocale& operator=(const TGermanLocale&) = delete;
    bool Active() const { return FActive; }

private:
    KvTempDir FDir;
    bool FActive = false;
};
