// The running copy's door: a later start's knock is taken and answered after the copy has
// acted; anything else that reaches the door (a wrong line, a silent peer) is dropped without an
// answer, and a door no copy keeps answers nothing.
#include "appdoortest.h"

#include <future>
#include <string>
#include <vector>

namespace {

TEST_F(AppDoorTest, AKnockIsAnsweredAfterTheCopyHasActedAgainAndAgain)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    for (int round = 0; round < 3; ++round) {
        auto knock = std::async(std::launch::async, KnockOnAppDoor);
        EXPECT_EQ(Take(), std::make_pair(true, true)) << round;
        EXPECT_TRUE(knock.get()) << round;
    }
    // Nothing is left waiting once the knocks are taken.
    EXPECT_FALSE(SomethingWaits(door, 0));
}

TEST_F(AppDoorTest, AnythingButTheKnockIsDroppedUnanswered)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    const char* const lines[] = {
        "", // a peer that says nothing
        "rm -rf ~\n",
        "del /s C:\\\n",
        "qfedit: to the front\nand more\n",
        "qfedit: to the front", // no line end
        "qfedit: to the front \n",
        "QFEDIT: TO THE FRONT\n",
    };
    for (const char* line : lines) {
        auto peer = std::async(std::launch::async, [line] { return Peer({line}); });
        EXPECT_EQ(Take(), std::make_pair(false, false)) << line;
        EXPECT_EQ(peer.get(), "") << line;
    }
    // The door still works after them.
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

TEST_F(AppDoorTest, AKnockSaidInPiecesIsTakenWithinAMomentOnly)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    auto pieces = std::async(std::launch::async, [] {
        return Peer({"qfedit: ", "to the front\n"}, 20);
    });
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_EQ(pieces.get(), "\n");
    // A byte every 50 ms: the knock's line would take a second, and the door is not held so
    // long for a peer that trickles.
    std::vector<std::string> bytes;
    for (const char c : std::string("qfedit: to the front\n"))
        bytes.emplace_back(1, c);
    auto trickle = std::async(std::launch::async, [&bytes] { return Peer(bytes, 50); });
    EXPECT_EQ(Take(), std::make_pair(false, false));
    EXPECT_EQ(trickle.get(), "");
}

TEST_F(AppDoorTest, NoDoorIsNoAnswerAndADoorOpensAnewOnceClosed)
{
    EXPECT_FALSE(KnockOnAppDoor());
    // Closed, as a copy that was killed leaves it: on POSIX its socket stays at the name, with
    // nobody listening.
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    CloseAppDoor(door);
    door = NoAppDoor;
    EXPECT_FALSE(KnockOnAppDoor());
    // A later copy opens its own.
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

} // namespace
