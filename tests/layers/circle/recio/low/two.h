#pragma once
#include "recio/low/one.h"
