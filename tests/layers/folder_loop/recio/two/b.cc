#include "recio/two/b.h"
#include "recio/one/c.h"
