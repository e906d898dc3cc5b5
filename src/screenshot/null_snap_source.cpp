#include "screenshot/null_snap_source.h"
