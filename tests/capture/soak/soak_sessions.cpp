// Live capture sessions under random, well-formed input: soak_sessions [--seed N]
// [--sessions K] [--steps S] runs K sessions with the seeds N, N+1, ... and S steps each.
// A broken invariant names its seed and step; --seed with --sessions 1 replays it.

#include "tests/capture/OverlayFixture.h"
#include "tests/capture/soak/SessionSoak.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

struct SoakSize {
    unsigned Seed = 1;
    int Sessions = 3;
    long long Steps = 3000;
};

SoakSize Size;

bool ParseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        char* end = nullptr;
        const long long value = std::strtoll(argv[++i], &end, 10);
        if (*end != '\0' || value < 1)
            return false;
        if (name == "--seed")
            Size.Seed = unsigned(value);
        else if (name == "--sessions")
            Size.Sessions = int(value);
        else if (name == "--steps")
            Size.Steps = value;
        else
            return false;
    }
    return true;
}

} // namespace

class SessionSoakTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        // The picker's palette, beside the program as it is shipped.
        Place("color.bmp", DataFile::Shipped,
              QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/");
    }

    // One session: the first broken invariant is reported with what replays it.
    void Soak(unsigned seed, long long steps) {
        SessionSoak soak(
            seed,
            [this] {
                Open();
                return overlay.data();
            },
            errors);
        const std::optional<SoakFailure> failure = soak.Run(steps);
        captures += soak.Captures();
        std::cout << "seed " << seed << ": " << soak.Captures() << " captures; " << soak.Mix()
                  << "\n";
        if (failure) {
            ADD_FAILURE() << "seed " << seed << ", step " << failure->Step << ": "
                          << failure->Invariant << "\nlast steps:\n"
                          << failure->RecentSteps << "replay: soak_sessions --seed " << seed
                          << " --sessions 1 --steps " << failure->Step + 1;
        }
    }

    long long captures = 0;
};

TEST_F(SessionSoakTest, RandomSessions_KeepTheToolFormsConsistent) {
    for (int i = 0; i < Size.Sessions; ++i) {
        Soak(Size.Seed + unsigned(i), Size.Steps);
        if (HasFailure())
            break;
    }
    std::cout << "soak: " << Size.Sessions << " sessions x " << Size.Steps << " steps from seed "
              << Size.Seed << ", " << captures << " captures\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!ParseArguments(argc, argv)) {
        std::cerr << "usage: soak_sessions [--seed N] [--sessions K] [--steps S]\n";
        return 2;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
