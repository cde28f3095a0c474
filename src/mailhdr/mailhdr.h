// Internal interface of the header store, shared by its files and by the
// modules that work on header objects.
#ifndef MAILVIEW_SRC_MAILHDR_H
#define MAILVIEW_SRC_MAILHDR_H

#include "mailview/mailhdr.h"

// Process-wide tables indexed by field number, filled by mailhdr_init.
namespace mailhdr_tables {
extern const char *field_names[MAILHDR_NFIELDS];
extern int field_types[MAILHDR_NFIELDS];
} // namespace mailhdr_tables

#endif
