#pragma once
// Waits on the real korvel-mailer's event log from a monitor test: the event
// loop turns meanwhile, so a monitor window in the test's own process is
// served.

#include <string>

#include <QTest>

#include "tests/service/MailerPeer.h"

// Waits until Text stands Count times in the service's log.
inline bool LogShows(const TMailer& Mailer, const std::string& Text, int Count = 1) {
    return QTest::qWaitFor(
        [&] {
            const std::string Log = Mailer.Log();
            int Seen = 0;
            for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + 1))
                ++Seen;
            return Seen >= Count;
        },
        MailerWaitMs);
}
