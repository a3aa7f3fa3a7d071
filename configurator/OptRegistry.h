#pragma once
// What the configuration program remembers for its user between runs: the
// last markup edited and the last overlay image chosen. They live in
// $XDG_CONFIG_HOME/Korvel/KorvelConfig.ini (the per-user folder), section
// [KorvelConfig]. A missing file or value reads as empty; a file that cannot
// be written is passed over, since nothing depends on it. GUI thread only.

#include <string>
#include <string_view>

inline constexpr std::string_view RegLastMarkup = "lastmarkup";
inline constexpr std::string_view RegLastGraphicName = "lastgraphicname";

std::string OptRegistryPath();
std::string ReadOptRegistry(std::string_view Name);
void WriteOptRegistry(std::string_view Name, std::string_view Value);
