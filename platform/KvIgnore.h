#pragma once
// Failures let pass on purpose, each with its reason where it happens.
//
// Where a failure is an outcome the caller has nothing to do about (a log
// line that cannot be written, a clean-up of what is already gone, an
// optional extra that stays away), the code says so by name instead of an
// empty catch block:
//
//     KvIgnoreFailure("the log only accompanies the job", [&] { Log.Append(Line); });
//
// KvIgnoreFailure lets pass only the failure types named (KvError when none
// is named); every other exception goes on to the caller. KvIgnoreAnyFailure
// lets every exception pass, for the places nothing may leave: destructors,
// a C caller's callback, the report of a failure. Both tell whether Body ran
// to its end. A failure that someone has to hear of is logged or passed on
// instead, never given to these.

#include <functional>
#include <string_view>
#include <utility>

#include "platform/KvError.h"

namespace KvIgnoreDetail {

template <class First, class... Rest, class Body> bool RunCatching(Body& Run) {
    try {
        if constexpr (sizeof...(Rest) == 0) {
            std::invoke(Run);
            return true;
        } else {
            return RunCatching<Rest...>(Run);
        }
    } catch (const First&) {
        return false;
    }
}

} // namespace KvIgnoreDetail

// Runs Body; a failure of the types named (KvError when none is named) ends
// it and gives false. Why says for the reader why that is no failure here.
template <class... Failures, class Body>
bool KvIgnoreFailure([[maybe_unused]] std::string_view Why, Body&& Run) {
    if constexpr (sizeof...(Failures) == 0)
        return KvIgnoreDetail::RunCatching<KvError>(Run);
    else
        return KvIgnoreDetail::RunCatching<Failures...>(Run);
}

// Runs Body; any exception ends it and gives false.
template <class Body> bool KvIgnoreAnyFailure([[maybe_unused]] std::string_view Why, Body&& Run) noexcept {
    try {
        std::invoke(Run);
        return true;
    } catch (...) {
        return false;
    }
}
