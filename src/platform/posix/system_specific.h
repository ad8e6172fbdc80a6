// What the POSIX implementations need of the system they run on that POSIX itself leaves open.
// Each system defines these in its own folder (src/platform/linux/ for Linux), and
// cmake/KorvexSources.cmake picks that folder's files. Each system also defines, in the same
// folder, the platform functions that are its own from end to end: AdviseLargePages
// (platform/memory.h), CurrentThreadId (platform/process.h), and LowerCurrentThreadPriority,
// CurrentThreadPriority and NameCurrentThread (platform/threads.h).
#pragma once

#include <semaphore.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace korvex::platform {

// The running program's file as readlink() gives it: its full path, not terminated, cut to the
// capacity. The number of bytes, or -1 with errno set when the system cannot tell.
ssize_t ReadExecutablePath(char* buffer, std::size_t capacity);

// An address inside the running program's own image, never inside a library it loaded, for
// telling through dladdr() whether code was linked into the program.
const void* AddressInProgram();

// sem_timedwait() against a CLOCK_MONOTONIC deadline, so that a change of the wall clock neither
// cuts the wait short nor stretches it: 0, or -1 with errno set (ETIMEDOUT, EINTR, ...).
int WaitSemaphoreUntil(sem_t* semaphore, const timespec& monotonicDeadline);

// Renames `from` to `to` in one call that never replaces an existing `to` (EEXIST then): 0, or
// the error. EINVAL, ENOSYS or EOPNOTSUPP where the system or the file system has no such call;
// the caller then does it in two steps.
int RenameNoReplaceAtOnce(const char* from, const char* to);

// Whether O_NONBLOCK changes how an open regular file is read or written (mandatory locks), so
// that File::Open must clear it again after opening with it. Asked on every open.
bool NonBlockingAffectsRegularFiles();

// The folder for state shared by every account of the machine, with no slash at the end.
const char* MachineStateDirectory();

// The file name of the library's shared object.
const char16_t* LibraryFileName();

}  // namespace korvex::platform
