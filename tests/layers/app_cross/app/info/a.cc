#include "app/extract/b.h"
