// A run's own temporary folder. A program that writes out what must not
// outlive it (extracted content, a kit, pipes and mutexes of its own) takes
// a private folder for the run: two runs never meet in one folder, the run
// removes the folder whole when it ends, and what a run that was killed
// left behind is told by its owner record and removed by a later run.
//
// Where: below "$XDG_RUNTIME_DIR/vantor" as "run-XXXXXX" when
// $XDG_RUNTIME_DIR names the user's own private folder (the system makes it
// per user, so nobody else can have made a folder there first); else in
// $TMPDIR (/tmp without it) as "vantor-<uid>-run-XXXXXX". Both are made by
// mkdtemp (mode 0700, a name nobody can take first); a sweep looks only at
// such folders that are the user's own private ones.
//
// The owner record ".owner": "<pid> <start>", the start being the process's
// start time in clock ticks after boot (/proc/<pid>/stat), so that a later
// process given the same id is not taken for the owner. A run has ended when
// no process of that id and start lives. Where the system does not tell
// (no /proc), every run counts as living and nothing is swept; a folder
// without a record (its run was killed in the moment between making it and
// writing the record) is left alone too.
//
// The files a run writes are noted with their identity (device and inode),
// so that it removes, and refuses to overwrite, only what it wrote itself.
// Those it removes at its end are recorded in ".files" in the run folder as
// "<device> <inode> <path>" lines, so that a sweep removes them too; a file
// of that name that is another file by then (the user's own, made since)
// stays.
//
// Thread safety: every function may be called from any thread; one run per
// process at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/types.h"

// Makes this process's run folder and has GetTempPath (special_folders.h)
// give it from now on; the folder with a trailing "/", or "" when none can
// be made (GetTempPath then gives the user's folder).
WideString BeginTempRun();
// The run folder with a trailing "/" while one is in use, else "".
WideString TempRunFolder();
// Notes that this process wrote the file, as it is now (also without a run
// folder). False when it cannot be seen.
bool NoteWrittenFile(const WideString& path);
// Whether the path names the very file this process noted.
bool IsWrittenFile(const WideString& path);
// A noted file that the run removes at its end: EndTempRun removes it, and
// with a run folder it is recorded there for a sweep. False for a file this
// process did not write, or when the record cannot be written.
bool RecordRunFile(const WideString& path);
// Removes the recorded files that are still the ones recorded, then the run
// folder with everything in it; GetTempPath gives the user's folder again.
void EndTempRun();
// Removes, for every run folder of this user whose owner has ended, the
// files it recorded and the folder. The folder of a living run is never
// touched. The number of run folders removed.
int32_t SweepEndedTempRuns();

// Whether the process with this id lives and started at this time
// (clock ticks after boot); true when the system does not tell.
bool IsProcessAlive(uint32_t pid, uint64_t start_ticks);
// The start time of the process in clock ticks after boot; 0 when unknown.
uint64_t ProcessStartTicks(uint32_t pid);
