#pragma once
// The service's event log: one entry per engine message or service event,
// written to the system log (facility daemon) under the service's name.
//
// An entry has the event log's fields (event type, category, event id) and
// its insertion strings; in the system log it is one line
// "<event id> <category>: <string> | <string> ...", at the level of its event
// type. A host or a test may replace where entries go with its own sink.
// Writing never throws: a log that cannot be written must not stop the
// service. Any thread may write; entries are written one at a time.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SrvMsg.h"

struct TEventEntry {
    int16_t EventType = 0;
    int16_t Category = 0;
    uint16_t EventId = 0;
    std::vector<std::string> Strings;
    std::string Line; // the system-log line
};

// A copy of an engine message that outlives the engine's call.
struct TSrvMsgCopy {
    int32_t Kind = 0;
    int16_t EventType = 0;
    int16_t Category = 0;
    uint16_t EventId = 0;
    int32_t Code = 0;
    bool HasText[SrvMsgTextCount] = {};
    std::string Texts[SrvMsgTextCount];

    static TSrvMsgCopy From(const TSrvMsg& Msg);
};

class TMyEvent {
public:
    using TSink = std::function<void(const TEventEntry&)>;

    // Entries go to the system log under Source (opened by the host).
    explicit TMyEvent(std::string Source);
    virtual ~TMyEvent() = default;

    void FSetSink(TSink Sink) {
        std::lock_guard Lock(FGuard);
        FSink = std::move(Sink);
    }
    const std::string& Source() const { return FSource; }

    void ReportStrings(int16_t EventType, int16_t Category, const std::vector<std::string>& Texts,
                       uint16_t EventId);
    // A job message gives the code and its texts 1 to 11; an engine message
    // the code and its text.
    void ReportMessage(const TSrvMsgCopy& Msg);

private:
    std::string FSource;
    std::mutex FGuard;
    TSink FSink;
};
