#pragma once
// The engine's protocol values: host locks, worker kinds, the messages to
// the host, and the engine-wide error codes and texts. Categories, event
// types and event ids belong to the engine message (engine/SrvMsg.h).
//
// These numbers travel in messages, event-log entries and monitor
// notifications, so they are part of the protocol and never renumbered.

#include <cstdint>

#include "engine/SrvMsg.h"

// The four locks the host creates and hands over with _UseLock.
enum THostLock : int {
    hlJobsDatabase = 0,
    hlJobNumbers = 1,
    hlWorkerWake = 2,
    hlMailStep = 3,
};
inline constexpr int HostLockCount = 4;

// What a woken worker runs.
enum TWorkerKind : int {
    wkConversion = 0,    // conversion
    wkKeepAndMail = 1,   // keep, then mail
    wkMailAfterKeep = 2, // mail
    wkMailOnly = 3,      // mail
    wkAllSteps = 4,      // conversion, keep, mail
};

// Messages from the engine to its host besides WM_ENGINE_LOG (engine/SrvMsg.h).
inline constexpr unsigned WM_ENGINE_STATE = 1425;    // posted; w = category, l = state
inline constexpr unsigned WM_ENGINE_PROGRESS = 1427; // sent; w = category
inline constexpr unsigned WM_ENGINE_ACTIVITY = 1523; // posted or sent; w = category
// Posted while the job records are rebuilt beside the running engine (after
// an unclean stop): w = the jobs whose control files were read so far, l =
// the jobs to read in all (RebuildCounting while the queues are still
// listed). Once the rebuild is through, w = l: every list is whole again.
inline constexpr unsigned WM_ENGINE_REBUILD = 1428;
inline constexpr intptr_t RebuildCounting = -1;
inline constexpr intptr_t EngineStateStopped = 1;
inline constexpr intptr_t EngineStateStarted = 2;

// Engine-wide error codes and texts.
inline constexpr int ErrEngineGeneral = 9999;
inline constexpr int ErrJobsDbNotOpened = 9998;
inline constexpr int ErrControlFileNotMoved = 7777;
inline constexpr int ErrSecureFailed = 600;
inline constexpr int ErrSignBase = 700;
// An engine-wide error: a job's script sits in a call the process cannot
// leave, so the engine cannot stop before the call returns. Its job is
// marked to fail at the next start; the host may end without waiting.
inline constexpr int ErrScriptCallLost = 9990;
inline constexpr const char* TextNotAuthorisedFolder = "Not authorised to use directory: ";
inline constexpr const char* TextAnotherInstance = "Another instance of Korvel is running.";
// The log line of the engine's end while a call on a folder (a store
// folder, Keep/) has not returned: the folder.
inline constexpr const char* TextCallLeft =
    "The engine ends while a call on {0} has not returned (a disk or network file system that does not "
    "answer): the process ends without waiting for it, unless the system holds the call until the folder "
    "answers or its mount goes.";
inline constexpr const char* TextCannotOpenJobsDb = "Unable to open jobs-database: ";
inline constexpr const char* TextCannotRebuildJobsDb = "Unable to reconstruct jobs-database: ";
inline constexpr const char* TextControlFileNotMoved =
    "Could not move control-file - directory or disk is full?";
inline constexpr const char* TextCannotSecure = "Cannot secure the PDF.";
inline constexpr const char* TextCannotSign = " Cannot sign the PDF - ";
inline constexpr const char* TextCannotLoadSignature = " Cannot sign PDF files - ";
inline constexpr const char* TextRcvErrorReport = "RCV Error: ";
// A job failure that brought no text of its own.
inline constexpr const char* TextUnexpectedFailure = "The job failed for a reason that was not reported.";
