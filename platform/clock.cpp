#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

TimeOfDay timeOfDay(Clock& clock) {
    TimeOfDay t;
    if (clock.simulated) {
        uint64_t centis = clock.simulatedMicroseconds / 10000;
        t.hundredths = static_cast<int>(centis % 100);
        t.second = static_cast<int>(centis / 100 % 60);
        t.minute = static_cast<int>(centis / 6000 % 60);
        t.hour = static_cast<int>(centis / 360000 % 24);
        return t;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return t;
}

void waitMs(Clock& clock, unsigned milliseconds) {
    if (clock.simulated) {
        clock.simulatedMicroseconds += uint64_t{milliseconds} * 1000;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
