#pragma once
// The monitor protocol of the service's control and data sockets: command
// letters, the data-socket messages and their layouts, and the parse of one
// command. Shared by the service and by every monitor program.
//
// A command is one message on the control socket: its letter, the client
// key, optionally "?" + an 8-character job name + a payload. Replies,
// notifications, keep-alives and job records come back as single messages
// on the client's own data-socket connection, whose first message (from the
// client) is its key. 16-bit values are little-endian. Parsing never fails:
// a short message simply has empty fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The size of a command as monitors have always sent them (a client key
// longer than this is none). A job record, which stays far below it (the
// names a sender gives are cut as the job is received), travels whole at
// any size up to PipeMessageMax: in a job list, in a notification and in a
// command that replaces a record, so a record stored before names were cut,
// or given by a job script, reaches every reader whole as well.
inline constexpr size_t PIPE_BUFFER_SIZE = 10314;
// The longest message either end takes; a message socket of the service
// carries no longer one (its send buffer is smaller).
inline constexpr size_t PipeMessageMax = size_t{1} << 20;
// Header of a notification.
inline constexpr size_t PipeNotifyHeaderSize = 9;
// Most monitors the service keeps at once.
inline constexpr size_t PipeMaxClients = 64;
// Why a monitor beyond them is kept out: its attach and its job list are
// answered with the failure (PipeFailedReplyText) and this reason, its other
// commands as ever, and its data connection then closes; it is let in when
// it attaches again once a place is free.
inline constexpr const char* TextMonitorsFull =
    "The service serves as many monitors as it takes (64); this one is let in once one of them ends.";

// The two sockets are below the base folder (KvBaseFolder::ControlSocket, DataSocket).

// Command letters.
inline constexpr char PIPE_CMD_ATTACH = 'A';
inline constexpr char PIPE_CMD_LIST_JOBS = 'R';
inline constexpr char PIPE_CMD_UPDATE_JOB = 'U';
inline constexpr char PIPE_CMD_DELETE_JOB = 'D';
inline constexpr char PIPE_CMD_NEXT_JOB = 'J';
inline constexpr char PIPE_CMD_START_MAIL = 'M';
inline constexpr char PIPE_CMD_STOP_MAIL = 'N';
inline constexpr char PIPE_CMD_STATISTICS = 'Z';
inline constexpr char PIPE_CMD_SEND_JOBS = 'T';
inline constexpr char PIPE_CMD_RELOAD_SETTINGS = 'I';
inline constexpr char PIPE_CMD_DETACH = 'Q';
inline constexpr char PIPE_CMD_IGNORED = 'C';

// First byte of a data-socket message.
inline constexpr uint8_t PIPE_MSG_KEEPALIVE = 0x00; // also ends a job list
inline constexpr uint8_t PIPE_MSG_REPLY = 0x01;
inline constexpr uint8_t PIPE_MSG_STOPPING = 0x02;
inline constexpr uint8_t PIPE_MSG_NOTIFY = 0x03;

// Event types of notifications beside the event log's own.
inline constexpr uint16_t NOTIFY_STATISTICS = 224;
inline constexpr uint16_t NOTIFY_STATE = 225;
// The job records are rebuilt beside the running service (after an unclean
// stop): kind 0, category general, the value the share read in percent
// (100 once the rebuild is through, and only then), the text the jobs read
// so far and the jobs to read in all (PipeRebuildText). A monitor that
// attaches while a rebuild runs gets one after the four states.
inline constexpr uint16_t NOTIFY_REBUILD = 226;
inline constexpr uint16_t NotifyStatisticsValue = 995;
// Replies to a job list: whole, cut short, or partial because the job
// records are being rebuilt ("P", a blank and PipeRebuildText).
inline constexpr const char* PipeListComplete = "Y";
inline constexpr const char* PipeListCut = "N";
inline constexpr const char* PipeListPartial = "P";
// Reply to a command whose action failed (a record replaced or deleted, the
// settings read again); a plain acknowledgement says it was done. Settings
// the service refused to put in force carry the reason after it: "N", a
// blank and the reason (the key and its value).
inline constexpr const char* PipeCommandFailed = "N";
// Length of a command's argument (a job name).
inline constexpr size_t PipeArgumentLength = 8;

struct TPipeCommand {
    char Letter = 0;
    std::string ClientKey;
    std::string Argument;
    std::string Payload;
};

// Splits one control message (at least the letter). The text after the
// letter is cut at its first "?": with none, or "?" first, it is all key.
TPipeCommand ParsePipeCommand(std::string_view Message);
// Builds a command message.
std::string BuildPipeCommand(char Letter, std::string_view Key, std::string_view Argument = {},
                             std::string_view Payload = {});

// Data-socket messages.
std::string BuildPipeReply(char Letter, std::string_view Text);
// The text of a failed reply with Reason (none when empty); Reason is kept
// to one line.
std::string PipeFailedReplyText(std::string_view Reason);
// Text, the text of a reply to "U", "D" or "I", says the command failed.
bool IsPipeFailedReply(std::string_view Text);
// The reason a failed reply's Text carries; empty when it has none.
std::string_view PipeFailureReason(std::string_view Text);
std::string BuildPipeNotify(uint16_t Kind, uint16_t EventType, uint16_t Category, uint16_t Value,
                            std::string_view Text);

// How far a rebuild of the job records is: the jobs whose control files
// were read so far, of the jobs to read in all (Total < 0 while the queues
// are still being listed). Through once Read reaches Total.
struct TPipeRebuild {
    int64_t Read = 0;
    int64_t Total = -1;
    bool Through() const { return Total >= 0 && Read >= Total; }
    // The share read, in percent: 100 once through, else below.
    uint16_t Percent() const;
    bool operator==(const TPipeRebuild&) const = default;
};
// "<read> <total>" ("<read> -1" while counting).
std::string PipeRebuildText(const TPipeRebuild& Rebuild);
// The rebuild a notification's text or a partial list's reply (after its
// "P ") tells; nullopt for a text that tells none.
std::optional<TPipeRebuild> ParsePipeRebuild(std::string_view Text);
// The reply text of a partial list: "P " + PipeRebuildText.
std::string PipePartialListText(const TPipeRebuild& Rebuild);
// The rebuild a list's reply Text tells of: nullopt for a whole list or
// one cut short.
std::optional<TPipeRebuild> PipeListRebuild(std::string_view Text);

// A reply read back: the letter of the command it answers, or
// PIPE_MSG_STOPPING for the stopping message, and its text up to the first
// zero byte (none with the stopping message).
struct TPipeReply {
    char Letter = 0;
    std::string Text;
    bool operator==(const TPipeReply&) const = default;
};
// The reply or the stopping message in Message; nullopt for any other
// message and for a reply without its letter or a stopping message with
// more than its one byte.
std::optional<TPipeReply> ParsePipeReply(std::string_view Message);

// A notification read back.
struct TPipeNotify {
    uint16_t Kind = 0;
    uint16_t EventType = 0;
    uint16_t Category = 0;
    uint16_t Value = 0;
    std::string Text;
};
// nullopt when Message is no notification or shorter than its header.
std::optional<TPipeNotify> ParsePipeNotify(std::string_view Message);
