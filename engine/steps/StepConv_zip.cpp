// <job>.zip: the job's output files in one standard ZIP archive. The only
// module that includes libzip.

#include "engine/steps/StepConv.h"

#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"

namespace {

// Writes Files (full paths, stored under their own names) into ZipPath; a
// password encrypts every entry with AES-256 (the traditional ZIP cipher is
// broken and gives no protection). False on any failure; no archive is left.
bool WriteArchive(const std::string& ZipPath, const TStringList& Files, const std::string& Password,
                  std::string& Why) {
    int Error = 0;
    zip_t* Archive = zip_open(ZipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (!Archive) {
        zip_error_t Err;
        zip_error_init_with_code(&Err, Error);
        Why = zip_error_strerror(&Err);
        zip_error_fini(&Err);
        return false;
    }
    for (const std::string& File : Files) {
        // Each output is the job's own file, read through the stream opened
        // here (the source closes it).
        std::FILE* In = nullptr;
        try {
            In = KvOpenJobStdFile(File);
            if (!In)
                throw KvError::FromErrno("Cannot open", File, errno);
        } catch (const KvError& Failure) {
            Why = Failure.what();
            zip_discard(Archive);
            KvDeleteFileQuietly(ZipPath);
            return false;
        }
        zip_source_t* Source = zip_source_filep(Archive, In, 0, -1);
        if (!Source)
            std::fclose(In);
        zip_int64_t Index = -1;
        if (Source) {
            Index = zip_file_add(Archive, KvFileNameOf(File).c_str(), Source, ZIP_FL_OVERWRITE);
            if (Index < 0)
                zip_source_free(Source);
        }
        if (Index < 0 ||
            zip_set_file_compression(Archive, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE, 9) != 0 ||
            (!Password.empty() && zip_file_set_encryption(Archive, static_cast<zip_uint64_t>(Index),
                                                          ZIP_EM_AES_256, Password.c_str()) != 0)) {
            Why = zip_strerror(Archive);
            zip_discard(Archive);
            KvDeleteFileQuietly(ZipPath);
            return false;
        }
    }
    if (zip_close(Archive) != 0) {
        Why = zip_strerror(Archive);
        zip_discard(Archive);
        KvDeleteFileQuietly(ZipPath);
        return false;
    }
    KvShareFileWithGroup(ZipPath);
    return true;
}

} // namespace

void TStepConv::WriteZip(TJdescConv& Job) {
    const std::string ZipPath = TJobFiles(Job.ConPath).Zip();
    // The outputs are renamed to the document name and back, and each can
    // be left under either name: they are looked at again afterwards.
    Job.ForgetJobFiles();
    KvDeleteFileQuietly(ZipPath);
    TStringList Files;
    if (!Job.ListAttachments(Files, Job.ConPath) || Files.empty())
        throw KvError(ErrZipNoFiles, TextZipNoFiles + Job.ConPath);
    // The files go into the archive under the document name; a document
    // name is one bare file name, whatever tags it was built from.
    const std::string DocName = KvBareName(Job.DocName);
    if (!DocName.empty()) {
        if (const KvSysResult Renamed = TJdescBase::RenameOutputFiles(Files, DocName, false); !Renamed.Ok()) {
            static_cast<void>(TJdescBase::RenameOutputFiles(Files, Job.JobName, false));
            throw KvError(ErrZipRename, fmt::format("{}{}{}{}", TextZipRename, Renamed.Errno(),
                                                    TextZipRenameTo, Job.DocName));
        }
    }
    std::string Why;
    const bool Written = WriteArchive(ZipPath, Files, Job.ZipPassword, Why);
    if (!DocName.empty())
        static_cast<void>(TJdescBase::RenameOutputFiles(Files, Job.JobName, false));
    if (!Written)
        throw KvError(ErrZipUnknown, TextZipUnknown, Why);
    // The password the settings or the markup give is not taken where the
    // job's own switch asked for a ZIP without one: the job says so.
    if (Job.ZipPassword.empty() && Job.ZipPasswordDropped)
        Job.AddWarning(WarnZipPasswordDropped, TextZipPasswordDropped);
    Tick();
}
