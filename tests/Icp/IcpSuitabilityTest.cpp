// Whether the object of a run suits the attached board: the outcomes that need no object file,
// and an object file that cannot be read, on the emulator and on the online box.
#include "IcpPageTestSupport.h"

using icptest::IcpBox;
using icptest::IcpPageTest;

// Asks the page for its verdict on a board, with path 2 as offline, 1 as the online box and 0 as
// the emulator, and compares both the result and the text. A result of 1 does not mean that object
// and chip were compared: without an object the check is skipped and still passes. The same board
// with an unreadable object gives 0, while an unknown board fails even without one.
TEST_F(IcpPageTest, SuitabilityOfTheBoardRowByRow) {
    struct Case {
        const char* name;
        int path;
        std::string boxes;
        std::string driver;
        bool object; // a damaged .obj as the run's flash file, Download on
        int result;
        std::string text;
    };
    const std::string probe = "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";
    const std::vector<Case> cases = {
        {"offline path", 2, "[Simulation]\n", "", false, 0, "Not ICE mode or ICP mode"},
        {"no box to read the PDID from", 1, "[Simulation]\n", "", false, 0, "Get board PDID fail"},
        {"PDID 0xFFFFFFFF without an object", 1, IcpBox("disk", "Cid=0x2101\nPdid=0xFFFFFFFF\n"), "", false, 1,
         "Skip to check chip on ICE mode or ICP mode [PDID:0xFFFFFFFF]"},
        {"PDID 0xFFFFFFFF with an unreadable object", 1, IcpBox("disk", "Cid=0x2101\nPdid=0xFFFFFFFF\n"), "", true,
         0, "Can't extract obj file chip information."},
        {"unknown board", 1, IcpBox("disk", "Cid=0x777\nPdid=0x12345678\n"), "", false, 0,
         "Can't recognize this chip board [PDID: 0x12345678, CID: 0x00000777]"},
        {"known board without an object", 1, IcpBox("disk", "Cid=0x2101\nPdid=0x00AB2101\n"), "", false, 1,
         "Skip to check obj file and target chip series and size"},
        {"known board with an unreadable object", 1, IcpBox("disk", "Cid=0x2101\nPdid=0x00AB2101\n"), "", true, 0,
         "Can't extract obj file chip information."},
        {"emulator board by its PDID", 0, "[Simulation]\n", "PDID=0x00AB2101\n" + probe, false, 1,
         "Skip to check obj file and target chip series and size"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(c.boxes, c.driver, "sim" + std::to_string(folder++));
        g_GlobalSetting.OperationProgram = c.object ? 1 : 0;
        // The file row and the Download flag change together, so a row without an object has
        // neither a path nor programming switched on.
        writertest::SetFileRows(c.object ? env.dir.Write("damaged.obj", "not an object file") : "", "", "", "");
        auto page = MakePage();
        // Only the online path reads through an opened box. The outcome of opening is not checked,
        // because one row has no box and expects the PDID read to fail.
        if (c.path == 1) {
            page->OnlineCmd().OpenDevice();
        }
        std::string text;
        EXPECT_EQ(page->IsSuitableBodyNameOnlineMode(c.path, text), c.result);
        EXPECT_EQ(text, c.text);
        // The checks above are EXPECTs, so a failed row still gets here and closes the device
        // before the next row sets up its own simulation.
        page->OnlineCmd().CloseDevice();
    }
}
