#include "jobs/UserAttachment.h"

#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

std::string UserAttachmentPath(std::string_view ConPath, std::string_view Attachment) {
    // The attachment may come with either separator.
    const std::string Ext = KvExtensionOf(Attachment, KvAnySeparator);
    if (TJobFiles::IsOwnExtension(Ext))
        throw KvError(ErrUserAttachment, std::string(TextUserAttachmentRefused) + std::string(Attachment));
    return TJobFiles(ConPath).With(Ext);
}
