// Arrays a large job lends from the cache zone rather than the heap: an
// index build's sort holds some twelve bytes a record while the zone is
// full of clean record images, and taking them from the zone (a pointer
// block, never moved, room made as for any large request by purging)
// keeps the job's memory within the zone's instead of beside it.
//
// CacheLentAllocator is a std::vector allocator. One made lending takes
// each large array from the zone, and from the heap when the zone is
// absent, too small or full; any instance frees either kind, told apart by
// address, so all compare equal. The choice travels with the array's
// memory when arrays are moved, swapped or assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

// Bytes of a lent array, 8-aligned, or null when the zone does not lend
// them (as LendCachePointer answers) or they are below the smallest lent
// size.
void* TakeCacheLentBytes(size_t bytes);
// Frees what TakeCacheLentBytes gave.
void GiveBackCacheLentBytes(void* data);
// Whether data is what TakeCacheLentBytes gave (it lies in the zone).
bool IsCacheLentBytes(const void* data);

// Arrays smaller than this stay on the heap: they would only break up the
// zone's room.
inline constexpr size_t kCacheLentMinimumBytes = size_t(64) << 10;

template <typename T>
class CacheLentAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::true_type;

    CacheLentAllocator() = default;
    explicit CacheLentAllocator(bool lending) : fLending(lending) {}
    template <typename U>
    CacheLentAllocator(const CacheLentAllocator<U>& other) : fLending(other.Lending()) {}

    bool Lending() const { return fLending; }

    T* allocate(size_t n) {
        static_assert(alignof(T) <= 8);
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        if (fLending)
            if (void* lent = TakeCacheLentBytes(n * sizeof(T))) return static_cast<T*>(lent);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) {
        if (IsCacheLentBytes(p)) {
            GiveBackCacheLentBytes(p);
            return;
        }
        ::operator delete(p);
    }

    template <typename U>
    bool operator==(const CacheLentAllocator<U>&) const {
        return true;
    }

private:
    bool fLending = false;
};

template <typename T>
using CacheLentVector = std::vector<T, CacheLentAllocator<T>>;
