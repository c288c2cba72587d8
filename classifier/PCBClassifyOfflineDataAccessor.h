#pragma once

#include <PCBOfflineDataRef.h>

#include <cstdint>

// Holds a data set's lock in shared mode for one read of its data.
class PCBClassifyOfflineDataAccessor {
public:
    explicit PCBClassifyOfflineDataAccessor(const PCBOfflineDataRef& handle);
    ~PCBClassifyOfflineDataAccessor();
    PCBClassifyOfflineDataAccessor(const PCBClassifyOfflineDataAccessor&) = delete;
    PCBClassifyOfflineDataAccessor& operator=(const PCBClassifyOfflineDataAccessor&) = delete;

    // Logs an unusable data set; the caller reads the data all the same.
    void check() const;

    bool isValid() const { return valid; }
    std::int32_t getStatus() const { return status; }
    PCBOfflineData* operator->() const { return object; }
    PCBOfflineData& operator*() const { return *object; }

private:
    bool valid = false;
    std::int32_t status = 0;
    PCBOfflineData* object = nullptr;
};
