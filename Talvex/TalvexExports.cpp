// The exported C functions of libtalvex. Each one is a thin shell over the library's
// own classes: it checks its arguments, converts the records and never lets an
// exception cross the interface.

#include "include/talvex.h"
