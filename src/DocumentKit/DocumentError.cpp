// DocumentError is header-only; this unit keeps the module a real library
// from its first type on.
#include "DocumentKit/DocumentError.h"
