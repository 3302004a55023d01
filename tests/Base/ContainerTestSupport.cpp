/*
 * Holds the one count of live Counted elements that all tests share.
 */
#include "Base/ContainerTestSupport.h"

int vntest::Counted::sLive = 0;
