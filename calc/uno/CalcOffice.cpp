// The office instances of the workbook layer: starting soffice, connecting
// to it, the watchdog, and the library's one export.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>

#include "calc/CalcPipe.h"
#include "calc/CalcStoreFiles.h"
#include "calc/uno/CalcUno_p.h"
#include "platform/KvAccounts.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPrivateFiles.h"
#include "platform/KvProcess.h"
#include "settings/AnsiUnicode.h"
#include "platform/KvVersion.h"

KV_VERSION_MARKER("KorvelCalc");

using namespace css::uno;

namespace {

constexpr const char* LoProgram = "/usr/lib/libreoffice/program";
constexpr std::chrono::milliseconds ConnectPause{100};
constexpr std::chrono::seconds TerminateLimit{5};
constexpr const char* TextProgramEnds = "LibreOffice (soffice) is not started: the program ends.";
constexpr const char* TextEngineStops = "LibreOffice (soffice) is not started: the engine is stopping.";

// The process's own UNO environment, made at the first connection.
std::mutex LocalLock;
Reference<XComponentContext> LocalContext;

void Shutdown();

Reference<XComponentContext> Local() {
    std::lock_guard Guard(LocalLock);
    if (!LocalContext.is()) {
        // Without the URE's bootstrap file the bootstrap cannot find the
        // office's type libraries and crashes.
        rtl::Bootstrap::set("URE_BOOTSTRAP",
                            "vnd.sun.star.pathname:" + rtl::OUString::createFromAscii(LoProgram) +
                                "/fundamentalrc");
        LocalContext = cppu::defaultBootstrap_InitialComponentContext();
        // The offices and the environment end while UNO's own static data
        // still exists: a handler registered after the bootstrap runs
        // before the destructors of what the bootstrap made.
        std::atexit(Shutdown);
    }
    return LocalContext;
}

// FNV-1a: the same folder gives the same key in every process.
uint64_t FolderKey(std::string_view Folder) {
    uint64_t Hash = 14695981039346656037ull;
    for (const unsigned char C : Folder) {
        Hash ^= C;
        Hash *= 1099511628211ull;
    }
    return Hash;
}

std::string HexText(uint64_t Value) {
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (int Shift = 60; Shift >= 0; Shift -= 4)
        Text += Digits[(Value >> Shift) & 0xF];
    return Text;
}

// The office starts under way in this process, and the end of the last
// one, for the callers' clocks (KvCalc::Starts).
std::atomic<int> StartsUnderWay{0};
std::atomic<std::chrono::steady_clock::rep> LastStartEnded{0};

// A start of an office, while the object lives.
class TStartMark {
public:
    TStartMark() { ++StartsUnderWay; }
    ~TStartMark() {
        LastStartEnded = std::chrono::steady_clock::now().time_since_epoch().count();
        --StartsUnderWay;
    }
    TStartMark(const TStartMark&) = delete;
    TStartMark& operator=(const TStartMark&) = delete;
};

std::string SecondsText(std::chrono::milliseconds Limit) {
    const auto Ms = Limit.count();
    return Ms % 1000 == 0 ? std::to_string(Ms / 1000) : std::to_string(Ms / 1000.0);
}

} // namespace

rtl::OUString CalcText(std::string_view Ansi) {
    const std::u16string Wide = KvAnsiToUtf16(Ansi);
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(Wide.data()),
                         static_cast<sal_Int32>(Wide.size()));
}

std::string AnsiText(const rtl::OUString& Text) {
    return KvUtf8ToAnsi(KvUtf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(Text.getStr()),
                                                          static_cast<size_t>(Text.getLength()))));
}

rtl::OUString CalcFileUrl(std::string_view Path) {
    static const char Digits[] = "0123456789ABCDEF";
    std::error_code Ignored;
    const std::string Absolute =
        std::filesystem::absolute(std::string(Path), Ignored).lexically_normal().string();
    std::string Url = "file://";
    for (const unsigned char C : Absolute) {
        if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
            std::string_view("/-._~").find(static_cast<char>(C)) != std::string_view::npos) {
            Url += static_cast<char>(C);
        } else {
            Url += '%';
            Url += Digits[C >> 4];
            Url += Digits[C & 0xF];
        }
    }
    return rtl::OUString::createFromAscii(Url.c_str());
}

