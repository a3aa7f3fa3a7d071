#include "print/PrinterNames.h"

#include <cups/cups.h>

#include "print/CupsConnection_p.h"
#include "print/PdfPrint.h"

namespace {
// The desktop asks while a window waits: a few seconds at most.
constexpr int AskSeconds = 3;
} // namespace

std::vector<std::string> PrinterNames() {
    std::vector<std::string> Names;
    // The destinations are asked on a connection whose waits are bounded.
    TCupsConnection Connection({AskSeconds, nullptr});
    if (Connection.State() != TCupsConnection::TState::Connected)
        return Names;
    cups_dest_t* Dests = nullptr;
    const int Count = Connection.BeginRequest() ? cupsGetDests2(Connection.Http(), &Dests) : 0;
    for (int I = 0; I < Count; ++I)
        if (!Dests[I].instance)
            Names.emplace_back(Dests[I].name);
    cupsFreeDests(Count, Dests);
    return Names;
}

bool PrintSchedulerAnswers() { return PrintServerAnswers({AskSeconds, nullptr}); }
