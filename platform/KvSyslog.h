#pragma once
// The system log of a daemon: facility daemon, one ident for the process.
//
// KvSyslogOpen is called once at start-up; with AlsoStandardError every entry
// is also written to standard error, which is what an administrator running
// the service in a terminal (or under systemd, which keeps standard error in
// the journal) reads. Writing never fails as far as the caller can tell: an
// event log that cannot be written must not stop the service.

#include <string>
#include <string_view>

enum class KvLogLevel { Error, Warning, Information, Debug };

void KvSyslogOpen(std::string_view Ident, bool AlsoStandardError);
// Whether the machine has a system log to write to (its socket /dev/log):
// without one, entries written only to the system log are lost.
bool KvSyslogAvailable();
// Writes one entry; a text with line breaks is written as one line (KvLogLine),
// in UTF-8: a text of Windows-1252 bytes is converted, one that is UTF-8
// already (a name a client sent so) is written as it is.
void KvSyslogWrite(KvLogLevel Level, std::string_view Text);
void KvSyslogClose();

// Text as one line of a log: its lines, trimmed of the blanks around the
// break, joined with "; "; empty lines are dropped. A log line that breaks
// in two leaves its second half without the entry it belongs to.
std::string KvLogLine(std::string_view Text);