css::beans::PropertyValue CalcProperty(const char* Name, const Any& Value) {
    css::beans::PropertyValue Property;
    Property.Name = rtl::OUString::createFromAscii(Name);
    Property.Value = Value;
    return Property;
}

std::string TCalcOffice::NormalFolder(std::string_view Folder) {
    std::error_code Ignored;
    std::string Normal = std::filesystem::absolute(std::string(Folder), Ignored).lexically_normal().string();
    while (Normal.size() > 1 && Normal.back() == '/')
        Normal.pop_back();
    return Normal;
}

TCalcOffice::TCalcOffice(std::string TempFolder) : FTempFolder(std::move(TempFolder)) {
    FPrivateFolder = KvOfficePrivateFolder(FTempFolder);
    FProfileUrl = AnsiText(CalcFileUrl(FPrivateFolder + "/profile"));
    FWatcher = std::thread([this] { Watch(); });
}

void TCalcOffice::PreparePrivateFolder() {
    const auto Refuse = [&](const std::string& Path, const std::string& Reason) {
        throw KvError(ErrGeneral, "LibreOffice (soffice) is not started: its private folder " +
                                      FPrivateFolder + " cannot be made or written (" + Path + ": " + Reason +
                                      ").");
    };
    // Never a link to elsewhere, nor a folder another account could enter
    // or change.
    const auto MakePrivate = [&](const std::string& Path) {
        try {
            KvMakePrivateFolder(Path);
        } catch (const KvError& Error) {
            Refuse(Error.Where(), Error.Text());
        }
    };
    std::error_code Error;
    std::filesystem::create_directories(FTempFolder, Error);
    MakePrivate(FPrivateFolder);
    // What an office that was killed left in its temporary folder goes
    // with it; the profile stays (a new one costs seconds at every start).
    const std::string Temporary = FPrivateFolder + "/tmp";
    std::filesystem::remove_all(Temporary, Error);
    for (const std::string& Part : {Temporary, FPrivateFolder + "/profile"})
        MakePrivate(Part);
    // LibreOffice makes a folder of its own in its temporary folder and
    // writes files into its profile.
    if (const KvSysResult Made = KvProbeCreating(Temporary, false); !Made.Ok())
        Refuse(Temporary, KvErrnoText(Made.Errno()));
    if (const KvSysResult Made = KvProbeCreating(FPrivateFolder + "/profile", true); !Made.Ok())
        Refuse(FPrivateFolder + "/profile", KvErrnoText(Made.Errno()));
}

TCalcOffice::~TCalcOffice() {
    Stop();
    {
        std::lock_guard Guard(FWatchLock);
        FQuit = true;
    }
    FWatchWake.notify_all();
    FWatcher.join();
}

void TCalcOffice::Watch() {
    std::unique_lock Guard(FWatchLock);
    while (!FQuit) {
        if (!FDeadline) {
            FWatchWake.wait(Guard);
            continue;
        }
        if (FWatchWake.wait_until(Guard, *FDeadline) == std::cv_status::timeout && FDeadline &&
            std::chrono::steady_clock::now() >= *FDeadline) {
            // The office hangs: the blocked call comes back once the
            // connection breaks.
            FTimedOut = true;
            FDeadline.reset();
            KvBackgroundProcess::KillGroupOf(FWatchedPid);
        }
    }
}

void TCalcOffice::Arm(std::chrono::milliseconds Limit) {
    {
        std::lock_guard Guard(FWatchLock);
        FDeadline = std::chrono::steady_clock::now() + Limit;
        FLimit = Limit;
        FTimedOut = false;
    }
    FWatchWake.notify_all();
}

void TCalcOffice::Disarm() {
    std::lock_guard Guard(FWatchLock);
    FDeadline.reset();
}

void TCalcOffice::MarkDead() { FDead = true; }

bool TCalcOffice::Alive() { return !FDead && FProcess.Running(); }

int TCalcOffice::ProcessId() {
    std::lock_guard Guard(FLock);
    return Alive() ? FProcess.Pid() : 0;
}

void TCalcOffice::DropConnection() {
    FDesktop.clear();
    FRemote.clear();
    FDead = true;
}

