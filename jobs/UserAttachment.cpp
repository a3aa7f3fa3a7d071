#include "jobs/UserAttachment.h"

#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
#include "settings/AnsiText.h"

bool IsJobOwnExtension(std::string_view Ext) {
    for (const std::string_view Own : {ExtCon, ExtTmp, ExtLpr, ExtLog, ExtLik, ExtLix, ExtFlt, ExtLck, ExtSet})
        if (KvSameText(Ext, Own))
            return true;
    return false;
}

std::string UserAttachmentPath(std::string_view ConPath, std::string_view Attachment) {
    const std::string Ext = JobFiles::ExtensionOf(JobFiles::FileNameOf(
        std::string(Attachment.substr(Attachment.find_last_of("/\\") == std::string_view::npos
                                          ? 0
                                          : Attachment.find_last_of("/\\") + 1))));
    if (IsJobOwnExtension(Ext))
        throw KvError(ErrUserAttachment, std::string(TextUserAttachmentRefused) + std::string(Attachment));
    return JobFiles::ChangeExtension(ConPath, Ext);
}
