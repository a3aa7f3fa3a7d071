#pragma once
// Which computer a program talks to, and who runs it.
//
// MachineOfPath names the computer that holds a path: the server of an NFS
// or CIFS mount the path lies on, else this computer. The desktop programs
// use it for the service's host (their captions, balloons and single-
// instance lock) and to decide whether certificate stores are local. Any
// thread; nothing is thrown.

#include <string>
#include <string_view>

std::string MachineOfPath(std::string_view Path);
// The same rule over a given mount table (the text of /proc/self/mountinfo)
// and local host name.
std::string MachineOfPathIn(std::string_view Path, std::string_view MountInfo, std::string_view LocalHost);

// This computer's name.
std::string ComputerNameText();
// The account the program runs as.
std::string UserNameText();
