#include "find_object.h"

#include <link.h>
#include <unistd.h>

#include <cstdint>

// Where the C library's answer carries a base for data-relative pointers
// (32-bit x86), the unwinder needs it; this lookup does not find one, so it
// is only for the platforms without that field.
#if DLFO_STRUCT_HAS_EH_DBASE
#error "findObject fills no dlfo_eh_dbase, which this platform's unwinder reads"
#endif

namespace pcm::fmu {

namespace {

struct Search {
    std::uintptr_t address;
    std::uintptr_t pageSize;
    dl_find_object* result;
    bool found = false;
};

int visit(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    std::uintptr_t start = UINTPTR_MAX, end = 0, ehFrame = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t at = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            // The loader maps from the page that holds the segment's start.
            const std::uintptr_t first = at & ~(search->pageSize - 1);
            if (first < start) start = first;
            if (at + segment.p_memsz > end) end = at + segment.p_memsz;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            ehFrame = at;
        }
    }
    if (start >= end || search->address < start || search->address >= end) return 0;  // not this one: go on
    *search->result = dl_find_object{};
    search->result->dlfo_map_start = reinterpret_cast<void*>(start);
    search->result->dlfo_map_end = reinterpret_cast<void*>(end);
    search->result->dlfo_eh_frame = reinterpret_cast<void*>(ehFrame);
    search->found = true;
    return 1;  // stops the walk
}

}  // namespace

int findObject(void* address, dl_find_object* result) {
    Search search{reinterpret_cast<std::uintptr_t>(address), static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                  result};
    dl_iterate_phdr(visit, &search);
    return search.found ? 0 : -1;
}

}  // namespace pcm::fmu
