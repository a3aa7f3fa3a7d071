#pragma once
// Small path and text helpers of the job-description modules.

#include <string>
#include <string_view>

#include "settings/PinFile.h"

namespace JobFiles {

// Job name of a control file path: the file name without its extension.
inline std::string JobNameOf(std::string_view Path) {
    const size_t Slash = Path.find_last_of('/');
    std::string_view Name = Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
    const size_t Dot = Name.rfind('.');
    if (Dot != std::string_view::npos)
        Name = Name.substr(0, Dot);
    return std::string(Name);
}

// Folder part of a path, without the final "/"; empty for a bare name.
inline std::string FolderOf(std::string_view Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string_view::npos ? std::string() : std::string(Path.substr(0, Slash));
}

// File name part of a path.
inline std::string FileNameOf(std::string_view Path) {
    const size_t Slash = Path.rfind('/');
    return std::string(Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
}

// Extension with its dot ("" when the file name has none).
inline std::string ExtensionOf(std::string_view Path) {
    const std::string Name = FileNameOf(Path);
    const size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

// Path with its extension replaced by Ext.
inline std::string ChangeExtension(std::string_view Path, std::string_view Ext) {
    const size_t Slash = Path.rfind('/');
    const size_t Dot = Path.rfind('.');
    std::string Out(Path);
    if (Dot != std::string_view::npos && (Slash == std::string_view::npos || Dot > Slash))
        Out.resize(Dot);
    Out += Ext;
    return Out;
}

inline bool StartsExact(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

// The lines of a CR LF text (no empty line after the final line end).
using ::TextLines;

}  // namespace JobFiles
