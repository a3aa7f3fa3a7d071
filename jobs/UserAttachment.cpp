#include "jobs/UserAttachment.h"

#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

bool IsJobOwnExtension(std::string_view Ext) {
    for (const std::string_view Own :
         {ExtCon, ExtTmp, ExtLpr, ExtLog, ExtLik, ExtLix, ExtFlt, ExtLck, ExtSet})
        if (KvSameText(Ext, Own))
            return true;
    return false;
}

std::string UserAttachmentPath(std::string_view ConPath, std::string_view Attachment) {
    // The attachment may come with either separator.
    const std::string Ext = KvExtensionOf(Attachment, KvAnySeparator);
    if (IsJobOwnExtension(Ext))
        throw KvError(ErrUserAttachment, std::string(TextUserAttachmentRefused) + std::string(Attachment));
    return KvChangeExtension(ConPath, Ext);
}
