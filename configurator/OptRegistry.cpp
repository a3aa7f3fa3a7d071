#include "configurator/OptRegistry.h"

#include "components/UserFolder.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "settings/PinFile.h"

namespace {
constexpr std::string_view RegistryFile = "/KorvelConfig.ini";
constexpr std::string_view RegistrySection = "KorvelConfig";
} // namespace

std::string OptRegistryPath() { return KvUserFolder() + std::string(RegistryFile); }

std::string ReadOptRegistry(std::string_view Name) {
    try {
        return TPinFile(OptRegistryPath()).ReadString(RegistrySection, Name, "");
    } catch (const KvError&) {
        return {};
    }
}

void WriteOptRegistry(std::string_view Name, std::string_view Value) {
    KvIgnoreFailure("the value is a convenience for the next run, not a setting", [&] {
        TPinFile File(OptRegistryPath());
        File.WriteString(RegistrySection, Name, Value);
        File.UpdateFile();
    });
}
