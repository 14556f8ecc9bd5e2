#pragma once
#include "recio/two/b.h"
