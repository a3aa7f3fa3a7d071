#include "configurator/OptPages.h"

#include "configurator/FmConvt.h"
#include "configurator/FmDestn.h"
#include "configurator/FmMessg.h"
#include "configurator/FmPaper.h"

namespace {

template <typename TPage> TOptionPage* Make(TOptEnv& Env, QWidget* Parent) { return new TPage(Env, Parent); }

} // namespace

const std::vector<TPageSpec>& OptPageTable() {
    static const std::vector<TPageSpec> Table = {
        {"PgDestn", 16100, 80, 90, Make<TFmDestn>},
        {"PgConvt", 16200, 81, 91, Make<TFmConvt>},
        {"PgPaper", 16300, 82, 92, Make<TFmPaper>},
        {"PgMessg", 16400, 83, 93, Make<TFmMessg>},
    };
    return Table;
}
