#include "service/MyEvent.h"

#include <fmt/format.h>

#include "platform/KvIgnore.h"
#include "platform/KvSyslog.h"

namespace {

const char* CategoryName(int16_t Category) {
    switch (Category) {
    case ecGeneral: return "General";
    case ecLpd: return "LPD";
    case ecConversion: return "Conversion";
    case ecMail: return "Mail";
    case ecKeep: return "Keep";
    default: return "Other";
    }
}

KvLogLevel LevelOf(int16_t EventType) {
    if (EventType == EVENTTYPE_ERROR)
        return KvLogLevel::Error;
    return EventType == EVENTTYPE_WARNING ? KvLogLevel::Warning : KvLogLevel::Information;
}

} // namespace

TSrvMsgCopy TSrvMsgCopy::From(const TSrvMsg& Msg) {
    TSrvMsgCopy Copy;
    Copy.Kind = Msg.Kind;
    Copy.EventType = Msg.EventType;
    Copy.Category = Msg.Category;
    Copy.EventId = Msg.EventId;
    Copy.Code = Msg.Code;
    for (int I = 0; I < SrvMsgTextCount; ++I) {
        Copy.HasText[I] = Msg.Texts[I] != nullptr;
        if (Msg.Texts[I])
            Copy.Texts[I] = Msg.Texts[I];
    }
    return Copy;
}

TMyEvent::TMyEvent(std::string Source) : FSource(std::move(Source)) {}

void TMyEvent::ReportStrings(int16_t EventType, int16_t Category, const std::vector<std::string>& Texts,
                             uint16_t EventId) {
    // One entry, one line: a text with line breaks (a kit's reason, a
    // folder and its system error) is joined, so no part of it reaches the
    // log without the entry it belongs to.
    TEventEntry Entry{EventType, Category, EventId, {}, {}};
    Entry.Line = fmt::format("{} {}:", EventId, CategoryName(Category));
    for (size_t I = 0; I < Texts.size(); ++I) {
        Entry.Strings.push_back(KvLogLine(Texts[I]));
        Entry.Line += I == 0 ? " " : " | ";
        Entry.Line += Entry.Strings.back();
    }
    std::lock_guard Lock(FGuard);
    KvIgnoreAnyFailure("an entry that cannot be written is lost; the service goes on", [&] {
        if (FSink)
            FSink(Entry);
        else
            KvSyslogWrite(LevelOf(EventType), Entry.Line);
    });
}

void TMyEvent::ReportMessage(const TSrvMsgCopy& Msg) {
    std::vector<std::string> Texts{std::to_string(Msg.Code)};
    if (Msg.Kind == SRVMSG_JOB) {
        // The job's database record is not part of the entry.
        for (int I = smtErrorText; I < smtDbRecord; ++I)
            Texts.push_back(Msg.Texts[I]);
    } else {
        Texts.push_back(Msg.Texts[0]);
    }
    ReportStrings(Msg.EventType, Msg.Category, Texts, Msg.EventId);
}
