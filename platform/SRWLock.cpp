#include "PCBOfflineDataRef.h"

// On Windows the system's own slim reader/writer lock calls are used.
#ifndef _WIN32

void AcquireSRWLockShared(PSRWLOCK lock)
{
    lock->mutex.lock_shared();
}

void ReleaseSRWLockShared(PSRWLOCK lock)
{
    lock->mutex.unlock_shared();
}

void AcquireSRWLockExclusive(PSRWLOCK lock)
{
    lock->mutex.lock();
}

void ReleaseSRWLockExclusive(PSRWLOCK lock)
{
    lock->mutex.unlock();
}

unsigned char TryAcquireSRWLockExclusive(PSRWLOCK lock)
{
    return lock->mutex.try_lock() ? 1 : 0;
}

#endif
