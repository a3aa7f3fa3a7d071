// The controls of korvel-opt bound to the fields of the settings
// description: on a settings file that holds none of their keys, each shows
// its field's default, and a number edit offers the field's limits, which
// never pass what the settings reader takes.
#include <algorithm>
#include <variant>

#include <gtest/gtest.h>

#include "components/NumberControls.h"
#include "components/SettingControls.h"
#include "configurator/OptPages.h"
#include "tests/configurator/OptWindow.h"

namespace {

template <class... TVisit> struct TOverload : TVisit... { using TVisit::operator()...; };
template <class... TVisit> TOverload(TVisit...) -> TOverload<TVisit...>;

// The default a field is read with, in the form its control keeps it.
std::string TextDefault(const TIniDescField& F) {
    const auto* Text = std::get_if<std::string_view>(&F.Default);
    return Text ? std::string(*Text) : std::string();
}
int NumberDefault(const TIniDescField& F) {
    if (const auto* Flag = std::get_if<bool>(&F.Default))
        return *Flag ? 1 : 0;
    if (const auto* Number = std::get_if<int32_t>(&F.Default))
        return *Number;
    return 0;
}

} // namespace

TEST(OptFields, BoundControlsShowTheirEntry) {
    TOpt Opt;
    ASSERT_TRUE(Opt.Start({"0"}));
    int Bound = 0;
    for (const TPageSpec& Spec : OptPageTable()) {
        if (Spec.HelpSystem == 0)
            continue;
        const TOptionPage* Page = Opt.Form->Page(Spec.Sheet);
        ASSERT_NE(Page, nullptr) << Spec.Sheet;
        for (const TOptFields::TBinding& B : Page->Fields().Bindings()) {
            if (B.Modes == TOptModes::Markup)
                continue;
            ++Bound;
            const TIniDescField& F = *B.Field;
            SCOPED_TRACE(std::string(Spec.Sheet) + " " + OptWidget(B.Control)->objectName().toStdString() +
                         " " + std::string(F.Name));
            std::visit(TOverload{
                           [&](TTextEdit* C) {
                               EXPECT_EQ(C->Default(), TextDefault(F));
                               EXPECT_EQ(C->Value(), TextDefault(F));
                           },
                           [&](TTextCombo* C) { EXPECT_EQ(C->Default(), TextDefault(F)); },
                           [&](TIntEdit* C) {
                               EXPECT_EQ(C->Default(), NumberDefault(F));
                               EXPECT_EQ(C->text().toStdString(), std::to_string(NumberDefault(F)));
                               const TIniLimits& Offered = F.OfferedLimits();
                               if (Offered.Empty())
                                   return;
                               EXPECT_EQ(C->Min(), Offered.Min);
                               EXPECT_EQ(C->Max(), Offered.Max);
                               // A number the reader would refuse or replace cannot be typed.
                               EXPECT_TRUE(Offered.Within(F.Limits));
                           },
                           [&](TTextBox* C) {
                               EXPECT_EQ(C->DftIndex(), NumberDefault(F));
                               EXPECT_EQ(C->ItemIndex(), NumberDefault(F));
                               // A choice's list holds every index its entry allows.
                               if (!F.Limits.Empty()) {
                                   EXPECT_EQ(C->count(), F.Limits.Max + 1);
                               }
                           },
                           [&](TTextMemo* C) {
                               if (F.Read == TIniRead::Text) {
                                   EXPECT_EQ(C->UrlEncode(), std::get<bool>(F.Default));
                               }
                           },
                           [&](TPrintBox*) {},
                       },
                       B.Control);
        }
    }
    EXPECT_GT(Bound, 0);
}

// In Korvel.ini a field has one control.
TEST(OptFields, EachKeyHasOneControl) {
    TOpt Opt;
    ASSERT_TRUE(Opt.Start({"0"}));
    std::vector<const TIniDescField*> Seen;
    for (const TPageSpec& Spec : OptPageTable()) {
        if (Spec.HelpSystem == 0)
            continue;
        for (const TOptFields::TBinding& B : Opt.Form->Page(Spec.Sheet)->Fields().Bindings()) {
            if (B.Modes == TOptModes::Markup)
                continue;
            EXPECT_EQ(std::count(Seen.begin(), Seen.end(), B.Field), 0) << B.Field->Name;
            Seen.push_back(B.Field);
        }
    }
}
