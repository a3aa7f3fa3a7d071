// The readers of what the engine runs read the file they judged. A folder
// above the file, put in its place after the file was judged and before it
// is read, is never read from. The swap is staged at the one moment that
// matters, every time: this program stands between the readers and the
// system's open, and swaps the folders when the file itself is opened.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/server/SrvObject.h"
#include "jobs/JdescConv.h"
#include "settings/Addresses.h"
#include "platform/KvFile.h"
#include "platform/KvTrustedFiles.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IdleParts.h"
#include "tests/support/JdescFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));
const KvStepRegistration Keep(StepIdKeep, KvIdleStep(StepIdKeep));
const KvStepRegistration Mail(StepIdMail, KvIdleStep(StepIdMail));
const KvListenerRegistration Listener(KvIdleListener());

// At the first open of a file named Name (by a whole path, or by a name
// below an open folder), Folder is moved aside and Other takes its place.
struct TSwap {
    std::string Name, Folder, Other;
    bool Done = false;
};
TSwap* Armed = nullptr;

void SwapAt(const char* Path) {
    if (!Armed || Armed->Done || !Path)
        return;
    const std::string_view Opened(Path);
    if (Opened.substr(Opened.rfind('/') + 1) != Armed->Name)
        return;
    Armed->Done = true;
    fs::rename(Armed->Folder, Armed->Folder + ".judged");
    fs::rename(Armed->Other, Armed->Folder);
}

unsigned ModeOf(int Flags, va_list Args) {
    return (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(Args, unsigned) : 0;
}

template <class TOpen> TOpen Next(const char* Name) {
    return reinterpret_cast<TOpen>(::dlsym(RTLD_NEXT, Name));
}

using TOpenPath = int (*)(const char*, int, ...);
using TOpenAt = int (*)(int, const char*, int, ...);

} // namespace

extern "C" {
int open(const char* Path, int Flags, ...) {
    va_list Args;
    va_start(Args, Flags);
    const unsigned Mode = ModeOf(Flags, Args);
    va_end(Args);
    SwapAt(Path);
    static const TOpenPath Real = Next<TOpenPath>("open");
    return Real(Path, Flags, Mode);
}
int open64(const char* Path, int Flags, ...) {
    va_list Args;
    va_start(Args, Flags);
    const unsigned Mode = ModeOf(Flags, Args);
    va_end(Args);
    SwapAt(Path);
    static const TOpenPath Real = Next<TOpenPath>("open64");
    return Real(Path, Flags, Mode);
}
int openat(int Folder, const char* Path, int Flags, ...) {
    va_list Args;
    va_start(Args, Flags);
    const unsigned Mode = ModeOf(Flags, Args);
    va_end(Args);
    SwapAt(Path);
    static const TOpenAt Real = Next<TOpenAt>("openat");
    return Real(Folder, Path, Flags, Mode);
}
int openat64(int Folder, const char* Path, int Flags, ...) {
    va_list Args;
    va_start(Args, Flags);
    const unsigned Mode = ModeOf(Flags, Args);
    va_end(Args);
    SwapAt(Path);
    static const TOpenAt Real = Next<TOpenAt>("openat64");
    return Real(Folder, Path, Flags, Mode);
}
}

// Each reader judges its file and reads it while the folder holding it is
// swapped for one of another account's, whose file of the same name says
// otherwise; the reader gets what the judged file says. Read again, the
// swapped-in file is judged in turn, and refused.
TEST(TrustedReaders, AFolderSwappedAfterTheJudgingIsNotReadFrom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives the swapped-in folder to another account";
    KvTempDir Engine;
    TCaptureSink Capture;
    TJobBase Jobs;
    int Number = 0;
    struct TCase {
        const char* Name;
        std::string File;   // below the folder Folder
        std::string Folder; // the one swapped, as the reader names it
        // "{}" in the file's content: "right" in the judged file, "wrong"
        // in the swapped-in one; and in what the reader takes from it.
        const char* Content;
        const char* Taken;
        // The reader, the swap armed (where given) for its reading alone;
        // "refused" where the reader refuses the file.
        std::function<std::string(TSwap* Swap)> Read;
    };
    const TCase Cases[] = {
        {"an address book", "BOOK.mka", Jobs.Dir.Path("Books"), "C1,{}@example.com\r\n", "{}@example.com",
         [&](TSwap* Swap) {
             TAddresses List("BOOK", Jobs.Dir.Path("Books") + "/", false, false, false);
             Armed = Swap;
             try {
                 List.LoadList("BOOK", "C1");
             } catch (const KvUntrustedFile&) {
                 Armed = nullptr;
                 return std::string("refused");
             }
             Armed = nullptr;
             return List.Count() ? List.Items()[0].Text : std::string("none");
         }},
        {"a markup", "INVOICE.mku", Jobs.Dir.Path("Markup"), "[PDF]\r\nTITLE={}\r\n", "{}",
         [&](TSwap* Swap) {
             const std::string Con = Jobs.Con("[LPD]\r\nQUEUE=PRT1\r\nUSER=OPS\r\nEDM=INVOICE\r\n[WORK]\r\n"
                                              "STATCODE=1C\r\n",
                                              "LP00010" + std::to_string(++Number));
             Armed = Swap;
             auto Job = TJdescConv::Describe(Jobs.Context, Con);
             Armed = nullptr;
             if (!Job)
                 return "not described: " + Job.Error().Text();
             const auto J = Job.Release();
             return J->MarkupUnusable.empty() ? J->DocTitle : std::string("refused");
         }},
        {"the settings", "Korvel.ini", Engine.Path("base"), "[SMTP]\r\nSERVER={}.example.com\r\n",
         "{}.example.com",
         [&](TSwap* Swap) {
             TSrvObject Srv(Capture.Sink(), Engine.Path("base"), true);
             Armed = Swap;
             const TSrvResult Result = Srv.Initialise(Engine.Path("base/Korvel.ini"));
             Armed = nullptr;
             Capture.Clear();
             if (Result != TSrvResult::Done)
                 return std::string("refused");
             return Srv.Context().CurrentIniDesc()->SmtpServer;
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Says = [](const char* Text, const char* Word) {
            return fmt::format(fmt::runtime(Text), Word);
        };
        fs::create_directories(C.Folder);
        KvWriteFile(C.Folder + "/" + C.File, Says(C.Content, "right"));
        // Beside the folder, so that a rename puts it in the folder's place.
        const std::string Other = C.Folder + ".other";
        fs::create_directories(Other);
        KvWriteFile(Other + "/" + C.File, Says(C.Content, "wrong"));
        ASSERT_EQ(KvRun("chown", {"-R", "nobody:nogroup", Other}).Status, 0);

        TSwap Swap{C.File, C.Folder, Other};
        EXPECT_EQ(C.Read(&Swap), Says(C.Taken, "right"));
        ASSERT_TRUE(Swap.Done) << "the file was never opened by its name";
        EXPECT_EQ(KvReadAll(C.Folder + "/" + C.File), Says(C.Content, "wrong"));
        EXPECT_EQ(C.Read(nullptr), "refused");
    }
}
