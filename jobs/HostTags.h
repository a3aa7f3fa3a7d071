#pragma once
// The user-data tags a host sends with a job, read one way wherever they are
// used, scrambled or masked: in a queue name or the record's user-defined
// data ("PRT01 EDO=L EEU=secret") and in the lines of LPD control data
// ("EEU=secret").
//
// A tag in a text is a three-character name beginning with E that stands at
// the start of the text or after a blank or control character, then "=",
// with blanks or control characters allowed on either side of the "=", and
// a value that runs up to the next tag; a "=" that is no tag's makes the
// rest of the text the value. A control line's name is the text before its first "=". Names
// and values are trimmed of blanks and control characters, as the job's
// control file gives them back when it is read. So "EEU = x", "EEM =x" and
// "PRT01<BS>EEU=x" are tags named EEU and EEM with the value x, whether the
// job uses them or a log line shows them.
//
// Pure functions of their arguments, for any thread; any bytes are accepted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct THostTag {
    std::string_view Name;  // as written, trimmed
    std::string_view Value; // trimmed
    // The value as it stands in the text: from just after the "=" up to the
    // next tag (its separator included) or the end.
    size_t ValueBegin = 0;
    size_t ValueEnd = 0;
};

// The tags of a queue name or of user-defined data, in their order.
std::vector<THostTag> ReadHostTags(std::string_view Text);
// One NAME=value line of control data, its line end left off; nothing for a
// line without "=" or with an empty name.
std::optional<THostTag> ReadHostTagLine(std::string_view Line);
// The tags of one line of control data: the line's own (ReadHostTagLine)
// and, where its name is a tag's (it begins with E), the tags that follow
// in its value, read as a queue name's are: "EEU=usr1 EEM=own1" is the two
// tags EEU and EEM. Nothing for a line without a name.
std::vector<THostTag> ReadHostTagLineTags(std::string_view Line);
// True when the tag Name holds a password with Value: EEM and EEU always,
// ECZ (and its long name EDZ) when longer than one character, a switch
// otherwise.
bool IsSecretHostTag(std::string_view Name, std::string_view Value);
// Text with the value of every password tag replaced by MaskedSecret; the
// tags themselves and everything else stay, so the text can be shown,
// logged and stored. A password tag inside another tag's value (after a
// "=" that is no tag's) is masked too.
std::string MaskHostTags(std::string_view Text);
// Control data (NAME=value lines) with the values of password lines replaced
// by MaskedSecret, and any password tag elsewhere in a line masked as
// MaskHostTags masks it. The lines are the job's (KvLineReader: CR LF, LF or
// a CR on its own ends one), and each keeps its line end as written.
std::string MaskHostTagLines(std::string_view Lines);
