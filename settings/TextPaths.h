#pragma once
// Where Korvel's texts meet the file system: names and paths made of texts,
// and names read from folders made texts again.
//
// Texts are Windows-1252 inside (a name a sender sent in UTF-8 and kept as
// it came is read by the host-text rule of settings/AnsiUnicode.h: UTF-8
// where it is valid UTF-8, else Windows-1252). Names in the file system are
// UTF-8, as every Linux tool makes and shows them. A path is the file
// system's bytes: a base folder as it was given (a command line's
// /srv/körvel is UTF-8 already) and the names of texts joined to it after
// they were converted here. A path is kept so wherever it is kept ([STORE]
// MAIN, [SENT] SETDIRECTORY, a job's own paths). A text that names a file
// or folder (a markup, address book, template or macro a host or a markup
// names, a store folder, a document name, an allowed root of the settings,
// a user log) reaches the file system through KvFsName, KvFsPath or the
// joins below; a name read from a folder, or a path, that goes into a text
// (a control file's value, a mail text, a log line, a message, a list)
// comes back through KvTextOfFs. Names are compared in one form, the file
// system's (KvSameFsName), so a name written either way is one name.
//
// Each level of a path ("/" between levels) is read by itself: a level that
// is ASCII or valid UTF-8 is the file system's already and is never
// converted twice, so a path may join a base folder's own bytes and the
// levels of a text, and converting a path again changes nothing.
//
// Earlier versions gave the file system a text's own bytes: a name beyond
// ASCII in Windows-1252 bytes. Such a name stays found: where a folder
// holds no entry of the UTF-8 name and one of the text's own bytes, the
// lookups and joins name that one (KvFsNameIn), and KvTextOfFs reads it as
// the text it was made of. Where both are there, the UTF-8 one is named.
//
// Only "/" and NUL may not stand in a Linux file name; what a name may hold
// is decided by the bare-name rules of platform/KvPath.h, as for any name,
// and a conversion changes nothing those rules look at (it never makes "/",
// "\", "." or NUL of a byte beyond ASCII, nor the reverse).
//
// Pure functions, but for the look into a folder that KvFsNameIn,
// KvFsPathBelow, KvFsPath and the joins take for a level beyond ASCII (so
// a check that must not wait on a file system compares with KvSameFsName
// and KvFsPrefixOf instead); any thread.

#include <optional>
#include <string>
#include <string_view>

// Text as the file system's bytes: each level UTF-8 by the host-text rule (a
// level that is valid UTF-8 is taken as it is).
std::string KvFsName(std::string_view Text);
// A name or path the file system gives (or a path kept as its bytes) as a
// text: each level in Windows-1252 where that holds every character, else
// in UTF-8 as it is, which the host-text rule reads right. A name an
// earlier version wrote in Windows-1252 bytes is such a text already.
std::string KvTextOfFs(std::string_view Name);
// A and B name the same file: equal in the file system's form.
bool KvSameFsName(std::string_view A, std::string_view B);

// The name of Name (a text, or a name of the file system) in the folder
// Folder (a path): KvFsName(Name), unless the folder has no entry of that
// name and has one named by its Windows-1252 bytes, which an earlier
// version made.
std::string KvFsNameIn(std::string_view Folder, std::string_view Name);
// Root + "/" + Relative, each level of Relative ("/" between them) named as
// KvFsNameIn names it in the level before it. Root is a path ("/" the root
// folder, empty the current one). Nothing is checked here: the callers
// judge the levels by the bare-name rules, before or after.
std::string KvFsPathBelow(std::string_view Root, std::string_view Relative);
// A text naming a path ("/" between levels) as the file system's path, its
// levels named as KvFsPathBelow names them: an absolute one below "/", a
// relative one below the current folder (and staying relative).
std::string KvFsPath(std::string_view Text);

// Path's own leading levels that name Root, where Path is Root or lies
// below it, compared in the file system's form (so a level an earlier
// version named in Windows-1252 bytes is the level of its text); nullopt
// where it does not. Looks at no folder.
std::optional<std::string> KvFsPrefixOf(std::string_view Path, std::string_view Root);

// KvJoinName and KvJoinPath (platform/KvPath.h) of a text Name or Relative:
// checked by their rules as the text is, then joined in the file system's
// form (KvFsNameIn for each level; Suffix is our own, ASCII).
std::optional<std::string> KvJoinTextName(std::string_view Root, std::string_view Name,
                                          std::string_view Suffix = {});
std::optional<std::string> KvJoinTextPath(std::string_view Root, std::string_view Relative);