void TCalcOffice::Stop() {
    std::lock_guard Guard(FLock);
    if (Alive() && FDesktop.is()) {
        // An office that ends by itself removes its pipes; one that does not
        // end in time is killed below.
        Arm(TerminateLimit);
        KvIgnoreFailure<Exception>("an office that does not end by itself is killed below", [&] {
            if (FDesktop->terminate()) {
                Disarm();
                DropConnection();
                FProcess.WaitFor(TerminateLimit);
            }
        });
        Disarm();
    }
    DropConnection();
    FProcess.Stop();
}

namespace {

// The office's side of the bridge: a connected socket, read and written
// whole, as the bridge asks.
class TSocketConnection final : public cppu::WeakImplHelper1<css::connection::XConnection> {
public:
    TSocketConnection(int Fd, std::string Name) : FFd(Fd), FName(std::move(Name)) {}
    ~TSocketConnection() override { ::close(FFd); }

    sal_Int32 SAL_CALL read(Sequence<sal_Int8>& Bytes, sal_Int32 Count) override {
        if (FClosed)
            throw css::io::IOException("The connection to LibreOffice is closed.");
        if (Bytes.getLength() != Count)
            Bytes.realloc(Count);
        sal_Int32 Done = 0;
        while (Done < Count) {
            const ssize_t Got = ::recv(FFd, Bytes.getArray() + Done, static_cast<size_t>(Count - Done), 0);
            if (Got < 0 && errno == EINTR)
                continue;
            // The end of the stream: the bridge takes a short read for it.
            if (Got <= 0)
                break;
            Done += static_cast<sal_Int32>(Got);
        }
        return Done;
    }

    void SAL_CALL write(const Sequence<sal_Int8>& Bytes) override {
        if (FClosed)
            throw css::io::IOException("The connection to LibreOffice is closed.");
        size_t Done = 0;
        const size_t Size = static_cast<size_t>(Bytes.getLength());
        while (Done < Size) {
            const ssize_t Sent = ::send(FFd, Bytes.getConstArray() + Done, Size - Done, MSG_NOSIGNAL);
            if (Sent < 0 && errno == EINTR)
                continue;
            if (Sent <= 0)
                throw css::io::IOException("The connection to LibreOffice broke: " +
                                           rtl::OUString::createFromAscii(KvErrnoText(errno).c_str()));
            Done += static_cast<size_t>(Sent);
        }
    }

    void SAL_CALL flush() override {}

    // Wakes a reader blocked in the socket; the descriptor is closed with
    // the object, when no thread can use it any more.
    void SAL_CALL close() override {
        if (!FClosed.exchange(true))
            ::shutdown(FFd, SHUT_RDWR);
    }

    rtl::OUString SAL_CALL getDescription() override {
        return "pipe,name=" + rtl::OUString::createFromAscii(FName.c_str());
    }

private:
    const int FFd;
    const std::string FName;
    std::atomic<bool> FClosed{false};
};

// A connected socket on Path; -1 while no one accepts on it yet.
int ConnectTo(const std::string& Path) {
    sockaddr_un Address{};
    if (Path.size() >= sizeof Address.sun_path)
        throw KvError(ErrGeneral, "The path of LibreOffice's pipe is too long: " + Path);
    Address.sun_family = AF_UNIX;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size());
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        throw KvError::FromErrno("socket", Path, errno);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0)
        return Fd;
    const int Errno = errno;
    ::close(Fd);
    if (Errno == ECONNREFUSED || Errno == ENOENT)
        return -1;
    throw KvError::FromErrno("connect", Path, Errno);
}

} // namespace

