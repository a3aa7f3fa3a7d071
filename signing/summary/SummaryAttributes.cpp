#include "signing/summary/SummaryAttributes.h"

#include <cerrno>
#include <utility>

#include "platform/KvXattr.h"
#include "signing/summary/KorvelProps.h"

int WriteSummaryAttributes(const std::string& File, const TSummaryTexts& Texts) {
    const std::pair<const char*, const std::string*> Attributes[] = {
        {SummaryAttrTitle, &Texts.Title},       {SummaryAttrSubject, &Texts.Subject},
        {SummaryAttrAuthor, &Texts.Author},     {SummaryAttrKeywords, &Texts.Keywords},
        {SummaryAttrComments, &Texts.Comments},
    };
    int First = 0;
    for (const auto& [Name, Value] : Attributes) {
        int Error = Value->empty() ? KvRemoveUserAttribute(File, Name) : KvSetUserAttribute(File, Name, *Value);
        // Nothing to remove is what was wanted.
        if (Error == ENODATA && Value->empty())
            Error = 0;
        if (First == 0)
            First = Error;
    }
    return First;
}
