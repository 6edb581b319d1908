#include "timecode/timecode.h"
