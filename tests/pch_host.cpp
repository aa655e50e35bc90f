// The program that builds the test programs' shared precompiled header.
// It holds no test of its own.
#include <gtest/gtest.h>