void TCalcOffice::Start() {
    DropConnection();
    FProcess.Stop();
    // An office left by an earlier process of this folder holds the profile:
    // it goes, and so do the sockets of its pipes.
    KvKillProcessesWithArgument("-env:UserInstallation=" + FProfileUrl);
    const std::string Key = "korvel_" + HexText(FolderKey(FTempFolder)) + "_";
    // Earlier versions left them in the system's temporary folders.
    for (const char* Folder : {"/tmp", "/var/tmp"}) {
        std::error_code Ignored;
        const std::string Own = "OSL_PIPE_" + std::to_string(KvCurrentUserId()) + "_" + Key;
        for (const auto& Entry : std::filesystem::directory_iterator(Folder, Ignored))
            if (Entry.path().filename().string().rfind(Own, 0) == 0 && KvEntryOf(Entry.path()).Mine)
                std::filesystem::remove(Entry.path(), Ignored);
    }
    PreparePrivateFolder();
    // The bridge writes to the office's pipe itself: an office that dies
    // mid-call must fail the call, not end the process that made it.
    KvIgnoreBrokenPipes();
    const std::string Program = KvFindProgram("soffice");
    if (Program.empty())
        throw KvError(ErrGeneral,
                      "LibreOffice (soffice) was not found in PATH: spreadsheets cannot be written.");
    // soffice is a launcher that looks for a running office through a
    // socket in /tmp: the office itself is started here.
    std::error_code Error;
    const std::string Office =
        (std::filesystem::canonical(Program, Error).parent_path() / "soffice.bin").string();
    if (Error || !std::filesystem::is_regular_file(Office, Error))
        throw KvError(ErrGeneral, "LibreOffice (soffice) is not started: its program soffice.bin was not "
                                  "found beside " +
                                      Program + ".");
    const std::string Unshare = KvFindProgram("unshare");
    if (Unshare.empty())
        throw KvError(ErrGeneral, "LibreOffice (soffice) is not started: unshare (util-linux) was not found "
                                  "in PATH, and without it the office cannot be kept to its private folder.");
    // A pipe name no other account can take first.
    FPipeName = Key + HexText((static_cast<uint64_t>(std::random_device()()) << 32) | std::random_device()());
    const std::string Temporary = FPrivateFolder + "/tmp";
    // What the office may not change: the system and LibreOffice, which
    // every account's office reads, and the shared temporary folders.
    std::vector<std::string> ReadOnly = {"/"};
    for (const std::string& Folder : KvOfficeInstallation(Office))
        ReadOnly.push_back(Folder);
    ReadOnly.insert(ReadOnly.end(), {"/tmp", "/var/tmp"});
    {
        // An office started after the start was given up would outlive
        // the program.
        std::lock_guard Guard(FWatchLock);
        if (FAbandoned || FInterrupted)
            throw KvError(ErrGeneral, FAbandoned ? TextProgramEnds : TextEngineStops);
        // umask 077: what the office makes is this account's alone; the
        // layer shares the workbooks it stores with the group itself.
        FProcess = KvBackgroundProcess::Start(
            KvConfinedOfficeCommand(Unshare, FPrivateFolder, ReadOnly, Office,
                                    {"--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                                     "--nolockcheck", "--accept=pipe,name=" + FPipeName + ";urp;",
                                     "-env:UserInstallation=" + FProfileUrl},
                                    KvLifelineDescriptor),
            077, FPrivateFolder + "/soffice.log",
            {"TMPDIR=" + Temporary, "TMP=" + Temporary, "TEMP=" + Temporary,
             // The service account's home is the base folder.
             "HOME=" + FPrivateFolder});
        FWatchedPid = FProcess.Pid();
    }
    FUnshare = Unshare;
    FReadOnly = std::move(ReadOnly);
    Connect();
}

