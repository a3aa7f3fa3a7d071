#include "print/PrinterNames.h"

#include <cups/cups.h>

std::vector<std::string> PrinterNames() {
    cups_dest_t* Dests = nullptr;
    const int Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Dests);
    std::vector<std::string> Names;
    for (int I = 0; I < Count; ++I)
        if (!Dests[I].instance)
            Names.emplace_back(Dests[I].name);
    cupsFreeDests(Count, Dests);
    return Names;
}
