#include <gtest/gtest.h>
#include "settings.h"
TEST(Settings, Placeholder) { SUCCEED(); }
