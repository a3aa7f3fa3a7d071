#pragma once
// The monitor's side of the service's sockets: one data-socket connection
// named by the client key, and one control-socket connection per command.
//
// Attach connects <base>/Temp/Korvel_00_Data and sends the key as its first
// message; replies, notifications, keep-alives and job records then arrive
// there, one message each. SendCommand opens the control socket, sends one
// command and closes it. A service that is not running, or that refuses the
// caller's account, gives KvError from Attach or SendCommand with the errno
// beside its code; a closed data connection gives nullopt from Receive, and
// LastErrno tells why (0 for the service's close, EMSGSIZE for a message
// longer than the limit). One thread uses an object; only Shutdown may come
// from another.

#include <optional>
#include <string>
#include <string_view>

#include "platform/KvBaseFolder.h"
#include "service/PipeProtocol.h"

class TMonitorClient {
public:
    TMonitorClient(std::string Base, std::string Key);
    ~TMonitorClient();
    TMonitorClient(const TMonitorClient&) = delete;
    TMonitorClient& operator=(const TMonitorClient&) = delete;

    // The key of this computer and moment: host name + ":" + milliseconds in
    // upper-case hexadecimal (at least four digits).
    static std::string MakeKey();

    void Attach();
    void SendCommand(char Letter, std::string_view Argument = {}, std::string_view Payload = {});
    // The next data message (at most MaxSize bytes); nullopt after
    // TimeoutMs (-1: no limit) without one, or when the connection ended
    // (Closed() tells which).
    std::optional<std::string> Receive(int TimeoutMs, size_t MaxSize = ReceiveMax);
    bool Closed() const { return FClosed; }
    int LastErrno() const { return FLastErrno; }
    // Ends the data connection: a Receive waiting on another thread returns.
    void Shutdown();
    // Closes the data connection.
    void Close();

    // Job records may be larger than a command; the service never sends more at once.
    static constexpr size_t ReceiveMax = PipeMessageMax;
    const std::string& Key() const { return FKey; }

private:
    KvBaseFolder FBase;
    std::string FKey;
    int FData = -1;
    bool FClosed = false;
    int FLastErrno = 0;
};
