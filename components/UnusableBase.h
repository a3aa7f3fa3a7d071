#pragma once
// The start of a desktop program whose account may not use its base folder.
//
// The monitor, the configuration program and korvel read the base folder's
// settings, its Temp/ (the service's counters and sockets), its queues and
// its markups, as a member of the service's group may. An account that may
// not (a desk user not yet in the group, a folder made by hand without the
// group's rights) is told which folder is closed to it, why and what opens
// it, on standard error and in a warning box, and the program ends with
// KvUnusableBaseStatus; so does a program whose start fails on a file all
// the same (KvReportStartFailure), never an uncaught error. GUI thread,
// once the application exists.

#include <string>
#include <string_view>

class KvBaseFolder;
class KvStopSignals;

// The exit status of a program that cannot use its base folder (EX_NOPERM).
inline constexpr int KvUnusableBaseStatus = 77;

// Why this process may not search and read the base folder, its Temp/,
// Queue/ and Markup/ (those that are there); empty when it may.
std::string KvUnusableBaseText(std::string_view Program, const KvBaseFolder& Base);

// Tells why Program cannot start (Text) on standard error and in a warning
// box, which a stop signal of Stop closes as its OK does.
void KvReportStartFailure(std::string_view Program, const std::string& Text, KvStopSignals& Stop);

// Where the base folder is closed to this process, reports it as above and
// answers true: the program then ends with KvUnusableBaseStatus.
bool KvRefuseUnusableBase(std::string_view Program, const KvBaseFolder& Base, KvStopSignals& Stop);
