#pragma once
// What the workbook layer's UNO code shares: the office instance of a base
// folder (TCalcOffice), the guard every call into LibreOffice runs under,
// and text conversions. Only the files of this folder include it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include "calc/KvCalc.h"
#include "platform/KvBackgroundProcess.h"

namespace css = com::sun::star;

// CP1252 and LibreOffice's UTF-16 strings; characters without a CP1252
// byte become "?".
rtl::OUString CalcText(std::string_view Ansi);
std::string AnsiText(const rtl::OUString& Text);
// A file URL for a path (made absolute): every byte outside the URL's plain characters
// percent-encoded, so the path's bytes reach the file system unchanged.
rtl::OUString CalcFileUrl(std::string_view Path);

css::beans::PropertyValue CalcProperty(const char* Name, const css::uno::Any& Value);

// One headless soffice and the connection to it. Desktop() starts and
// connects on demand and again after the office died or was stopped.
//
// The office is confined to a private folder of this account,
// <TempFolder>/Office-<uid> (0700): its profile, its temporary folder
// (TMPDIR) and its output. LibreOffice takes the temporary folder it is
// given as its own when it cannot make a folder of its own inside it, and
// removes it with everything in it as it ends: given the service's
// temporary folder, that was every file of the account around it, the base
// folder included. The office is not started when the private folder
// cannot be made or written. The office runs in a user and mount namespace
// of its own where the root folder, LibreOffice's installation with the
// shared folders it links to, /tmp and /var/tmp are read-only: an office run
// by root changes nothing that other accounts' offices use (it once left
// the shared extension cache readable by root alone, and every other
// account's office then failed to start). So the sockets of its pipes (its own single-instance pipe included)
// lie in its private temporary folder too; the layer's pipe has a name no one can tell beforehand and is used
// only when the socket belongs to this account and the process listening on it is the office started here.
//
// Every call into the office runs inside a TCalcCall: it holds the office's
// lock (one call at a time) and arms the watchdog, which kills the office's
// process group when the call has not come back within the time limit, so
// the blocked call returns with the bridge's disposal. A start of soffice
// is not such a call: the watchdog gives it the connect limit, from the
// launch to the office's first answers, and the call's own limit begins
// again once the office answers.
class TCalcOffice {
public:
    // TempFolder as NormalFolder gives it.
    explicit TCalcOffice(std::string TempFolder);
    ~TCalcOffice();
    TCalcOffice(const TCalcOffice&) = delete;
    TCalcOffice& operator=(const TCalcOffice&) = delete;

    // The office's desktop; starts soffice first when none runs, within the
    // connect limit. Runs inside a TCalcCall. Throws KvError.
    css::uno::Reference<css::frame::XDesktop2> Desktop();
    // Sets a value of the office's configuration (path of the group, name,
    // value) for every document it opens afterwards.
    void SetConfiguration(const char* Group, const char* Name, const css::uno::Any& Value);
    // Ends the office: terminates it when it answers, then kills the group.
    void Stop();
    // Gives up a start under way for good (any thread; the program ends):
    // the office is killed, so the start and any call of it come back at
    // once, and no office starts here afterwards.
    void Abandon();
    // The same until Interrupt(false) (any thread; the engine stops): the
    // office, whatever it does, is killed and none starts meanwhile.
    void Interrupt(bool On);
    int ProcessId();
    // How long a start of the office may take, until it answers on its
    // connection.
    void SetConnectLimit(std::chrono::milliseconds Limit) { FConnectLimit = Limit; }

    std::recursive_mutex& Lock() { return FLock; }
    // The watchdog's time limit for the call now running (or for the start
    // of the office under way).
    void Arm(std::chrono::milliseconds Limit);
    void Disarm();
    // The watchdog killed the office during the current call.
    bool TimedOut() const { return FTimedOut; }
    // The connection is gone: the next Desktop() starts a new office.
    void MarkDead();
    bool Alive();

    const std::string& TempFolder() const { return FTempFolder; }
    const std::string& PrivateFolder() const { return FPrivateFolder; }
    // A folder's absolute form without "." and ".." parts or a trailing "/":
    // one key for one base folder.
    static std::string NormalFolder(std::string_view Folder);

private:
    void Start();
    // Why the office that ended while it started could not start: a
    // namespace the system refuses, a file of LibreOffice this account
    // cannot read, else its own output.
    std::string StartFailure();
    // Makes the private folder and its parts and tries them; throws KvError
    // with the reason when one cannot be made or written.
    void PreparePrivateFolder();
    void Connect();
    void DropConnection();
    void Watch();

    std::string FTempFolder;
    std::string FPrivateFolder;
    std::string FPipeName;
    std::string FProfileUrl;
    // How the office is started: unshare(1) and the paths it may not change.
    std::string FUnshare;
    std::vector<std::string> FReadOnly;
    std::recursive_mutex FLock;
    KvBackgroundProcess FProcess;
    css::uno::Reference<css::uno::XComponentContext> FRemote;
    css::uno::Reference<css::frame::XDesktop2> FDesktop;
    bool FDead = true;
    std::chrono::milliseconds FConnectLimit = KvCalcOptions().ConnectLimit;

    std::mutex FWatchLock;
    std::condition_variable FWatchWake;
    std::optional<std::chrono::steady_clock::time_point> FDeadline;
    std::chrono::milliseconds FLimit{0};
    int FWatchedPid = 0;
    std::atomic<bool> FAbandoned{false};
    std::atomic<bool> FInterrupted{false};
    bool FTimedOut = false;
    bool FQuit = false;
    std::thread FWatcher;
};

// Runs Body as one call into Office: holds the office's lock, arms the
// watchdog for Limit, and turns a UNO exception into a KvError with a text
// a person can act on (a call the watchdog stopped says so).
template <class F>
auto CalcCall(TCalcOffice& Office, std::chrono::milliseconds Limit, std::string_view Action, F&& Body)
    -> decltype(Body());

// The part of CalcCall that is no template.
class TCalcCall {
public:
    TCalcCall(TCalcOffice& Office, std::chrono::milliseconds Limit);
    ~TCalcCall();
    TCalcCall(const TCalcCall&) = delete;
    TCalcCall& operator=(const TCalcCall&) = delete;
    // Throws the KvError for a UNO exception text of Action.
    [[noreturn]] void Fail(std::string_view Action, const rtl::OUString& Message, bool Disposed);

private:
    TCalcOffice& FOffice;
    std::lock_guard<std::recursive_mutex> FGuard;
    std::chrono::milliseconds FLimit;
};

#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

template <class F>
auto CalcCall(TCalcOffice& Office, std::chrono::milliseconds Limit, std::string_view Action, F&& Body)
    -> decltype(Body()) {
    TCalcCall Call(Office, Limit);
    try {
        return Body();
    } catch (const css::lang::DisposedException& Error) {
        Call.Fail(Action, Error.Message, true);
    } catch (const css::uno::RuntimeException& Error) {
        Call.Fail(Action, Error.Message, !Office.Alive());
    } catch (const css::uno::Exception& Error) {
        Call.Fail(Action, Error.Message, false);
    }
}

// The workbook of one opened document.
std::unique_ptr<KvWorkbook> CalcOpenWorkbook(TCalcOffice& Office, std::chrono::milliseconds Limit,
                                             std::string_view Path, std::string_view Password);
