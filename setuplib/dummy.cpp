#include "setuplib/setuplib.h"
