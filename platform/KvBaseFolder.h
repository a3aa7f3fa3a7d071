#pragma once
// KvBaseFolder: the layout of a base folder, the one place that knows the
// name of every folder and file below it.
//
// A base folder holds the programs and the data of one installation:
// bin/ (the programs, libServer.so beside them), Res/ (our libraries, texts,
// code pages, fonts), the settings Korvel.ini with their delivered default
// Korvel.inx, Help/ (the desktop programs' help pages, when installed), and
// the working folders the engine and the service create: Queue/ with a
// folder per stage, Keep/, Markup/, Temp/ with the lock and mail folders,
// Admin/. Every program, library and tool asks this class for
// a path below the base folder and never pastes one together, so renaming a
// folder or a file, or adding one, is a change of one line here.
//
// A value type: it holds the base folder's path (without a final "/") and
// builds paths from it; it touches no file except in CreateWorkingFolders.
// Any thread.

#include <string>
#include <string_view>
#include <vector>

// The resources folder Res/ of an installation: our own libraries, texts,
// code pages, fonts and the prototype files. Tools may be given a resources
// folder of their own (--res); it holds the same names.
class KvResFolder {
public:
    explicit KvResFolder(std::string_view Path);

    const std::string& Path() const { return FPath; }
    // lib<Name>.so: our own shared library Name ("Tabrix", "KorvelExtras").
    std::string Library(std::string_view Name) const;
    std::string TextsFile() const { return In("Gui.txt"); }
    std::string RtfPrototypeFile() const { return In("Proto.rtp"); }
    std::string CryptKeyFile() const { return In("Crypt.key"); }
    // A file of the folder by its own name: a code page table, a font.
    std::string File(std::string_view Name) const { return In(Name); }
    // The desktop programs' picture Name (without its ".png").
    std::string ImageFile(std::string_view Name) const { return In("images/" + std::string(Name) + ".png"); }

private:
    std::string In(std::string_view Name) const { return FPath + "/" + std::string(Name); }
    std::string FPath;
};

// The programs' folder bin/ of an installation: the programs and the engine
// library beside them. A program may be started from a folder of another
// name (a build's stage, a test's folder); it holds the same names.
class KvBinFolder {
public:
    explicit KvBinFolder(std::string_view Path);
    // The folder Given, or the running program's folder when Given is empty.
    static KvBinFolder GivenOrRunning(std::string_view Given);

    const std::string& Path() const { return FPath; }
    // The program Name ("korvel-opt").
    std::string Program(std::string_view Name) const { return FPath + "/" + std::string(Name); }
    std::string EngineLibrary() const { return Program("libServer.so"); }

private:
    std::string FPath;
};

class KvBaseFolder {
public:
    // Root without a final "/" (removed when given).
    explicit KvBaseFolder(std::string_view Root);
    // The base folder of an installed program: the folder above its bin/.
    static KvBaseFolder OfProgram(std::string_view ProgramPath);
    // The base folder whose resources folder is Res.
    static KvBaseFolder OfRes(std::string_view Res);
    // The base folder of a job file in one of its queue folders (Queue/<stage>/).
    static KvBaseFolder OfQueueFile(std::string_view JobFile);
    // The layout as the job database records it: paths below the base folder
    // with a leading "/" ("/Queue/Hold").
    static KvBaseFolder AsRecorded() { return KvBaseFolder(""); }
    // The same folder as an absolute path without "." or ".." levels.
    KvBaseFolder Absolute() const;

    const std::string& Root() const { return FRoot; }
    // Root + "/" + Relative.
    std::string Path(std::string_view Relative) const;

