// Human-readable dumps of the molecule records.
#include "VyrSdFile.h"
#include "internal.hpp"

// Not implemented yet: every function returns its failure result.
extern "C" {

int VYR_CALL print_mdl_sd(const sd_struct *sd) {
    (void)sd;
    return 0;
}

void VYR_CALL print_mdl_data_block(const mdl_data_block *block) { (void)block; }

}  // extern "C"
