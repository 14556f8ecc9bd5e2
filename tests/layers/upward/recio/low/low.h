#pragma once
#include "recio/high/high.h"
