// A device that never answers: the Get waits out its time-out and retries, the GetNext its
// time-out twice, and both report a time-out with its line.
#include <gtest/gtest.h>

#include <chrono>

#include "deviceiolib/DeviceIOConstants.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "tests/DeviceIO/DeviceIOTestSupport.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabNetwork.h"

using namespace DeviceIOLib;
using namespace deviceio_test;
using VeltrixFramework::Common::VString;

TEST(DeviceIOSnmpTimeout, SilentDeviceTimesOut)
{
    TalvexLab::LabNetwork lab({TalvexLab::PlainHost(0, 14)});
    TALVEX_LAB_UP(lab);
    PrivateUserData user;
    ASSERT_TRUE(lab.runInClient([&] {
        // A time-out below the floor is raised to 3000 ms: one retry makes the Get wait about
        // 6 s, the GetNext (always 1 retry) as long.
        DeviceProtocolNetwork device(W(lab.hosts()[0].ipv4()), u"Veltrix", u"ZERQ", u"", 1, 100);
        StartupTest::LogCapture log("DeviceIOLib");
        VString text = u"before";
        for (const bool next : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(next ? device.GetMACAddress(text) : device.GetDeviceLocation(text), DEVICEPROTOCOL_TIMEOUT);
            // Only a lower bound: the waits are the device's time-outs, never shorter.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500)) << next;
        }
        EXPECT_EQ(N(text), "before");
        EXPECT_TRUE(snmp_test::HasLine(log, 40000, "Request timed out.Device is offline or Cable unplugged"));
    }));
}
