#include "platform/arena.h"

void* arenaAllocate(Arena& arena, std::size_t bytes, std::size_t alignment) {
    std::size_t need = bytes + alignment - 1;  // count the worst-case padding too
    if (need < bytes || need > arena.limitBytes - arena.usedBytes) return nullptr;
    arena.usedBytes += need;
    return arena.resource.allocate(bytes, alignment);
}

void releaseArena(Arena& arena) {
    arena.resource.release();
    arena.usedBytes = 0;
}
