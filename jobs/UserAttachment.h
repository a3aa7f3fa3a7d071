#pragma once
// The file a job script names as its user attachment lands beside the job's
// control file as <job> + the attachment's own extension, and is then sent
// and archived like the job's other outputs. The job's own files
// (TJobFiles::IsOwnExtension) must never be replaced or sent that way: an
// attachment with one of their extensions is refused, whatever its letter
// case, and the job's own files never count as attachments. Pure functions;
// any thread.

#include <string>
#include <string_view>

inline constexpr int ErrUserAttachment = 998;
inline constexpr std::string_view TextUserAttachmentRefused =
    "User attachment would replace a file of the job: ";

// <job>.<ext of Attachment> beside ConPath; throws KvError (ErrUserAttachment)
// when that is one of the job's own files.
std::string UserAttachmentPath(std::string_view ConPath, std::string_view Attachment);