std::string TCalcOffice::StartFailure() {
    const std::string Log = FPrivateFolder + "/soffice.log";
    // The same namespace with nothing in it: where that cannot be made
    // either, the system refuses it to this account.
    std::string Probe = "The office's namespace could not be tried.";
    KvIgnoreFailure<KvError>("an untried namespace is left for the office's own output to explain", [&] {
        KvBackgroundProcess Trial =
            KvBackgroundProcess::Start(KvConfinedOfficeCommand(FUnshare, FPrivateFolder, FReadOnly,
                                                               "/bin/true", {}, KvLifelineDescriptor),
                                       077, FPrivateFolder + "/namespace.log");
        if (Trial.WaitFor(TerminateLimit) && Trial.ExitCode() == 0)
            Probe.clear();
        else
            Probe = KvReadFile(FPrivateFolder + "/namespace.log").value_or("");
    });
    if (!Probe.empty()) {
        while (!Probe.empty() && (Probe.back() == '\n' || Probe.back() == '\r'))
            Probe.pop_back();
        std::string Settings;
        for (const auto& [Setting, Blocked] :
             {std::pair{"user/max_user_namespaces", "0"}, std::pair{"kernel/unprivileged_userns_clone", "0"},
              std::pair{"kernel/apparmor_restrict_unprivileged_userns", "1"}}) {
            std::string Value = KvReadFile(std::string("/proc/sys/") + Setting).value_or("");
            while (!Value.empty() && (Value.back() == '\n' || Value.back() == ' '))
                Value.pop_back();
            if (Value == Blocked) {
                std::string Name = Setting;
                std::replace(Name.begin(), Name.end(), '/', '.');
                Settings += (Settings.empty() ? "" : ", ") + Name + " = " + Value;
            }
        }
        return "LibreOffice (soffice) cannot start: it runs in a user and mount namespace of its own, which "
               "this account may not make here (" +
               Probe + "). Unprivileged user namespaces are blocked" +
               (Settings.empty() ? "" : " (" + Settings + ")") +
               ": allow them (for example sysctl -w user.max_user_namespaces=10000, "
               "kernel.unprivileged_userns_clone=1 or kernel.apparmor_restrict_unprivileged_userns=0) or run "
               "the service as an account that may.";
    }
    // An office that cannot read its own installation ends at once,
    // naming nothing that helps.
    for (const std::string& Folder : FReadOnly) {
        if (Folder == "/" || Folder == "/tmp" || Folder == "/var/tmp")
            continue;
        const KvUnreadable Unreadable = KvFirstUnreadable(Folder);
        if (Unreadable.Path.empty())
            continue;
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", Unreadable.Mode);
        return "LibreOffice (soffice) cannot start: this account (" + KvCurrentUserName() +
               ") may not read LibreOffice's " + Unreadable.Path + " (owner " + Unreadable.Owner + ", mode " +
               Mode +
               "), which every account's office reads: make it readable for all, as the rest of the "
               "installation is (chmod -R a+rX). An office run by root with a private umask leaves "
               "LibreOffice's shared caches so.";
    }
    return "LibreOffice (soffice) ended while starting; its output is in " + Log;
}

void TCalcOffice::Abandon() {
    std::lock_guard Guard(FWatchLock);
    FAbandoned = true;
    KvBackgroundProcess::KillGroupOf(FWatchedPid);
}

void TCalcOffice::Interrupt(bool On) {
    std::lock_guard Guard(FWatchLock);
    if (FInterrupted.exchange(On) == On || !On)
        return;
    // A call into the office comes back once the connection breaks; a start
    // under way gives up at its next look (Connect).
    KvBackgroundProcess::KillGroupOf(FWatchedPid);
}

