#include <PCBOfflineDataRef.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The answer of TryAcquireSRWLockExclusive from another thread, releasing
// the lock again when it was taken.
bool takenElsewhere(SRWLOCK& lock)
{
    bool taken = false;
    std::thread([&] {
        taken = TryAcquireSRWLockExclusive(&lock) != 0;
        if (taken)
            ReleaseSRWLockExclusive(&lock);
    }).join();
    return taken;
}

} // namespace

TEST(SRWLockTest, ExclusiveTryFailsWhileAnotherHoldLives)
{
    PCBOfflineData data;
    EXPECT_TRUE(takenElsewhere(data.lock));

    AcquireSRWLockShared(&data.lock);
    EXPECT_FALSE(takenElsewhere(data.lock));
    ReleaseSRWLockShared(&data.lock);
    EXPECT_TRUE(takenElsewhere(data.lock));

    AcquireSRWLockExclusive(&data.lock);
    EXPECT_FALSE(takenElsewhere(data.lock));
    ReleaseSRWLockExclusive(&data.lock);
    EXPECT_TRUE(takenElsewhere(data.lock));
}

TEST(SRWLockTest, SharedHoldsCoexist)
{
    PCBOfflineData data;
    AcquireSRWLockShared(&data.lock);
    // Would block forever if shared holds excluded each other.
    std::thread([&] {
        AcquireSRWLockShared(&data.lock);
        ReleaseSRWLockShared(&data.lock);
    }).join();
    ReleaseSRWLockShared(&data.lock);
    EXPECT_NE(TryAcquireSRWLockExclusive(&data.lock), 0);
    ReleaseSRWLockExclusive(&data.lock);
}
