#include "x11_harness.h"
