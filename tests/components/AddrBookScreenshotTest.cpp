// The address-book editor as a user sees it: a customer book with codes,
// one code holding several addresses.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFontMetrics>

#include "components/GrdAddr.h"
#include "components/HedGrid.h"
#include "components/PnlAddr.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

std::string Line(const std::string& Code, const std::string& Address) {
    return Code + std::string(25 - Code.size(), ' ') + Address + "\r\n";
}

} // namespace

TEST(AddrBookScreenshot, CustomerBook) {
    KvTempDir Dir;
    const std::string Book = Dir.Write(
        "Markup/INVOICE.mka",
        Line("ADVWORKS", "orders@adventure-works.example") + Line("CONTOSO", "finance@contoso.example") +
            Line("FABRIKAM", "ap-archive@fabrikam.example") +
            Line("FABRIKAM", "remittance@fabrikam.example") + Line("NORTHWND", "accounts@northwind.example") +
            Line("NORTHWND", "j.smith@northwind.example") + Line("NORTHWND", "purchasing@northwind.example") +
            Line("TAILSPIN", "payroll@tailspin.example") + "// 0 8 I\r\n");
    TPnlAddr Panel(nullptr);
    Panel.resize(518, 300);
    Panel.SetHeaders({"Customer", "Mail address"});
    Panel.show();
    Panel.Load(Book, false, false, false);
    ASSERT_TRUE(KvTestScreenshot(&Panel, "addrbook.png"));

    // The rows show the book's entries in its order, a code once for each of its addresses.
    const QAbstractItemModel* Model = Panel.AddrGrid()->model();
    EXPECT_EQ(Panel.AddrHeader()->Titles(), QStringList({"Customer", "Mail address"}));
    const struct {
        int Row;
        const char* Code;
        const char* Address;
    } Rows[] = {{0, "ADVWORKS", "orders@adventure-works.example"},
                {3, "FABRIKAM", "remittance@fabrikam.example"},
                {6, "NORTHWND", "purchasing@northwind.example"},
                {7, "TAILSPIN", "payroll@tailspin.example"}};
    ASSERT_GE(Model->rowCount(), 8);
    for (const auto& R : Rows) {
        EXPECT_EQ(Model->index(R.Row, 0).data().toString(), R.Code) << R.Row;
        EXPECT_EQ(Model->index(R.Row, 1).data().toString(), R.Address) << R.Row;
    }
    // Each column shows its longest text whole.
    const QFontMetrics Metrics(Panel.AddrGrid()->font());
    EXPECT_GE(Panel.AddrGrid()->columnWidth(0), Metrics.horizontalAdvance("ADVWORKS"));
    EXPECT_GE(Panel.AddrGrid()->columnWidth(1), Metrics.horizontalAdvance("orders@adventure-works.example"));
}
