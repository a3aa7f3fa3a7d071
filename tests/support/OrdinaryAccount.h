#pragma once
// Runs part of a test as an ordinary account, where the run is root's.
//
// Root reads and writes every file whatever its mode, so a test of what an
// unreadable file or a read-only folder does would show nothing under a
// root run such as CI's. While a KvOrdinaryAccount lives, a root process
// acts as the account nobody (effective user and group, no supplementary
// groups) and the files and folders below Tree are nobody's; at the end
// they are root's again and the process is root again. Under any other
// account it changes nothing: the test already runs as an ordinary
// account. The whole process changes account, so a test keeps no other
// thread at work on files meanwhile.

#include <string>
#include <vector>

#include <sys/types.h>

class KvOrdinaryAccount {
public:
    explicit KvOrdinaryAccount(std::string Tree);
    ~KvOrdinaryAccount();
    KvOrdinaryAccount(const KvOrdinaryAccount&) = delete;
    KvOrdinaryAccount& operator=(const KvOrdinaryAccount&) = delete;

private:
    std::string FTree;
    bool FSwitched = false;
    std::vector<gid_t> FGroups;
};
