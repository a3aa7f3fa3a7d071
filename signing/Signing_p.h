#pragma once
// Shared rules of the signing library's modules: which codes are the
// library's own, and that a failure of the file layer (which carries no code
// of this library's) is a file error, SignErrFile.

#include "platform/KvError.h"
#include "signing/KorvelSign.h"

// Whether Code is one of the library's failure results (KorvelSign.h), which
// an export gives its caller as it stands.
constexpr bool IsSignFailure(int Code) { return Code > SignOk && Code < SignErrUnknown; }

// Runs Work and returns its result; a KvError without one of the library's
// codes comes out as SignErrFile with the same text and place.
template <class F> auto AsSignFileError(F&& Work) -> decltype(Work()) {
    try {
        return Work();
    } catch (const KvError& Error) {
        if (IsSignFailure(Error.Code()))
            throw;
        throw KvError(SignErrFile, Error.Text(), Error.Where());
    }
}
