// The per-command heap: everything a command allocates comes from here and goes
// at once when the menu loop releases the arena after the command. Nothing is
// freed piece by piece.
#pragma once
#include <cstddef>
#include <memory_resource>

struct Arena {
    std::pmr::monotonic_buffer_resource resource{std::pmr::new_delete_resource()};
    std::size_t usedBytes = 0;
    std::size_t limitBytes = std::size_t{256} << 20;  // like the PC's heap, it can run out
};

// Memory for one object; nullptr when the arena's limit is reached.
void* arenaAllocate(Arena&, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t));
// Typed form: a constructed T, or nullptr when memory is out.
template <typename T, typename... Args>
T* arenaNew(Arena& arena, Args&&... args) {
    void* place = arenaAllocate(arena, sizeof(T), alignof(T));
    return place ? new (place) T(static_cast<Args&&>(args)...) : nullptr;
}
// The menu loop's release to the mark taken before the command.
void releaseArena(Arena&);
