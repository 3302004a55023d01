#include "lumetra/lmScreens.h"
