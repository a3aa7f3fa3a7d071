// The engine's document summaries: TDocSummary over the summary library
// Res/libKorvelProps.so of the base folder, registered for every host.
//
// A step loads it at its start when summaries are allowed; a library that
// is missing or lacks its entry is freed again and no summaries are
// written. The texts go to the library as UTF-16. Its result is not the
// job's concern; a file system that keeps no summaries is noted once in
// the system log.

#include <cerrno>
#include <atomic>
#include <memory>
#include <string>

#include "engine/security/PdfSecurity.h"
#include "platform/KvLibrary.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiUnicode.h"
#include "signing/summary/KorvelProps.h"

namespace {

std::atomic<bool> NoAttributesNoted{false};

class TLibrarySummary : public TDocSummary {
public:
    TLibrarySummary(KvLibrary Library, TPropsWriteSummary Write)
        : FLibrary(std::move(Library)), FWrite(Write) {}

    void WriteSummary(const std::string& File, const std::string& Title, const std::string& Subject,
                      const std::string& Author, const std::string& Keywords,
                      const std::string& Comments) override {
        // The texts may hold a sender's names in UTF-8 beyond Windows-1252:
        // they are read by the one rule of host texts. The path is the file
        // system's bytes.
        const int Result = FWrite(KvAnsiToUtf16(File).c_str(), KvHostTextToUtf16(Title).c_str(),
                                  KvHostTextToUtf16(Subject).c_str(), KvHostTextToUtf16(Author).c_str(),
                                  KvHostTextToUtf16(Keywords).c_str(), KvHostTextToUtf16(Comments).c_str());
        if ((Result == ENOTSUP || Result == EOPNOTSUPP) && !NoAttributesNoted.exchange(true))
            KvSyslogWrite(KvLogLevel::Warning, "Document summaries are not written: the file system of " +
                                                   File + " keeps no extended attributes");
    }

private:
    KvLibrary FLibrary;
    TPropsWriteSummary FWrite;
};

std::unique_ptr<TDocSummary> LoadSummaryLibrary(const std::string& BaseDir) {
    KvLibrary Library = KvOpenLibrary(BaseDir, KorvelPropsLibraryName);
    const auto Write = Library.Entry<TPropsWriteSummary>(PropsWriteSummaryName);
    if (!Write)
        return nullptr;
    return std::make_unique<TLibrarySummary>(std::move(Library), Write);
}

const bool Registered = (KvRegisterDocSummary(LoadSummaryLibrary), true);

} // namespace
