#include "components/UserFolder.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string KvUserFolder() {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    const char* Home = std::getenv("HOME");
    fs::path Folder;
    if (Config && Config[0] == '/')
        Folder = Config;
    else
        Folder = fs::path(Home && Home[0] ? Home : "/tmp") / ".config";
    Folder /= "Korvel";
    std::error_code Ec;
    fs::create_directories(Folder, Ec);
    fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::replace, Ec);
    return Folder.string();
}
