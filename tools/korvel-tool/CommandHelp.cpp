// What each korvel-tool command does, one paragraph each, for the man page
// (korvel-tool manpage korvel-tool). The usage lines stay with the commands.

#include "tools/korvel-tool/ToolCommand.h"

#include <algorithm>
#include <array>

namespace {

struct TDescribed {
    std::string_view Name;
    std::string_view Text;
};

// What each command does, for the man page; by command name.
// clang-format off
constexpr std::array<TDescribed, 28> Descriptions{{
    {"addrbook", "Edits an address book (Markup/NAME.mka) as the address-book editor does: applies --width, "
                 "--numeric and --case to every code, adds each --add CODE ADDRESS entry, replaces every entry "
                 "of a code by --set CODE ADDRESS (a changed address), deletes every entry of --remove CODE and "
                 "the entries of --remove-address CODE ADDRESS, in the order given, and saves the book sorted "
                 "and without duplicates; prints the number of entries. A removal that finds no entry is "
                 "refused and nothing is written. A new book without --width takes "
                 "its code width from the markups that name it ([FILTER] ADDRBOOK, ADDRCODELEN). Codes and "
                 "addresses are typed in the terminal's character set and kept in Windows-1252, as korvel-opt "
                 "keeps them; an added code longer than the width is refused. The book keeps its group and "
                 "mode, and its owner when run as root; one the service would not read as written is named "
                 "with the reason (exit status 1)."},
    {"cert", "Lists, imports (PKCS#12, or PEM with --key-file) and deletes the certificates of a base folder's "
             "signing stores, as the configuration program does. The password is read from the file given with "
             "--password-file (\"-\": standard input); an expired certificate needs --force. A base folder "
             "the service has not started on yet is first given the link to the installation's resources, as "
             "the start gives it."},
    {"codepage", "Shows the host code-page tables of a Res folder: languages lists each table and its language "
                 "number, translate turns hexadecimal EBCDIC bytes into text with the table of LANGUAGE."},
    {"con", "Prints the job description read from a job's control file (LPnnnnnn.Con), one Name=value line a "
            "field; a failed job's [ERROR] section follows as written."},
    {"conv", "Prints the settings a job would be converted with (settings, user-data tags, markup and with "
             "--apply-script the job script's results), and the page geometry when the job's formatted stream "
             "lies beside it. Works on a copy: the job is not changed. A job whose markup is not there or "
             "would not be read is refused with the reason."},
    {"crypt", "Scrambles a password (from FILE or standard input) as the system stores it in its settings, or "
              "unscrambles a stored HEX value, with the key of the tool's installation."},
    {"dbrec", "Prints the job database record built from a job's control file, one line a field."},
    {"dest", "Resolves a destination text as the conversion does and prints each item with its kind, then the "
             "mail, file and print destinations it gives; --markup names the folder of the address books."},
    {"expand", "Prints TEXT with the job's & tags (&J, &F, &U, ...) expanded as the conversion expands them; "
               "--file-name as for a file name, --display as shown to people."},
    {"filter", "Tests one job-list row (FIELD=VALUE) against a job filter file as the job list does and prints "
               "accept (exit 0), reject (exit 1) or no filter (exit 2); --sql prints the filter's pages as text."},
    {"finish", "Runs the end of a conversion on a converted job: its destinations, its results and the move to "
               "its next queue folder, and prints where the job went. A running service is told, so the job is "
               "kept and mailed at once. A job in Queue/Final is finished again only with --rerun, keeping "
               "its page count; a failed job is left alone (use job action ... reprint), and so is a job "
               "whose markup is not there or would not be read, with the reason."},
    {"ini", "Reads (get) or writes (set) one value of an INI file in any of the system's encodings (--as text, "
            "int, bool, float, char, hex, url, crypt, lines). A value a settings or markup key cannot take is "
            "refused; a changed Korvel.ini of a running service is put in force at once. Passwords (--as crypt) "
            "come from standard input or --value-file. Texts are taken and printed in the terminal's character "
            "set (the locale's; UTF-8 under the C locale) and kept in the file in Windows-1252: a character "
            "Windows-1252 lacks is refused, named, and nothing is written. The file keeps its group and mode, "
            "and its owner when run as root; a new file takes its folder's group. A settings file or markup "
            "the service would not read as written is named with the reason (exit status 1)."},
    {"job", "job allowed names the actions a job of status STATCODE (its [WORK] STATCODE, e.g. 2M) offers. "
            "job action takes one on the job whose control file is CONPATH, as the monitor's job list does: "
            "send or resume its mail (--to, --from and --subject replace the mail's fields; a resume looks the "
            "job's address code up in its address book again), hold, cancel, delete, or reprint it as a new "
            "job from the data it came with. The running service is told at once (its job list, and its steps "
            "for a job that waits again); without it the job's files are changed and the service takes the job "
            "up when it starts, but a reprint, whose job number the service gives, is refused. Prints one line "
            "that says what became of the job; on failure the reason on standard error and exit status 1."},
    {"jobsdb", "Prints the records of a base folder's job database (Temp/JobsData.gdb), or of one job."},
    {"keepdesc", "Prints what the keep step would use for a job: the folder it stores in and its options. Works "
                 "on a copy: the job is not changed."},
    {"maildesc", "Prints what the mail step would use for a job: its recipients, mail fields and attachments. "
                 "Works on a copy: the job is not changed."},
    {"manpage", "Prints the man page of a Korvel program or, for korvel.ini, of the settings file, in the man(7) "
                "macros, or writes it to --output FILE."},
    {"monitor", "Sends one command (a letter: A statistics and states, R job list, M and N start and pause "
                "e-mailing, T wake the steps, I read the settings again, ...) to the service of BASE, as a "
                "monitor does, and prints the answer for people, or the protocol messages with --raw. Run as a "
                "member of the service's group."},
    {"pcl2pdf", "Converts a PCL file to PDF with the installation's PCL kit, as the conversion does, and prints "
                "the pages and notes the kit reported; the exit status is the kit's result."},
    {"restext", "Prints the numbered text ID of a Res folder's resource texts."},
    {"settings", "Reads a settings file and prints the settings as the service would use them, with a warning "
                 "for each value it cannot take, or why the service of its base folder would refuse the file "
                 "(an owner outside the service's group, a write permission for others, no read permission "
                 "for the service's account); --explain says what "
                 "a section's keys mean; --reference writes the whole settings reference (markdown, man or "
                 "html)."},
    {"sheet", "Runs a sheet script over a formatted stream without a workbook and prints each cell it would "
              "write, to try the script. It works on a copy of the stream, which it leaves as it was."},
    {"sign", "Signs a PDF in place with a base folder's signing library and certificate stores, as the "
             "conversion does, with the KEY=VALUE entries of a markup's [SIGN] section."},
    {"spool", "Prints the data type of a spool data file (.lpr) and, for data led by an IBM i attribute record, "
              "the [OS400] keys a job's control file would get."},
    {"stream", "Makes formatted streams from SCS or PCL data and reads them: dumps them, turns them into text, "
               "PDF or RTF, and shows the parts a burst field gives (korvel-tool stream lists its subcommands)."},
    {"summary", "Prints the document summary (title, subject, author, keywords, comments) a file carries in its "
                "extended attributes."},
    {"version", "Prints the name and version compiled into a Korvel program or library file."},
    {"workbook", "Prints what the workbook writer sees of a workbook (.xls or .xlsx) read through LibreOffice: its "
                 "sheets, used areas, notes (sheet scripts), chart series, formulas and names."},
}};
// clang-format on

} // namespace

std::string_view KvToolCommandDescription(std::string_view Name) {
    const auto It = std::find_if(Descriptions.begin(), Descriptions.end(),
                                 [Name](const TDescribed& D) { return D.Name == Name; });
    return It == Descriptions.end() ? std::string_view() : It->Text;
}
