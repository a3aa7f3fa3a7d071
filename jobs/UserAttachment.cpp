#include "jobs/UserAttachment.h"

#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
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
    const size_t Slash = Attachment.find_last_of("/\\");
    const std::string Name(Slash == std::string_view::npos ? Attachment : Attachment.substr(Slash + 1));
    const std::string Ext = JobFiles::ExtensionOf(Name);
    if (IsJobOwnExtension(Ext))
        throw KvError(ErrUserAttachment, std::string(TextUserAttachmentRefused) + std::string(Attachment));
    return JobFiles::ChangeExtension(ConPath, Ext);
}
