/*
 * Prepares GoogleTest, then calls OsProcessAttach once before the registered tests run.
 */
#include <gtest/gtest.h>

#include "platform/Os.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "fast";
    OsProcessAttach("test");
    return RUN_ALL_TESTS();
}
