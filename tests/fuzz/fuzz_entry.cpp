// libFuzzer's entry, for the target chosen at build time.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(GE_FUZZ_STORE_FILE)
    return gefuzz::storeFile(data, size);
#elif defined(GE_FUZZ_TEMPLATE)
    return gefuzz::templateFile(data, size);
#elif defined(GE_FUZZ_DRIVER_SCRIPT)
    return gefuzz::driverScript(data, size);
#else
#error "no fuzz target chosen"
#endif
}
