// The primary monitor chosen from what a display reports: the sources in their order of
// precedence, and the monitor at the root's origin where none is marked primary.

#include "platform/winapi/PrimaryMonitor.h"

#include <gtest/gtest.h>

namespace {

// Root spans both monitors and equals neither, so a result shows which source it came from. The
// three stand above Cases because its rows copy them during initialisation.
const TRect Root{0, 0, 2624, 1200};
const TRect Left{0, 0, 1024, 768};
const TRect Right{1024, 0, 2624, 1200};

struct Case {
    const char* Name;
    MonitorReport Report;
    TRect Expected;
};

// The defaults let a row name only the sources it is about. For the primary output, {} means none
// was reported, while TRect{} means one was reported but is empty.
MonitorReport Report(std::vector<MonitorFacts> monitors, std::optional<TRect> primaryOutput = {},
                     std::vector<TRect> crtcs = {}, std::vector<TRect> xinerama = {}) {
    return {Root, std::move(monitors), primaryOutput, std::move(crtcs), std::move(xinerama)};
}

// Most lists put the wrong candidate first, so taking the first entry would fail. With the unlit
// output, the empty rectangle is passed over and Left wins over Right because it lies at (0, 0).
const Case Cases[] = {
    {"MonitorFlaggedPrimary_OnTheRight", Report({{Left, false}, {Right, true}}), Right},
    {"MonitorFlaggedPrimary_OnTheLeft", Report({{Right, false}, {Left, true}}), Left},
    {"NoMonitorFlagged_TheOneAtTheOrigin", Report({{Right, false}, {Left, false}}), Left},
    {"NoMonitorAtTheOrigin_TheFirst",
     Report({{{100, 0, 500, 300}, false}, {{500, 0, 900, 300}, false}}),
     {100, 0, 500, 300}},
    {"EmptyFlaggedMonitor_Skipped", Report({{{0, 0, 0, 0}, true}, {Right, false}}), Right},
    {"MonitorsBeforeThePrimaryOutput", Report({{Left, true}}, Right), Left},
    {"PrimaryOutput_WithoutMonitors", Report({}, Right, {Left, Right}), Right},
    {"UnlitPrimaryOutput_TheCrtcAtTheOrigin", Report({}, TRect{}, {Right, Left}), Left},
    {"DisabledCrtcsSkipped", Report({}, {}, {TRect{}, Right}), Right},
    {"XineramaFirstScreen_AsTheLastResort", Report({}, {}, {}, {Right, Left}), Right},
    {"NothingKnown_TheWholeRoot", Report({}), Root},
};

class PrimaryMonitorTest : public testing::TestWithParam<Case> {};

TEST_P(PrimaryMonitorTest, Chooses) {
    const TRect chosen = ChoosePrimaryMonitor(GetParam().Report);
    EXPECT_EQ(chosen, GetParam().Expected)
        << chosen.Left << "," << chosen.Top << "," << chosen.Right << "," << chosen.Bottom;
}

// Each row's name becomes part of its test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Reports, PrimaryMonitorTest, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
