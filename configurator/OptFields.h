#pragma once
// The setting controls of an option page bound to the fields of the
// settings description by name.
//
// A page binds each control that edits a key of Korvel.ini to the field
// that key is read into (TIniDesc::Fields, "SmtpPort"); the control then
// takes its section, key and default from that entry, a number edit also
// the limits the configuration program offers, and the page holds none of
// them itself. So what a page shows for a missing key is what the engine
// uses, a value set back to it removes the key, and a number the engine
// would refuse or replace cannot be typed.
//
// A markup carries the same keys for its jobs, where a missing key leaves
// the system setting in force: there a control shows the page's "not set"
// value (a list's last item, a number of 0, an empty text) instead of the
// default, with the limits the page gives for a markup, if any.
//
// Writing stays with the pages, whose order of writes is the order of the
// keys in the file. GUI thread only.

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/IniDesc.h"

class QWidget;
class TIntEdit;
class TPinFile;
class TPrintBox;
class TTextBox;
class TTextCombo;
class TTextEdit;
class TTextMemo;

// The modes in which a page reads a bound control.
enum class TOptModes { Both, System, Markup };

// What a bound control shows in a markup for a key the markup leaves
// unset: a list's index or a number. A number of a markup may go down to
// MarkupMin where set (the unset value, or a value below it with a meaning
// of its own); its highest is the one offered in Korvel.ini.
struct TOptUnset {
    int Value = 0;
    std::optional<int32_t> MarkupMin = {};
};

class TOptFields {
public:
    using TControl = std::variant<TTextEdit*, TTextCombo*, TIntEdit*, TTextBox*, TTextMemo*, TPrintBox*>;
    struct TBinding {
        TControl Control;
        const TIniDescField* Field;
        TOptModes Modes;
        TOptUnset Unset;
    };

    // Binds Control to the field FieldName, which must be read from a key
    // of its own (an assertion otherwise: the name is our own code's).
    void Bind(TControl Control, std::string_view FieldName, TOptModes Modes = TOptModes::Both,
              TOptUnset Unset = {});
    // The Read of every control bound for the mode, in the order bound:
    // in Korvel.ini with its field's default and offered limits, in a
    // markup with its unset value and from MarkupMin up.
    void Read(TPinFile& File, bool IsSystem) const;
    std::span<const TBinding> Bindings() const { return FBindings; }

private:
    std::vector<TBinding> FBindings;
};

// The widget of a bound control, for the tests.
QWidget* OptWidget(const TOptFields::TControl& Control);
