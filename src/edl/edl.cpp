#include "edl/edl.h"