void TCalcOffice::Connect() {
    const Reference<XComponentContext> Context = Local();
    const Reference<css::bridge::XBridgeFactory2> Bridges = css::bridge::BridgeFactory::create(Context);
    // A new office takes several seconds (more on a busy machine) before
    // its pipe accepts.
    const auto Deadline = std::chrono::steady_clock::now() + FConnectLimit;
    std::string Socket = KvOfficePipeSocket(FPrivateFolder, FPipeName);
    // A socket's path has room for 107 bytes: a longer one is reached
    // through a descriptor of its folder.
    int Folder = -1;
    if (Socket.size() >= sizeof(sockaddr_un::sun_path)) {
        Folder = ::open(KvOfficePipeFolder(FPrivateFolder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (Folder < 0)
            throw KvError::FromErrno("open", KvOfficePipeFolder(FPrivateFolder), errno);
        Socket = "/proc/self/fd/" + std::to_string(Folder) + "/" +
                 std::filesystem::path(Socket).filename().string();
    }
    const std::unique_ptr<int, void (*)(int*)> CloseFolder(&Folder, [](int* Fd) {
        if (*Fd >= 0)
            ::close(*Fd);
    });
    while (true) {
        int Fd = -1;
        try {
            if (KvEntryOf(Socket).Kind != KvEntry::TKind::Missing &&
                KvCheckOfficePipe(Socket, FProcess.Pid()))
                Fd = ConnectTo(Socket);
        } catch (const KvError&) {
            FProcess.Stop();
            throw;
        }
        if (Fd >= 0) {
            const Reference<css::connection::XConnection> Connection(new TSocketConnection(Fd, FPipeName));
            const Reference<css::bridge::XBridge> Bridge =
                Bridges->createBridge(rtl::OUString(), "urp", Connection, nullptr);
            FRemote.set(Bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
            break;
        }
        if (FAbandoned || FInterrupted) {
            FProcess.Stop();
            throw KvError(ErrGeneral, FAbandoned ? TextProgramEnds : TextEngineStops);
        }
        // The watchdog ends a start that runs past its bound.
        if (TimedOut() || std::chrono::steady_clock::now() >= Deadline) {
            FProcess.Stop();
            throw KvError(ErrGeneral, "LibreOffice (soffice) did not accept a connection within " +
                                          SecondsText(FConnectLimit) + " seconds.");
        }
        if (!FProcess.Running())
            throw KvError(ErrGeneral, StartFailure());
        std::this_thread::sleep_for(ConnectPause);
    }
    FDesktop = css::frame::Desktop::create(FRemote);
    FDead = false;
    // Documents opened from Markup leave no lock files behind them.
    SetConfiguration("/org.openoffice.Office.Common/Misc", "UseLocking", Any(false));
    // The connection made static data of its own (the bridge's) after the
    // bootstrap: the handler runs again, first, while the office can still
    // be told to end through it.
    static std::once_flag Connected;
    std::call_once(Connected, [] { std::atexit(Shutdown); });
}

Reference<css::frame::XDesktop2> TCalcOffice::Desktop() {
    if (Alive())
        return FDesktop;
    std::chrono::milliseconds Limit;
    {
        std::lock_guard Guard(FWatchLock);
        Limit = FLimit;
    }
    // The start has a bound of its own, the connect limit, in place of the
    // call's: a first start on a busy machine takes tens of seconds. It
    // holds for the whole start, the office's first answers on its
    // connection included.
    const TStartMark Starting;
    Arm(FConnectLimit);
    // Whatever keeps the office from starting keeps every workbook from
    // opening: the caller tells it from a workbook that cannot be read.
    try {
        Start();
    } catch (const KvError& Error) {
        Disarm();
        throw KvCalcUnavailable(Error.Code(), Error.Text(), Error.Where());
    } catch (const Exception& Error) {
        Disarm();
        DropConnection();
        FProcess.Stop();
        throw KvCalcUnavailable(ErrGeneral, TimedOut() ? "LibreOffice (soffice) did not start within " +
                                                             SecondsText(FConnectLimit) + " seconds."
                                                       : "LibreOffice (soffice) did not start: " +
                                                             AnsiText(Error.Message));
    }
    Disarm();
    if (Limit.count() > 0)
        Arm(Limit);
    return FDesktop;
}

void TCalcOffice::SetConfiguration(const char* Group, const char* Name, const Any& Value) {
    const Reference<css::lang::XMultiServiceFactory> Provider =
        css::configuration::theDefaultProvider::get(FRemote);
    Sequence<Any> Arguments(1);
    Arguments.getArray()[0] <<= CalcProperty("nodepath", Any(rtl::OUString::createFromAscii(Group)));
    const Reference<css::beans::XPropertySet> Access(
        Provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess",
                                              Arguments),
        UNO_QUERY_THROW);
    Access->setPropertyValue(rtl::OUString::createFromAscii(Name), Value);
    Reference<css::util::XChangesBatch>(Access, UNO_QUERY_THROW)->commitChanges();
}

TCalcCall::TCalcCall(TCalcOffice& Office, std::chrono::milliseconds Limit)
    : FOffice(Office), FGuard(Office.Lock()), FLimit(Limit) {
    FOffice.Arm(Limit);
}

TCalcCall::~TCalcCall() { FOffice.Disarm(); }

void TCalcCall::Fail(std::string_view Action, const rtl::OUString& Message, bool Disposed) {
    FOffice.Disarm();
    if (FOffice.TimedOut()) {
        FOffice.MarkDead();
        throw KvError(ErrGeneral,
                      "LibreOffice did not answer within " + SecondsText(FLimit) +
                          " seconds and was stopped.",
                      std::string(Action));
    }
    if (Disposed) {
        FOffice.MarkDead();
        throw KvError(ErrGeneral, "LibreOffice ended during the call.", std::string(Action));
    }
    std::string Text = AnsiText(Message);
    if (Text.empty())
        Text = "LibreOffice refused the request.";
    throw KvError(ErrGeneral, Text, std::string(Action));
}

namespace {

// A formula, a note, a name and a chart on the first sheet of a new
// workbook, as report templates have them.
void FillFirstWorkbook(const Reference<css::util::XCloseable>& Document) {
    const Reference<css::container::XIndexAccess> Sheets(
        Reference<css::sheet::XSpreadsheetDocument>(Document, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    const Reference<css::sheet::XSpreadsheet> Sheet(Sheets->getByIndex(0), UNO_QUERY_THROW);
    Sheet->getCellByPosition(0, 0)->setValue(1);
    Sheet->getCellByPosition(0, 1)->setFormula("=SUM(A1)");
    Reference<css::sheet::XSheetAnnotationsSupplier>(Sheet, UNO_QUERY_THROW)
        ->getAnnotations()
        ->insertNew(css::table::CellAddress(0, 2, 0), "note");
    Sequence<css::table::CellRangeAddress> Ranges(1);
    Ranges.getArray()[0] = css::table::CellRangeAddress(0, 0, 0, 0, 1);
    Reference<css::table::XTableChartsSupplier>(Sheet, UNO_QUERY_THROW)
        ->getCharts()
        ->addNewByName("chart", css::awt::Rectangle(0, 2000, 5000, 3000), Ranges, false, false);
    Reference<css::sheet::XNamedRanges>(
        Reference<css::beans::XPropertySet>(Document, UNO_QUERY_THROW)->getPropertyValue("NamedRanges"),
        UNO_QUERY_THROW)
        ->addNewByName("Data", "$Sheet1.$A$1:$A$2", css::table::CellAddress(0, 0, 0), 0);
}

// The steps of a sheet job on the first workbook, stored as Filled.
void RunFirstJob(KvWorkbook& Book, const std::string& Filled) {
    Book.SheetName(0);
    Book.Notes(0);
    Book.DeleteNote(0, 0);
    if (!Book.Names().empty())
        Book.SetNameReference(0, "Sheet1!$A$1:$A$4");
    for (const KvCalcSeries& Series : Book.Series(0))
        Book.SetSeriesValues(0, Series.Chart, Series.Series, "Sheet1!$A$1:$A$4");
    const std::vector<KvCalcShape> Shapes = Book.Shapes(0);
    Book.Formulas(0, 0, Book.UsedArea(0).LastRow);
    Book.InsertRows(0, 1, 2);
    Book.CopyRowDown(0, 0, 0, 2);
    // Report lines, as texts and fractions: the first such cells written
    // load the data of every locale the office knows.
    const KvCalcRow Line = {KvCalcValue::OfText("Item 01"), KvCalcValue::OfText("Cust01"),
                            KvCalcValue::OfNumber(10.5)};
    Book.WriteCells(0, 0, 0, {Line, Line, Line});
    Book.SetFormula(0, 0, 3, "SUM(A1:A3)");
    Book.ReadCells(0, 0, 0, 0, 3);
    for (const KvCalcShape& Shape : Shapes)
        Book.MoveShape(0, Shape.Index, Shape.Row + 2);
    Book.CalculateAll();
    Book.Protect(0, true);
    Book.SelectSheet(0);
    Book.Store(Filled, false);
}

// The layer's one object: an office per base folder, made at its first use.
class TCalcService final : public KvCalc {
public:
    // A start that failed before any connection left no exit handler to
    // wait for its thread.
    ~TCalcService() { Clear(); }

    // Stops every office. Runs as the program ends: a start under way is
    // given up and its office killed, so that the end neither waits for an
    // office that may take minutes to come up nor leaves one behind.
    void Clear() {
        std::vector<TStarter> Starters;
        {
            std::lock_guard Guard(FLock);
            Starters.swap(FStarters);
        }
        for (TStarter& Starter : Starters)
            if (!*Starter.Done)
                Starter.Office->Abandon();
        for (TStarter& Starter : Starters)
            Starter.Thread.join();
        std::lock_guard Guard(FLock);
        FOffices.clear();
    }

    void Prepare(const KvCalcOptions& Options) override {
        // The local context is made here, before the starter runs: its exit
        // handler then comes after UNO's own static data, so a program that
        // ends while the office starts gives the start up before that data
        // goes, where a bootstrap under way in the starter met it destroyed.
        KvIgnoreFailure<Exception, std::exception>("the starter's first call reports a bootstrap that fails",
                                                   [] { Local(); });
        TCalcOffice& Office = OfficeOf(Options.TempFolder);
        std::lock_guard Guard(FLock);
        auto Done = std::make_shared<std::atomic<bool>>(false);
        FStarters.push_back(
            {&Office, Done, std::thread([&Office, Options, Done] {
                 const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> Ended(
                     Done.get(), [](std::atomic<bool>* Flag) { *Flag = true; });
                 const std::string First = Office.PrivateFolder() + "/tmp/first.xls";
                 const std::string Filled = Office.PrivateFolder() + "/tmp/first-filled.xls";
                 // A job that comes meanwhile waits for the whole of it,
                 // which is the office's start to that job's clock.
                 std::lock_guard Busy(Office.Lock());
                 const TStartMark Starting;
                 try {
                     CalcCall(Office, Options.TimeLimit, "starting", [&] {
                         Office.SetConnectLimit(Options.ConnectLimit);
                         Sequence<css::beans::PropertyValue> Hidden(1);
                         Hidden.getArray()[0] = CalcProperty("Hidden", Any(true));
                         Reference<css::util::XCloseable> Document(
                             Office.Desktop()->loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                                    Hidden),
                             UNO_QUERY_THROW);
                         FillFirstWorkbook(Document);
                         Sequence<css::beans::PropertyValue> Store(1);
                         Store.getArray()[0] = CalcProperty("FilterName", Any(rtl::OUString("MS Excel 97")));
                         Reference<css::frame::XStorable>(Document, UNO_QUERY_THROW)
                             ->storeToURL(CalcFileUrl(First), Store);
                         Document->close(true);
                     });
                     // The first workbook read back and taken through every step
                     // of a sheet job loads what every later one uses, in the
                     // office and in the connection to it.
                     RunFirstJob(*CalcOpenWorkbook(Office, Options.TimeLimit, First, ""), Filled);
                 } catch (const std::exception&) {
                     // An office that the first workbook took down is started
                     // again all the same.
                     KvIgnoreFailure<std::exception>(
                         "an office that does not start is left for the first workbook job, which tries "
                         "again and "
                         "says why",
                         [&] { CalcCall(Office, Options.TimeLimit, "starting", [&] { Office.Desktop(); }); });
                 }
                 std::error_code Ignored;
                 std::filesystem::remove(First, Ignored);
                 std::filesystem::remove(Filled, Ignored);
             })});
    }

    std::unique_ptr<KvWorkbook> Open(const KvCalcOptions& Options, std::string_view Path,
                                     std::string_view Password) override {
        TCalcOffice& Office = OfficeOf(Options.TempFolder);
        {
            std::lock_guard Guard(Office.Lock());
            Office.SetConnectLimit(Options.ConnectLimit);
        }
        return CalcOpenWorkbook(Office, Options.TimeLimit, Path, Password);
    }

    void Stop(std::string_view TempFolder) override { OfficeOf(TempFolder).Stop(); }

    void Interrupt(bool On) override {
        std::lock_guard Guard(FLock);
        FInterrupted = On;
        for (auto& [Folder, Office] : FOffices)
            Office->Interrupt(On);
    }

    int ProcessId(std::string_view TempFolder) override { return OfficeOf(TempFolder).ProcessId(); }

    TStarts Starts() override {
        return {StartsUnderWay > 0, std::chrono::steady_clock::time_point(
                                        std::chrono::steady_clock::duration(LastStartEnded.load()))};
    }

private:
    TCalcOffice& OfficeOf(std::string_view TempFolder) {
        std::lock_guard Guard(FLock);
        const std::string Folder = TCalcOffice::NormalFolder(TempFolder);
        auto& Slot = FOffices[Folder];
        if (!Slot) {
            Slot = std::make_unique<TCalcOffice>(Folder);
            Slot->Interrupt(FInterrupted);
        }
        return *Slot;
    }

    // A thread that starts an office ahead of its first workbook.
    struct TStarter {
        TCalcOffice* Office;
        std::shared_ptr<std::atomic<bool>> Done;
        std::thread Thread;
    };

    std::mutex FLock;
    std::map<std::string, std::unique_ptr<TCalcOffice>> FOffices;
    bool FInterrupted = false;
    std::vector<TStarter> FStarters;
};

TCalcService& Service() {
    static TCalcService Instance;
    return Instance;
}

void Shutdown() {
    Service().Clear();
    std::lock_guard Guard(LocalLock);
    if (LocalContext.is()) {
        Reference<css::lang::XComponent>(LocalContext, UNO_QUERY_THROW)->dispose();
        LocalContext.clear();
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) KvCalc* KorvelCalcService() __asm__("_KorvelCalc");

KvCalc* KorvelCalcService() {
    try {
        return &Service();
    } catch (...) {
        return nullptr;
    }
}
