#include "platform/posix/system_specific.h"

#include <semaphore.h>
#include <time.h>

namespace korvex::platform {

int WaitSemaphoreUntil(sem_t* semaphore, const timespec& monotonicDeadline) {
  // glibc's sem_clockwait names the clock; sem_timedwait would take the wall clock.
  return ::sem_clockwait(semaphore, CLOCK_MONOTONIC, &monotonicDeadline);
}

}  // namespace korvex::platform
