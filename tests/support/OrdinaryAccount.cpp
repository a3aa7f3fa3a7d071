#include "tests/support/OrdinaryAccount.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

void Own(const std::string& Tree, uid_t User, gid_t Group) {
    namespace fs = std::filesystem;
    const auto Chown = [&](const fs::path& Path) {
        if (::lchown(Path.c_str(), User, Group) != 0)
            throw std::system_error(errno, std::generic_category(), "chown " + Path.string());
    };
    Chown(Tree);
    for (const auto& Entry : fs::recursive_directory_iterator(Tree))
        Chown(Entry.path());
}

void Check(int Result, const char* What) {
    if (Result != 0)
        throw std::system_error(errno, std::generic_category(), What);
}

} // namespace

KvOrdinaryAccount::KvOrdinaryAccount(std::string Tree) : FTree(std::move(Tree)) {
    if (::geteuid() != 0)
        return;
    const passwd* Nobody = ::getpwnam("nobody");
    if (!Nobody)
        throw std::runtime_error("the account nobody is not known here");
    const uid_t User = Nobody->pw_uid;
    const gid_t Group = Nobody->pw_gid;
    FGroups.resize(static_cast<size_t>(::getgroups(0, nullptr)));
    FGroups.resize(static_cast<size_t>(::getgroups(static_cast<int>(FGroups.size()), FGroups.data())));
    Own(FTree, User, Group);
    Check(::setgroups(0, nullptr), "setgroups");
    Check(::setegid(Group), "setegid");
    Check(::seteuid(User), "seteuid");
    FSwitched = true;
}

KvOrdinaryAccount::~KvOrdinaryAccount() {
    if (!FSwitched)
        return;
    // Back to root first: only root may give the files back and set the groups.
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(FGroups.size(), FGroups.data()) != 0)
        std::terminate();
    Own(FTree, 0, 0);
}
