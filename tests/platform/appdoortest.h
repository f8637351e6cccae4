// The door's tests on every system (test_appdoor.cpp), and what each system's tests give them:
// test_appdoor_posix.cpp or test_appdoor_win32.cpp, with the cases of that system alone.
#pragma once

#include "rtl/appdoor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Gives the test a door of its own (on POSIX a runtime folder of its own), and takes it away.
void MakeDoorPlace();
void ClearDoorPlace();
// Whether something waits at the open door within ms.
bool SomethingWaits(TAppDoor door, int ms);
// A peer that reaches the door the system's way, not as KnockOnAppDoor does: it writes each of
// `pieces`, gapMs apart, and reports what came back before the end; "no door" when it reaches
// none.
std::string Peer(const std::vector<std::string>& pieces, int gapMs = 0);

struct AppDoorTest : ::testing::Test {
    TAppDoor door = NoAppDoor;
    void SetUp() override { MakeDoorPlace(); }
    void TearDown() override
    {
        CloseAppDoor(door);
        ClearDoorPlace();
    }
    // Takes what waits at the door (after at most a second): whether it was a knock, and
    // whether the answer ran.
    std::pair<bool, bool> Take()
    {
        EXPECT_TRUE(SomethingWaits(door, 1000)) << "nothing came to the door";
        bool answered = false;
        const bool knock = TakeKnock(door, [&answered] { answered = true; });
        return {knock, answered};
    }
};
