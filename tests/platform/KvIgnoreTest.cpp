// A failure let pass on purpose is only the one named: any other reaches the
// caller, and the result tells whether the work ran to its end.
#include "platform/KvIgnore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace {

struct OtherFailure {};

} // namespace

TEST(KvIgnore, LetsPassOnlyTheNamedFailures) {
    int Steps = 0;
    EXPECT_TRUE(KvIgnoreFailure("ran through", [&] { ++Steps; }));
    EXPECT_EQ(Steps, 1);

    // KvError when no type is named; the work stops where it failed.
    EXPECT_FALSE(KvIgnoreFailure("no file", [&] {
        throw KvError(ErrGeneral, "gone");
        ++Steps;
    }));
    EXPECT_EQ(Steps, 1);
    EXPECT_THROW(KvIgnoreFailure("no file", [] { throw std::runtime_error("other"); }), std::runtime_error);

    // Several types, base classes included.
    EXPECT_FALSE((KvIgnoreFailure<std::invalid_argument, std::system_error>("refused", [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    })));
    EXPECT_FALSE(KvIgnoreFailure<std::exception>("refused", [] { throw KvError(ErrGeneral, "gone"); }));
    EXPECT_THROW(
        (KvIgnoreFailure<std::invalid_argument, std::system_error>("refused", [] { throw OtherFailure(); })),
        OtherFailure);
}

TEST(KvIgnore, AnyFailureLetsEveryExceptionPass) {
    EXPECT_TRUE(KvIgnoreAnyFailure("ran through", [] {}));
    EXPECT_FALSE(KvIgnoreAnyFailure("anything", [] { throw OtherFailure(); }));
    EXPECT_FALSE(KvIgnoreAnyFailure("anything", [] { throw KvError(ErrGeneral, "gone"); }));
}