    // ---- Folders.
    std::string Bin() const { return Path(BinName); }
    KvBinFolder Programs() const { return KvBinFolder(Bin()); }
    std::string Res() const { return Path(ResName); }
    KvResFolder Resources() const { return KvResFolder(Res()); }
    std::string Markup() const { return Path(MarkupName); }
    std::string Help() const { return Path(HelpName); }
    std::string Keep() const { return Path(KeepName); }
    std::string Admin() const { return Path(AdminName); }
    // The signing certificates' stores and their key.
    std::string Certificates() const { return In(Admin(), "Certificates"); }
    std::string Queue() const { return Path(QueueName); }
    std::string QueueLpd() const { return In(Queue(), "Lpd"); }
    std::string QueueWork() const { return In(Queue(), "Work"); }
    std::string QueueMail() const { return In(Queue(), "Mail"); }
    std::string QueueHold() const { return In(Queue(), "Hold"); }
    std::string QueueFinal() const { return In(Queue(), "Final"); }
    std::string Temp() const { return Path(TempName); }
    std::string TempLock() const { return In(Temp(), "Lock"); }
    std::string TempMail() const { return In(Temp(), "Mail"); }
    // The files a mail of the job JobName is prepared with (an online fax's
    // routing slip, recipients and cover): a folder of that job's own.
    std::string TempMailJob(std::string_view JobName) const { return In(TempMail(), JobName); }

    // ---- Files.
    std::string SettingsFile() const { return Path("Korvel.ini"); }
    std::string DeliveredSettingsFile() const { return Path("Korvel.inx"); }
    std::string EngineLibrary() const { return Programs().EngineLibrary(); }
    // The help page of a context number, and the page that lists them all.
    std::string HelpPageFile(int Context) const;
    std::string HelpIndexFile() const { return In(Help(), "index.html"); }
    // A file of the markup folder by its file name (an image, a name a user
    // typed), and the markup Name's own file <Name>.mku.
    std::string InMarkup(std::string_view FileName) const { return In(Markup(), FileName); }
    std::string MarkupFile(std::string_view Name) const { return InMarkup(std::string(Name) + ".mku"); }
    std::string JobScriptFile() const { return In(Markup(), "KorvelScript.lua"); }
    std::string CustomSignatureFile() const { return In(Markup(), "Custom.sig"); }
    std::string RegistryFile() const { return In(Admin(), "registry.ini"); }
    // The job filter the administrator set for the user User (a login name).
    std::string AdminFilterFile(std::string_view User) const;
    std::string JobNumbersFile() const { return In(Temp(), "JobsUsed.lck"); }
    // The mark job numbers go on from: it lies with the kept files, so that
    // it comes back with them when Keep/ alone is restored.
    std::string JobNumbersMarkFile() const { return In(Keep(), ".JobNumbers"); }
    std::string JobsDbFile() const { return In(Temp(), "JobsData.gdb"); }
    std::string JobsDbLockFile() const { return In(Temp(), "JobsData.lock"); }
    std::string JobsDbMarkerFile() const { return In(Temp(), "JobsData.tmp"); }
    std::string JobsDbReorgFile() const { return In(Temp(), "JobsTemp.gdb"); }
    // A damaged database file, kept for a look while a new one is rebuilt.
    std::string JobsDbDamagedFile() const { return In(Temp(), "JobsData.damaged"); }
    std::string StatsLogFile() const { return In(Temp(), "StatsLog.tmp"); }
    std::string MailerLockFile() const { return In(Temp(), "KorvelMailer.lock"); }
    // The service's two sockets, named after the pipes they stand for.
    std::string ControlSocket() const { return In(Temp(), "Korvel_00_Control"); }
    std::string DataSocket() const { return In(Temp(), "Korvel_00_Data"); }

    // The working folders the engine checks at start, in the order it checks
    // them (parents before children).
    std::vector<std::string> WorkingFolders() const;
    // A working folder that only receives the documents jobs keep there
    // (Keep/): the engine runs without writing it, and only the jobs that
    // store into it need it.
    bool IsDestinationFolder(std::string_view Folder) const { return Folder == Keep(); }
    // Creates Markup/ and every working folder group-shared. Throws KvError.
    void CreateWorkingFolders() const;

private:
    static constexpr std::string_view BinName = "bin";
    static constexpr std::string_view ResName = "Res";
    static constexpr std::string_view MarkupName = "Markup";
    static constexpr std::string_view KeepName = "Keep";
    static constexpr std::string_view AdminName = "Admin";
    static constexpr std::string_view HelpName = "Help";
    static constexpr std::string_view QueueName = "Queue";
    static constexpr std::string_view TempName = "Temp";

    static std::string In(const std::string& Folder, std::string_view Name) {
        return Folder + "/" + std::string(Name);
    }

    std::string FRoot;
};
