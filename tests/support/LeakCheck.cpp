/*
 * In AddressSanitizer builds, finds where fontconfig's code is mapped, then installs an allocation
 * hook that compares each block's caller with that range and has LeakSanitizer ignore the matches.
 * The range is written before the hooks are installed and only read afterwards, so the hook takes
 * no lock. Other builds get an empty function.
 */
#include "tests/support/LeakCheck.h"

#include "platform/foundation/Sanitizers.h"

#if QUILLON_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <link.h>

#include <cstdint>
#include <cstring>
#endif

namespace quillon::test {
#if QUILLON_ASAN
namespace {
uintptr_t gFontconfigBegin = 0;
uintptr_t gFontconfigEnd = 0;

int findFontconfigCode(dl_phdr_info* info, size_t, void*) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libfontconfig.so")) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X)) {
            // Segment addresses are relative to the load base: base 0x7f0000000000 with p_vaddr
            // 0x9000 begins at 0x7f0000009000.
            gFontconfigBegin = info->dlpi_addr + header.p_vaddr;
            gFontconfigEnd = gFontconfigBegin + header.p_memsz;
            return 1;
        }
    }
    return 0;
}

// Runs inside every allocation: reads the stack the allocator has just
// recorded (the allocation function, then its caller) and allocates nothing.
void onAllocation(const volatile void* block, size_t) {
    void* frames[2];
    int thread = 0;
    void* address = const_cast<void*>(block);
    if (__asan_get_alloc_stack(address, frames, 2, &thread) < 2) return;
    const auto caller = reinterpret_cast<uintptr_t>(frames[1]);
    if (caller >= gFontconfigBegin && caller < gFontconfigEnd) __lsan_ignore_object(address);
}

void onRelease(const volatile void*) {}
}  // namespace

void leaveFontconfigOutOfLeakCheck() {
    dl_iterate_phdr(findFontconfigCode, nullptr);
    // The end stays zero when fontconfig is not loaded, and then no hook slows allocations.
    if (gFontconfigEnd) __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
}
#else
void leaveFontconfigOutOfLeakCheck() {}
#endif
}  // namespace quillon::test
