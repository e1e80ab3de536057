// Time of day and waits. Simulated clocks let tests run waits instantly.
#pragma once
#include <cstdint>

struct Clock {
    bool simulated = false;
    uint64_t simulatedMicroseconds = 0;   // advanced by waits when simulated
};

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

TimeOfDay timeOfDay(Clock&);
void waitMs(Clock&, unsigned milliseconds);          // a real sleep, not a busy loop
