// The read-until-missing reader of the XSR partition options: entries up to the first
// with an option missing, no error report for it.
#include "bb_fixture.h"
#include "badblock/ftl/BBMgr_GBBM22_SMDImageFormat.h"

class XsrPartInfoTest : public BBHostTest
{
protected:
    // Entries 1 .. n with all four options; entry n + 1 with its ID only.
    void Entries(u32 n)
    {
        for (u32 i = 1; i <= n; ++i) {
            const std::string p = "Partition " + std::to_string(i);
            Host().OptionSet(p + " ID", static_cast<s32>(0x100 + i));
            Host().OptionSet(p + " Attribute", static_cast<s32>(0x200 + i));
            Host().OptionSet(p + " Start", static_cast<s32>(0x300 + i));
            Host().OptionSet(p + " Length", static_cast<s32>(0x400 + i));
        }
        if (n < kXsrPartMax)
            Host().OptionSet("Partition " + std::to_string(n + 1) + " ID", 7);
    }
};

TEST_F(XsrPartInfoTest, ReadsUntilTheFirstMissingOption)
{
    for (u32 n : {0u, 3u, 12u, 31u}) {
        SCOPED_TRACE(n);
        for (u32 i = 1; i <= kXsrPartMax; ++i)
            for (u32 f = XSR_PART_ID; f <= XSR_PART_LENGTH; ++f)
                Host().OptionClear(XsrPartInfo::PartOptionName(f, i));
        Entries(n);
        auto mgr = Make<BBMgr_GBBM22_SMDImageFormat>(Params(), false);
        ASSERT_TRUE(mgr);
        u32 read = 0;
        EXPECT_EQ(ErrorOf([&] { read = mgr->PartInfoReadUntilMissing(*mgr); }), 0u);
        EXPECT_EQ(read, n);
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(mgr->m_PartID[i], 0x101 + i);
            EXPECT_EQ(mgr->m_PartAttr[i], 0x201 + i);
            EXPECT_EQ(mgr->m_PartStart[i], 0x301 + i);
            EXPECT_EQ(mgr->m_PartLength[i], 0x401 + i);
        }
    }
    EXPECT_STREQ(XsrPartInfo::PartOptionName(XSR_PART_ATTRIBUTE, 31), "Partition 31 Attribute");
    EXPECT_EQ(XsrPartInfo::PartOptionName(XSR_PART_ID, 32), nullptr);
}
