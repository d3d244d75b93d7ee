/* No threads on DOS. */
#include "gthr-single.h"
