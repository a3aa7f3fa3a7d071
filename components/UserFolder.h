#pragma once
// The per-user folder of the desktop programs: $XDG_CONFIG_HOME/Korvel
// (~/.config/Korvel when the variable is unset or not absolute), created
// when missing and open to its owner only (0700), since it holds the
// window state, the user filter, the single-instance locks and their local
// sockets. Any thread; nothing is thrown (a folder that cannot be made is
// still named, and writing into it fails later).

#include <string>

std::string KvUserFolder();
