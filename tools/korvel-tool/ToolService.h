#pragma once
// TToolService: the running service of a base folder as a korvel-tool
// command reaches it, the way a monitor does: attached on the data socket,
// one command at a time on the control socket, each answer waited for.
//
// A base folder whose service does not run (no socket, or one left by a
// service that ended) is no error: Running() is false and nothing is sent.
// A service that is there but cannot be reached by this account, or that
// does not answer, is a KvError naming the base folder, so that a command
// changes nothing it cannot tell the service of. One thread uses an object;
// it detaches when it goes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KvBaseFolder.h"

class TMonitorClient;

class TToolService {
public:
    explicit TToolService(const KvBaseFolder& Base);
    ~TToolService();
    TToolService(const TToolService&) = delete;
    TToolService& operator=(const TToolService&) = delete;

    bool Running() const { return FClient != nullptr; }
    const KvBaseFolder& Base() const { return FBase; }

    // Sends the command Letter and returns the text of its answer; nullopt
    // when the service does not run, stopped or did not answer in time.
    std::optional<std::string> Ask(char Letter, std::string_view Argument = {},
                                   std::string_view Payload = {});
    // Whether the service answered the command and did not report it failed.
    bool Done(char Letter, std::string_view Argument = {}, std::string_view Payload = {});

private:
    KvBaseFolder FBase;
    std::unique_ptr<TMonitorClient> FClient;
};
