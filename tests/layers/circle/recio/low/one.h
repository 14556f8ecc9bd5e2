#pragma once
#include "recio/low/two.h"
