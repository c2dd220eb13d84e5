// The test sway itself: it runs as nobody, and its seat has the pointer that swaymsg moves
// and clicks with.

#include "tests/support/SwayServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SwayServer, RunsAsNobodyAndItsSeatHasAPointerThatSwaymsgDrives) {
    SwayServer sway(320, 200);

    struct stat socket {};
    ASSERT_EQ(stat(sway.WaylandDisplay().c_str(), &socket), 0) << sway.WaylandDisplay();
    EXPECT_EQ(socket.st_uid, geteuid() == 0 ? 65534u : geteuid());

    std::string seats;
    ASSERT_EQ(RunProgram({"swaymsg", "-s", sway.SwaySocket(), "-t", "get_seats"}, &seats), 0);
    EXPECT_NE(seats.find("\"type\": \"pointer\""), std::string::npos) << seats;

    for (const char* command : {"seat - cursor set 40 30", "seat - cursor press button1",
                                "seat - cursor release button1"})
        EXPECT_TRUE(sway.Command(command)) << command;
    EXPECT_FALSE(sway.Command("no-such-command"));
}
