#include "tools/korvel-tool/ToolSign.h"

#include <array>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFolder.h"
#include "platform/KvLibrary.h"
#include "platform/KvProcess.h"
#include "service/ServiceSetup.h"
#include "signing/KorvelSign.h"

std::string KvToolSignCall(const std::string& Base, const char* Export,
                           const std::vector<std::string>& Params, int BufferSize) {
    // A base folder the service has not started on yet lacks the link to
    // the installation's resources that its start makes: the library is
    // loaded through it, and finds the base folder's stores above it.
    if (KvFolderExists(Base) && !KvFolderExists(KvBaseFolder(Base).Res()))
        PrepareBaseFolder(Base, KvBaseFolder::OfProgram(KvProgramPath()).Root());
    const KvLibrary Library = KvOpenLibrary(Base, KorvelSignLibraryName);
    if (!Library.Loaded())
        throw KvError(ErrGeneral, "The signing library cannot be loaded: " + Library.Error());
    const auto Entry = Library.Entry<TSignExport>(Export);
    if (!Entry)
        throw KvError(ErrGeneral, std::string("The signing library lacks ") + Export, Library.Path());
    std::vector<std::string> Texts(Params);
    std::array<char*, SignParamSlots + 1> Vector{};
    for (size_t I = 0; I < Texts.size() && I < SignParamSlots; ++I)
        Vector[I] = Texts[I].data();
    std::string Buffer(static_cast<size_t>(BufferSize), '\0');
    const int Result = Entry(Params.empty() ? nullptr : Vector.data(), Buffer.data(), BufferSize);
    Buffer.resize(Buffer.find('\0'));
    if (Result != SignOk)
        throw KvError(Result, Buffer);
    return Buffer;
}
