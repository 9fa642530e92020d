// Finding the loaded object that holds a code address, and that object's
// unwind table (its PT_GNU_EH_FRAME segment): what the C runtime's
// _dl_find_object answers, built only on dl_iterate_phdr, which every C
// library an FMU may meet has offered for decades.
//
// The C++ runtime linked into the FMU's Linux binaries asks this question for
// every frame it unwinds while an exception travels; see glibc_compat.cpp.
#pragma once

#include <dlfcn.h>

namespace pcm::fmu {

// Fills `result` for the object whose mapping (from its first loadable
// segment's page to the end of its last one) holds `address` and returns 0;
// returns -1, `result` untouched, if no loaded object holds it.  The flags
// and the link map are left zero (nothing here needs them); the unwind
// table's address is null for an object without one.
int findObject(void* address, dl_find_object* result);

}  // namespace pcm::fmu
