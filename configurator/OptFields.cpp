#include "configurator/OptFields.h"

#include <cassert>
#include <string>

#include "components/NumberControls.h"
#include "components/SettingControls.h"

namespace {

// The text a field is read with where no key holds one.
std::string_view TextDefault(const TIniDescField& Field) {
    const auto* Text = std::get_if<std::string_view>(&Field.Default);
    return Text ? *Text : std::string_view{};
}

// The index a list shows for a missing key: a flag's 0 or 1, a choice's index.
int IndexDefault(const TIniDescField& Field) {
    if (const auto* Flag = std::get_if<bool>(&Field.Default))
        return *Flag ? 1 : 0;
    if (const auto* Number = std::get_if<int32_t>(&Field.Default))
        return *Number;
    return 0;
}

int NumberDefault(const TIniDescField& Field) {
    const auto* Number = std::get_if<int32_t>(&Field.Default);
    return Number ? *Number : 0;
}

struct TReader {
    TPinFile& File;
    const TOptFields::TBinding& B;
    bool IsSystem;

    std::string_view Section() const { return B.Field->Section; }
    std::string_view Key() const { return B.Field->Key; }

    void operator()(TTextEdit* C) const {
        C->Read(&File, Section(), Key(), IsSystem ? TextDefault(*B.Field) : std::string_view{});
    }
    void operator()(TTextCombo* C) const {
        C->Read(&File, Section(), Key(), IsSystem ? TextDefault(*B.Field) : std::string_view{});
    }
    void operator()(TIntEdit* C) const {
        TIniLimits Limits = B.Field->OfferedLimits();
        if (!IsSystem && B.Unset.MarkupMin)
            Limits.Min = *B.Unset.MarkupMin;
        if (!Limits.Empty())
            C->SetLimits(Limits.Min, Limits.Max);
        C->Read(&File, Section(), Key(),
                static_cast<float>(IsSystem ? NumberDefault(*B.Field) : B.Unset.Value));
    }
    void operator()(TTextBox* C) const {
        C->Read(&File, Section(), Key(), IsSystem ? IndexDefault(*B.Field) : B.Unset.Value);
    }
    void operator()(TTextMemo* C) const {
        // Lines read as a text are stored URL-coded where the entry says so.
        if (B.Field->Read == TIniRead::Text)
            C->FSetUrlEncode(std::get<bool>(B.Field->Default));
        C->Read(&File, Section(), Key());
    }
    void operator()(TPrintBox* C) const { C->Read(&File, Section(), Key()); }
};

bool ReadIn(TOptModes Modes, bool IsSystem) {
    switch (Modes) {
    case TOptModes::Both: return true;
    case TOptModes::System: return IsSystem;
    case TOptModes::Markup: return !IsSystem;
    }
    return false;
}

} // namespace

void TOptFields::Bind(TControl Control, std::string_view FieldName, TOptModes Modes, TOptUnset Unset) {
    const TIniDescField* Field = FindIniField(FieldName);
    assert(Field && !Field->Key.empty() && "a control is bound to a field read from a key of its own");
    FBindings.push_back({Control, Field, Modes, Unset});
}

void TOptFields::Read(TPinFile& File, bool IsSystem) const {
    for (const TBinding& B : FBindings)
        if (ReadIn(B.Modes, IsSystem))
            std::visit(TReader{File, B, IsSystem}, B.Control);
}

QWidget* OptWidget(const TOptFields::TControl& Control) {
    return std::visit([](auto* C) -> QWidget* { return C; }, Control);
}
