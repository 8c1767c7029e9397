// The device tables, construction of StdNand and Initialize with the job options.
#include <string>

#include "nand_fixture.h"

namespace {

// ---- device tables ----

TEST(NandTables, SectorTableCoversBlocksThenOtpPages)
{
    // 2048 blocks followed by 64 one-page OTP sectors.
    EXPECT_EQ(_parms.sector_count, 2112u);
    EXPECT_EQ(_sects[0].start, 0u);
    for (u32 i = 1; i < 2048; ++i) {
        ASSERT_EQ(_sects[i].start, _sects[i - 1].end + 1) << "block " << i;
        // A block is 64 pages of 0x840 bytes, 0x21000 in all. Together with the line above this
        // rules out gaps and overlaps between neighbouring blocks.
        ASSERT_EQ(_sects[i].end - _sects[i].start + 1, 0x21000u) << "block " << i;
    }
    // The OTP area starts right behind the blocks: 2048 * 0x21000 = 0x10800000.
    EXPECT_EQ(_sects[0x800].start, 0x10800000u); // OTP page 0
    for (u32 n = 1; n < 64; ++n)
        ASSERT_EQ(_sects[0x800 + n].start, _sects[0x800 + n - 1].end + 1) << "OTP page " << n;
    EXPECT_EQ(_sects[2111].end - _sects[2111].start + 1, 0x840u);
    // The last OTP page must end exactly at the device size, so a change to the sector table has
    // to be matched in _parms.
    EXPECT_EQ(_sects[2111].end + 1, _parms.device_size);
}

TEST(NandTables, OtpListPinsAndGeometry)
{
    ASSERT_EQ(nandotp_info.otp_count, 64u);
    // The list is shared by pointer, not copied, so a change to samOTPSectors is seen through
    // nandotp_info.
    ASSERT_EQ(nandotp_info.otp_sectors, &samOTPSectors[0]);
    for (u32 n = 0; n < 64; ++n) {
        // An OTP entry ties sector 0x800 + n to page n of block 0; the sector number indexes the
        // table checked above.
        EXPECT_EQ(samOTPSectors[n].sector, 0x800 + n);
        EXPECT_EQ(samOTPSectors[n].block, 0u);
        EXPECT_EQ(samOTPSectors[n].page, n);
    }
    // One zeroed entry follows the 64 that otp_count covers.
    EXPECT_EQ(samOTPSectors[64].sector, 0u);
    EXPECT_EQ(samOTPSectors[64].page, 0u);

    int used = 0;
    // A row with pin 0x1F and function 0 is unused; row 2 below is one. The remaining rows are the
    // connected pins.
    for (const DEVPINS& row : _pins)
        if (!(row.pin == 0x1F && row.function == 0))
            ++used;
    EXPECT_EQ(used, 19);
    EXPECT_EQ(_pins[3].pin, 0x100A0u);
    EXPECT_EQ(_pins[47].function, 11u);
    EXPECT_EQ(_pins[2].pin, 0x1Fu);

    EXPECT_EQ(alg_params.m_DevBlocks * alg_params.pages_per_block, 2048u * 64u);
    // 2112 is the page length in words here, main area plus spare area. That it equals the sector
    // count is a coincidence of 2048 + 64 occurring in both.
    EXPECT_EQ(alg_params.main_words + alg_params.spare_words, 2112u);
    EXPECT_EQ(alg_params.m_AleStyle, 5u);
    EXPECT_EQ(alg_params.scheme_option_name, nullptr);
}

// ---- construction ----

class NandCtor : public NandTest
{
};

TEST_F(NandCtor, FactoryBuildsInPoolWithTypeAndGeometry)
{
    ASSERT_NE(Build(), nullptr);
    // The factory takes one block from the aligned pool, measured against the fixture's count from
    // before the build.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive + 1);
    EXPECT_EQ(m_alg->AlgoTypeGet(), ALGO_TYPE_KIND5);
    EXPECT_NE(m_alg->m_algo_type & kAlgoTypePoolFlag, 0u);
    EXPECT_EQ(m_alg->GetNumSectors(), 2112u);
    EXPECT_EQ(m_alg->GetDevSectors()[0x800].start, 0x10800000u);
    EXPECT_EQ(m_alg->m_PageBytes, 2112u);
    EXPECT_EQ(m_alg->m_DataWidth, 8);
    EXPECT_TRUE(m_alg->m_bKnownAdapter); // adapter 55
    // Mark position from reserved1 (bit 15 set): offset 0, low byte compared.
    EXPECT_EQ(m_alg->m_BadBlkmarkOffset, 0u);
    EXPECT_EQ(m_alg->m_DefaultMarkMask, 0xFF00);
    EXPECT_EQ(m_alg->m_OnChipECCState, 0xF0);
    EXPECT_NE(DbgCaptureGet().find("StdNand CtorInit\n"), std::string::npos);
    Destroy();
    // The destructor's line can appear only after Destroy, so this also shows that the object was
    // really destructed and not just forgotten.
    EXPECT_NE(DbgCaptureGet().find("StdNand dtor\n"), std::string::npos);
}

TEST_F(NandCtor, MarkPositionRuleWithoutReserved1)
{
    struct Case {
        u8 width;
        bool use8Bit;
        u32 offset;
        u16 mask;
    };
    // With reserved1 at 0 the bus width and the 8-bit-mark flag decide: an 8-bit bus uses offset 5
    // and mask 0xFF00, a 16-bit bus offset 2 with 8-bit marks and offset 0 without, both with mask
    // 0.
    const Case cases[] = {{8, false, 5, 0xFF00}, {16, true, 2, 0}, {16, false, 0, 0}};
    for (const Case& c : cases) {
        // A copy, so the shared table _parms keeps its values for the other tests.
        DEVPARMS parms = _parms;
        parms.reserved1 = 0;
        parms.data_width = c.width;
        StdNand* alg = nullptr;
        Host().Call([&] {
            alg = StdNand::CreateObj(&parms, _pins, _sects, &m_geo, 0, 0, 0, 0, 0, c.use8Bit);
            return 0;
        });
        ASSERT_NE(alg, nullptr);
        EXPECT_EQ(alg->m_BadBlkmarkOffset, c.offset) << int(c.width) << c.use8Bit;
        EXPECT_EQ(alg->m_DefaultMarkMask, c.mask) << int(c.width) << c.use8Bit;
        // Destroyed within the same iteration, because the algorithm was built from the address of
        // the local parms, which ends here.
        ZLTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg));
    }
}

TEST_F(NandCtor, ObsoleteFormNeedsKnownAdapter)
{
    LM_Phapi::LMRegisterAPI(m_prog.Api());
    StdNandParams old = {64, 64, 64, 8, 2048, 64, 5, 30, 500};
    StdNand* alg = nullptr;
    EXPECT_EQ(Host().Call([&] {
        // This parameter form carries no pins, so the factory has to fill in the standard ones,
        // and it can do so only for an adapter it knows. There is no OTP information either.
        alg = StdNand::CreateObj(&m_parms, _pins, _sects, &old, false);
        return 0;
    }), 0);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->m_pinCtl[0], PIN_NAND_WE);
    EXPECT_EQ(alg->m_pinCtl[3], PIN_NAND_CLE);
    EXPECT_EQ(alg->m_pinSE, PIN_NAND_SE);
    EXPECT_EQ(alg->m_pinCE, PIN_NAND_CE);
    EXPECT_EQ(alg->m_pOTPInfo, nullptr);
    ZLTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg));

    // An unknown adapter: the report unwinds out of the factory, the pool block returns.
    m_parms.adapter_id = 1;
    alg = nullptr;
    EXPECT_EQ(Host().Call([&] {
        alg = StdNand::CreateObj(&m_parms, _pins, _sects, &old, false);
        return 0;
    }), SimHost::kUnwound);
    // The report unwinds before the factory returns, so the assignment never happens and the
    // pointer keeps its null.
    EXPECT_EQ(alg, nullptr);
    EXPECT_TRUE(HasError(552, "Obsolete ctor used; please use Parameterset with Pins"));
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive);
}

TEST_F(NandCtor, AdapterQ708NeedsSpareEnableA9)
{
    LM_Phapi::LMRegisterAPI(m_prog.Api());
    m_parms.adapter_id = 54;
    // Only the spare-enable pin differs between the two Init calls, so the refusal and the later
    // success both hang on it.
    m_geo.m_pinSE = 0xAA;
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(552, "m_pinSE must be A9 on adapter Q708"));
    m_geo.m_pinSE = 0xA9;
    EXPECT_EQ(Init(), 0);
}

TEST_F(NandCtor, SmallServices)
{
    ASSERT_NE(Build(), nullptr);
    // Counts 512-byte units, rounded up: 513 needs 2, and 2112 is four units and 64 bytes, so 5.
    const int units[][2] = {{0, 0}, {1, 1}, {512, 1}, {513, 2}, {2112, 5}};
    for (const auto& u : units)
        EXPECT_EQ(StdNand::GetNum512bPages(u[0]), u[1]) << u[0];
    // The block index goes above bit 12 and the page index below it: (3 << 12) | 5 = 0x3005, the
    // same layout Initialize writes to the log.
    EXPECT_EQ(StdNand::DeviceAddrCompute(3, 5), 0x3005u);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4u);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0u);

    // Starts as a non-null value, so finding null afterwards proves that IsSupported wrote it, for
    // the supported query as well as for the refused one.
    void* out = &out;
    EXPECT_TRUE(m_alg->IsSupported(ALG_SUPPORT_BASE, &out));
    EXPECT_EQ(out, nullptr);
    out = &out;
    EXPECT_FALSE(m_alg->IsSupported(ALG_SUPPORT_QUERY1, &out));
    EXPECT_EQ(out, nullptr);
    // Query 2 without the bus-access object: error 552.
    Host().ErrorReturnSet(true);
    // Build only constructs the algorithm; the bus-access object is created in Initialize, so at
    // this point the query has nothing to ask.
    EXPECT_FALSE(m_alg->IsSupported(ALG_SUPPORT_SWIFT_TIDE, nullptr));
    EXPECT_TRUE(HasError(552, ""));
}

// ---- Initialize ----

class NandInit : public NandTest
{
};

TEST_F(NandInit, DefaultsBuildSchemeAndHardware)
{
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    ASSERT_NE(m_alg->m_pNandAPI, nullptr);
    ASSERT_NE(m_alg->m_bb_mgr_p, nullptr);
    EXPECT_TRUE(m_alg->m_bSchemeReady);
    EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
    EXPECT_TRUE(Logged("Using standard FPGA (0xA)"));
    // The value used when the option is absent or out of range; MaxBadBlocksMustBeBelowDeviceSize
    // falls back to it.
    EXPECT_EQ(m_alg->m_BlkBadMax, 8u);
    EXPECT_EQ(m_alg->m_BBMarkCompMask, 0xFF00);
    EXPECT_EQ(m_alg->m_ReadyMask, 0x40);
    EXPECT_EQ(m_alg->m_VerifyStep, 1);
    EXPECT_EQ(m_alg->m_ErrorBitsAllowedInOnePage, 0u);
    EXPECT_EQ(m_alg->m_ErrorBitsAllowedPerChip, 0x0FFFFFFFu);
    EXPECT_TRUE(m_alg->m_bCheckImageBBMark);
    EXPECT_EQ(m_alg->m_BadBlockHandlingType, 1u);
    EXPECT_EQ(m_alg->m_uSdelayBusyPoll, 0u);
    EXPECT_EQ(m_alg->m_ExtraIDCount, 0u);
    // The free-page maps exist only when one of the skip options asks for them, so code using them
    // must allow for null.
    EXPECT_EQ(m_alg->m_pPageFreeStatus, nullptr);
    ASSERT_NE(m_alg->m_BlankPage_p, nullptr);
    for (u32 i = 0; i < m_alg->m_PageBytes; ++i)
        ASSERT_EQ(m_alg->m_BlankPage_p[i], 0xFF);
    ASSERT_NE(m_alg->m_pDieInfo, nullptr);
    EXPECT_EQ(m_alg->m_pDieInfo[0].device_id, 0xDAu);
    // The fixture's geometry has 64 blocks, so the single die ends at block 63.
    EXPECT_EQ(m_alg->m_pDieInfo[0].last_block, 63u);
    EXPECT_EQ(m_alg->m_ReadBackReg[2], SimFpga::RegAddr(15));
    EXPECT_TRUE(Logged("While an addressed error report, The address is formatted as:"));
    EXPECT_TRUE(Logged("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block"));
    EXPECT_TRUE(Traced("StdNand::Initialize DieNumber = #1\n"));
    EXPECT_FALSE(bDisable_QV);
}

TEST_F(NandInit, SecondCallKeepsSchemeAndHardware)
{
    ASSERT_EQ(Init(), 0);
    BadBlockMgr* scheme = m_alg->m_bb_mgr_p;
    NANDHardwareAPI* hw = m_alg->m_pNandAPI;
    u8* primary = m_alg->m_PrimaryBadBlockInfo_p;
    // The baseline is taken after the first Initialize; the option set next is what makes the
    // second one allocate more.
    const u32 held = Host().MemHeldBlocks();
    Host().OptionSet("Skip Free Pages", 1);
    // No Destroy in between: Initialize runs again on the same algorithm and must reuse what it
    // already owns, or the pointers compared below would change and the old blocks would leak.
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_bb_mgr_p, scheme);
    EXPECT_EQ(m_alg->m_pNandAPI, hw);
    EXPECT_EQ(m_alg->m_PrimaryBadBlockInfo_p, primary);
    EXPECT_EQ(Host().MemHeldBlocks(), held + 2); // only the two free-page maps
}

TEST_F(NandInit, MaxBadBlocksMustBeBelowDeviceSize)
{
    const struct {
        s32 value;
        u32 expected;
    } cases[] = {{63, 63}, {0, 0}, {64, 8}, {-1, 8}};
    // The device has 64 blocks, so 63 is the largest limit taken and 0 is valid too. 64 and -1
    // fall back to 8 without failing Initialize.
    for (const auto& c : cases) {
        Host().OptionSet("BB: max allowed", c.value);
        ASSERT_EQ(Init(), 0);
        EXPECT_EQ(m_alg->m_BlkBadMax, c.expected) << c.value;
        // A new algorithm for the next value, so that nothing kept from this Initialize can hide
        // the effect of the option.
        Destroy();
    }
}

TEST_F(NandInit, MarkPositionBelowSpareWords)
{
    const struct {
        s32 value;
        u32 expected;
    } cases[] = {{7, 7}, {63, 63}, {64, 0}};
    // The spare area has 64 words: 63 is the last position in it, and 64 is ignored in favour of
    // the default 0.
    for (const auto& c : cases) {
        Host().OptionSet("BB: mark position", c.value);
        ASSERT_EQ(Init(), 0);
        EXPECT_EQ(m_alg->m_BadBlkmarkOffset, c.expected) << c.value;
        Destroy();
    }
}

TEST_F(NandInit, MarkMaskOnlyOnWideBusWithoutEightBitMarks)
{
    // 8-bit bus: any mask leaves the default.
    Host().OptionSet("BB: mark mask", 0x00FF);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_BBMarkCompMask, 0xFF00);
    Destroy();

    // A 16-bit bus with reserved1 at 0 has a default mask of 0, so a mask taken from the option
    // can be told from the default.
    m_parms.data_width = 16;
    m_parms.reserved1 = 0;
    Host().OptionSet("BB: mark mask", 0xFFFF);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_BBMarkCompMask, 0); // 0xFFFF is ignored
    Destroy();

    Host().OptionSet("BB: mark mask", 0x00FF);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_BBMarkCompMask, 0x00FF);
}

TEST_F(NandInit, SmallPageSixteenBitMarkListFollowsPositionAndMask)
{
    m_parms.data_width = 16;
    m_parms.reserved1 = 0;
    // A small page: 256 main and 8 spare words, so position 3 lies inside the spare area and
    // inside the mark list.
    m_geo.main_words = 256;
    m_geo.spare_words = 8;
    Host().OptionSet("BB: mark position", 3);
    Host().OptionSet("BB: mark mask", 0x00FF);
    ASSERT_EQ(Init(), 0);
    // Just the entry of the chosen word is set: position 3 gives 6 at index 3 and 0 at the other
    // 31. Index 32, behind the words, holds 15.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(default_BBmark_16bitsmallpage[i], i == 3 ? 6 : 0) << i;
    EXPECT_EQ(default_BBmark_16bitsmallpage[32], 15);
    EXPECT_EQ(m_alg->m_BadBlkmarkOffset, 3u);
}

TEST_F(NandInit, SmallPageMarkPositionBeyondListIsRefused)
{
    // A spare area larger than the list: a position past its 32 words would write past it.
    m_parms.data_width = 16;
    m_parms.reserved1 = 0;
    m_geo.main_words = 512;
    m_geo.spare_words = 64;
    // 40 is below the 64 spare words and so passes the first range check; the list's own limit of
    // 32 has to catch it.
    Host().OptionSet("BB: mark position", 40);
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Unexpected setting for BB: mark position"));
    // Shows that the refusal comes before the list is rewritten: a rewrite would have put 0 at
    // indexes 0 and 6, as the previous test shows for words that are not chosen.
    EXPECT_EQ(default_BBmark_16bitsmallpage[0], 2);
    EXPECT_EQ(default_BBmark_16bitsmallpage[6], 15);
}

TEST_F(NandInit, SchemeMarkerOffsetOverridesMarkPosition)
{
    Host().OptionSet("Bad block handling type", 0);
    Host().OptionSet("Bad Block Marker Offset", 1); // "None" on 2048-word pages: 48
    // A competing value: 5 would be valid by itself, so ending up with 48 shows that the scheme's
    // offset is applied over it.
    Host().OptionSet("BB: mark position", 5);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_BadBlkmarkOffset, 48u);
    EXPECT_TRUE(
        Traced("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n"));
    EXPECT_EQ(m_alg->m_BadBlockHandlingType, 0u);
}

TEST_F(NandInit, UnknownSchemeFailsInitialization)
{
    Host().OptionSet("Bad block handling type", 5);
    // The scheme's own report unwinds first, so the algorithm's general failure report is not
    // reached in this mode.
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Unsupported Bad block handling type ID=0x 5"));
    Destroy();

    // A host whose report returns: the algorithm reports its own failure.
    Host().ErrorReturnSet(true);
    // 0 in spite of the failure, because the reports return. m_bSchemeReady is what tells a caller
    // that there is no usable scheme.
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(HasError(553, "Initialization failed"));
    EXPECT_FALSE(m_alg->m_bSchemeReady);
}

TEST_F(NandInit, CheckMarksChipBudgetOtpAndHardwareEcc)
{
    Host().OptionSet("Check BB Marker In DataFile", 0);
    Host().OptionSet("Error bits allowed per chip", 100);
    Host().OptionSet("Force OTP Blank Check", 1);
    Host().OptionSet("Hardware ECC", 1);
    Host().OptionSet("forcely close safety ID check", 1);
    ASSERT_EQ(Init(), 0);
    EXPECT_FALSE(m_alg->m_bCheckImageBBMark);
    EXPECT_EQ(m_alg->m_ErrorBitsAllowedPerChip, 100u);
    EXPECT_TRUE(Logged("Error bits allowed per chip=#100"));
    EXPECT_TRUE(m_alg->m_bForceOTPBlankCheck);
    EXPECT_TRUE(Traced("Force OTP Blank Check Enabled \n"));
    EXPECT_TRUE(m_alg->m_bHardwareECC);
    EXPECT_EQ(m_alg->QueryExpOnChipECCState(0), 0x0F);
    EXPECT_TRUE(Logged("Disable QV as On-Chip ECC enabled."));
    EXPECT_TRUE(m_alg->m_bSafetyIDCheckOff);
    EXPECT_TRUE(Logged("safety ID check(what is designed to make sure the chip is properly"));
    // The options set above stay in force for the second half; just the two that are set again
    // change.
    Destroy();

    Host().OptionSet("Error bits allowed per chip", 0); // 0 keeps the default
    Host().OptionSet("Hardware ECC", 2);                // only 1 turns it on
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_ErrorBitsAllowedPerChip, 0x0FFFFFFFu);
    EXPECT_FALSE(m_alg->m_bHardwareECC);
}

TEST_F(NandInit, PageBudgetOnStandardFpga)
{
    // 254 is the largest page budget on this FPGA. -1 gets the same refusal as 255, so a negative
    // option value is not taken for a huge or a small budget.
    const struct {
        s32 value;
        bool accepted;
        const char* error;
    } cases[] = {{15, true, ""},
                 {254, true, ""},
                 {255, false, "Error bits allowed per page exceeds maximum of 254"},
                 {-1, false, "Error bits allowed per page exceeds maximum of 254"}};
    for (const auto& c : cases) {
        // The records would otherwise keep the log lines and reports of the previous value and
        // could satisfy the checks for this one.
        Host().RecordsClear();
        Host().OptionSet("Error bits allowed in one page", c.value);
        EXPECT_EQ(Init(), c.accepted ? 0 : SimHost::kUnwound) << c.value;
        if (c.accepted) {
            EXPECT_EQ(m_alg->m_ErrorBitsAllowedInOnePage, static_cast<u32>(c.value));
            EXPECT_EQ(m_alg->m_JobErrorBitsAllowedInOnePage, static_cast<u32>(c.value));
            EXPECT_TRUE(Logged("Error bits allowed in one page=#" + std::to_string(c.value)));
        } else {
            EXPECT_TRUE(HasError(553, c.error)) << c.value;
        }
        Destroy();
    }
}

TEST_F(NandInit, ReadyBitFromReserved2)
{
    // Bit 23 switches the override on and the field from bit 20 holds the number of the ready bit:
    // 3 gives 1 << 3 = 0x08 in place of the default 0x40.
    m_parms.reserved2 |= (1u << 23) | (3u << 20);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_ReadyMask, 0x08);
    EXPECT_TRUE(Traced("Ready Bit status is 0x8\n"));
}

TEST_F(NandInit, BusyPollDelayFromReserved3)
{
    // For a field value n the delay is (2^n - 1) * 50: 3 gives 7 * 50 = 350 and 15 gives 32767 *
    // 50 = 1638350.
    const u32 cases[][2] = {{0, 0}, {1, 50}, {3, 350}, {15, 1638350}};
    for (const auto& c : cases) {
        // The delay code sits in reserved3 from bit 8 upwards.
        m_parms.reserved3 = c[0] << 8;
        ASSERT_EQ(Init(), 0);
        EXPECT_EQ(m_alg->m_uSdelayBusyPoll, c[1]) << c[0];
        Destroy();
    }
}

TEST_F(NandInit, Fill00OnlyInProgramJob)
{
    Host().OptionSet("Fill00 to Initial BB", 1);
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(m_alg->m_bFill00ToInitialBB);
    EXPECT_TRUE(Traced("For intial bad blocks, Fill main area of the pages which exist BB mark to "
                       "0x00\n"));
    Destroy();

    Host().JobTypeSet(2);
    // The option is still set from the first half; the changed job type alone turns it into an
    // error, and the flag must stay off.
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "\"Fill00 to Initial BB\" can only be used in Program Job"));
    EXPECT_FALSE(m_alg->m_bFill00ToInitialBB);
}

TEST_F(NandInit, VerifyAfterProgrammingAcceptsZeroOrOne)
{
    const struct {
        s32 value;
        int result;
        bool flag;
    } cases[] = {{0, 0, false}, {1, 0, true}, {2, SimHost::kUnwound, false}};
    // The option counts as a flag, but a value other than 0 or 1 is refused instead of being taken
    // as true.
    for (const auto& c : cases) {
        Host().RecordsClear();
        Host().OptionSet("Verify After Programming", c.value);
        EXPECT_EQ(Init(), c.result) << c.value;
        EXPECT_EQ(m_alg->m_bVerifyAfterProgramming, c.flag) << c.value;
        // Expected for the refused value too: the setting is logged before it is checked, so the
        // log shows what caused the report.
        EXPECT_TRUE(Logged("Verify After Programming=" + std::to_string(c.value)));
        if (c.result != 0) {
            EXPECT_TRUE(HasError(553, "Unexpected setting for Verify After Programming"));
        }
        Destroy();
    }
}

// The pages each level verifies: NandAccelJob.VerifyLevelReadsEveryNthPage.
TEST_F(NandInit, VerifyLevelTakesFourValues)
{
    // The level is one of a fixed set, not a percentage range: 75 lies between accepted values and
    // is still refused.
    const struct {
        s32 level;
        bool taken;
    } cases[] = {{100, true}, {50, true}, {25, true}, {10, true}, {75, false}};
    for (const auto& c : cases) {
        Host().RecordsClear();
        Host().OptionSet("Verify Level", c.level);
        EXPECT_EQ(Init(), c.taken ? 0 : SimHost::kUnwound) << c.level;
        EXPECT_TRUE(Logged("Verify Level=" + std::to_string(c.level)));
        // Checks both directions in one line: the report must be there for a refused level and
        // absent for an accepted one.
        EXPECT_EQ(HasError(553, "Unexpected setting for Verify Level"), !c.taken) << c.level;
        Destroy();
    }
}

TEST_F(NandInit, SkipFreePagesAllocatesMapsAndDisablesStream)
{
    Host().OptionSet("Skip Last Free Space", 1);
    ASSERT_EQ(Init(), 0);
    // Only the last-free-space option is on, yet both maps below are allocated, so their presence
    // does not tell which option was chosen.
    EXPECT_FALSE(m_alg->m_bSkipFreePages);
    EXPECT_TRUE(m_alg->m_bSkipLastFreeSpace);
    EXPECT_TRUE(Traced("Within a block, The last Free spaces which all pages are filled with all "
                       "0xFF will skip programming\n"));
    ASSERT_NE(m_alg->m_pPageFreeStatus, nullptr);
    ASSERT_NE(m_alg->m_pBlockLastFreeSpaceBgnPage, nullptr);
    // One bit per page: 64 blocks of 64 pages need 512 bytes, and they start at 0.
    for (u32 i = 0; i < 64 * 64 / 8; ++i)
        ASSERT_EQ(m_alg->m_pPageFreeStatus[i], 0);
    for (u32 b = 0; b < 64; ++b)
        ASSERT_EQ(m_alg->m_pBlockLastFreeSpaceBgnPage[b], 0xFFFF);
    EXPECT_TRUE(bDisable_QV);
    EXPECT_TRUE(Logged("Disable QV as Skip Free Pages enabled."));
}

TEST_F(NandInit, FreePageMapRoundsUpToWholeBytes)
{
    // 3 image blocks of 3 pages: 9 bits need 2 bytes.
    m_geo.blocks_to_program = 3;
    m_geo.pages_per_block = 3;
    Host().OptionSet("Skip Free Pages", 1);
    // Taken before Init, so the difference covers exactly what building and initializing the
    // algorithm takes from host memory. Here that is 64 + 64 + 2112 + 2 + 6 = 2248 bytes.
    const u64 before = Host().MemHeldBytes();
    ASSERT_EQ(Init(), 0);
    // Primary, secondary (64 each), blank page, bitmap, last-free table (2 per block).
    EXPECT_EQ(Host().MemHeldBytes() - before, 64u + 64u + m_alg->m_PageBytes + 2u + 6u);
}

TEST_F(NandInit, AllocationFailuresAreReported)
{
    // Host memory runs out at each allocation in turn: the two bad-block arrays (64 bytes
    // each), the blank page, the free-page bitmap (512) and the last-free table (128).
    const u32 page = 2112;
    const struct {
        // One byte less than the running total up to the allocation under test. The blank page,
        // for example, needs 64 + 64 + 2112 = 2240 bytes, so 2239 lets the two arrays through and
        // stops it.
        u32 limit;
        const char* message;
    } cases[] = {{63, "No enough memory m_PrimaryBadBlockInfo_p"},
                 {127, "No enough memory m_SecondaryBadBlockInfo_p"},
                 {128 + page - 1, "No enough memory m_BlankPage_p"},
                 {128 + page + 511, "No enough space for m_pPageFreeStatus"},
                 {128 + page + 512 + 127, "No enough space for m_pBlockLastFreeSpaceBgnPage"}};
    // Without a skip option the last two allocations do not take place and their cases could not
    // fail.
    Host().OptionSet("Skip Free Pages", 1);
    for (const auto& c : cases) {
        Host().RecordsClear();
        Host().MemLimitSet(c.limit);
        EXPECT_EQ(Init(), SimHost::kUnwound) << c.limit;
        EXPECT_TRUE(HasError(553, c.message)) << c.limit;
        // Returns whatever was obtained before the failure; a block left behind would count
        // against the next limit and move the failure to another allocation.
        Destroy();
    }
    Host().MemLimitSet(0);
}

TEST_F(NandInit, BadBlockDetectionUsesSchemeStyle)
{
    m_parms.reserved4 = 0x80;
    Host().OptionSet("bad block detection", 2);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(m_alg->m_BadBlockDetection, 2u);
    // The style is chosen by the bad-block scheme, not by a job option, so the scheme has to exist
    // by the time this setting is evaluated.
    EXPECT_EQ(m_alg->m_BBMarkStyle, u32(BBMARK_DEFAULT));
    EXPECT_TRUE(
        Logged("WARNNING! Use BBM specified BB mark style, this should normally only be for"));
    EXPECT_TRUE(Logged("Please NOT insert programmed chips and blank chips together!"));
    EXPECT_TRUE(Logged("BBM Use BBMARK_DEFAULT BB mark style"));
    EXPECT_TRUE(Logged("value 0x00 of BB mark means bad block, otherwise good block"));
    EXPECT_TRUE(Traced("bad block detection is #2\n"));
}

TEST_F(NandInit, SeveralDiesNeedADieTable)
{
    // Overrides the device parameter so that more than one die is announced, while the fixture
    // supplies no die table to go with it.
    Host().OptionSet("SFSPCFY: reserved4", 0x100);
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Error: No die info while die numbers > 1"));
    // A die table of its own holds one die: loops over dies stay inside it.
    EXPECT_EQ(m_alg->DieCountGet(), 1u);
}

TEST_F(NandInit, DisableSwiftTideOption)
{
    Host().OptionSet("Disable Swift-Tide", 1);
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(bDisable_QV);
    EXPECT_TRUE(Logged("Disable QV as special feature disabled it"));
    EXPECT_FALSE(m_alg->IsSupported(ALG_SUPPORT_SWIFT_TIDE, nullptr));
}

TEST_F(NandInit, ExtraIds)
{
    Host().OptionSet("extra ID: check extra IDs", 3);
    // Option names count from 1, the array from 0, so the "2th" value lands in m_ExtraIDs[1]. The
    // two IDs without an option get 0xFFFF.
    Host().OptionSet("extra ID: 2th ID value", 0x55);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(m_alg->m_ExtraIDCount, 3u);
    EXPECT_EQ(m_alg->m_ExtraIDs[0], 0xFFFF);
    EXPECT_EQ(m_alg->m_ExtraIDs[1], 0x55);
    EXPECT_EQ(m_alg->m_ExtraIDs[2], 0xFFFF);
    EXPECT_TRUE(Logged("check #3 extra IDs: _0xFFFF_0x55_0xFFFF"));
    Destroy();

    // Counts that are zero, too large or negative switch the check off quietly: Initialize still
    // succeeds and no ID line is logged.
    for (s32 count : {0, 11, -1}) {
        Host().RecordsClear();
        Host().OptionSet("extra ID: check extra IDs", count);
        ASSERT_EQ(Init(), 0);
        EXPECT_EQ(m_alg->m_ExtraIDCount, 0u) << count;
        EXPECT_FALSE(Logged("extra IDs:")) << count;
        Destroy();
    }
}

TEST_F(NandInit, DeviceOverridesFromJobOptions)
{
    Host().OptionSet("SFSPCFY: device_id", 0x1DA);
    ASSERT_EQ(Init(), 0);
    // The override is written into the device parameters themselves, and the die information built
    // afterwards takes its ID from there.
    EXPECT_EQ(m_parms.device_id, 0x1DA);
    EXPECT_EQ(m_alg->m_pDieInfo[0].device_id, 0x1DAu);
}

// ---- error bits per page against the FPGA type ----

struct FpgaBudgetCase {
    // Version and revision of the simulated board; accepted tells whether a page budget of 15
    // passes on it.
    u16 version;
    u8 revision;
    bool accepted;
};

class NandInitFpgaBudget : public NandTest, public ::testing::WithParamInterface<FpgaBudgetCase>
{
protected:
    NandInitFpgaBudget() : NandTest(NandFpgaOptions(GetParam().version, GetParam().revision)) {}
};

TEST_P(NandInitFpgaBudget, FifteenBitsPerPage)
{
    // 15 is the smallest budget that tells the two limits apart: one above the 14 of some
    // accelerated FPGAs and well below the 254 of the others.
    Host().OptionSet("Error bits allowed in one page", 15);
    EXPECT_EQ(Init(), GetParam().accepted ? 0 : SimHost::kUnwound);
    // The report must appear exactly when the case is refused, so an accepted board that still
    // reports would fail here.
    EXPECT_EQ(HasError(553, "Error bits allowed per page exceeds maximum of 14"),
              !GetParam().accepted);
}

// 0xF110 and 0xF112 have the limit of 14. The versions with a Swift-Tide block, 0xF116 and 0xF117,
// and the two low version numbers accept 15.
INSTANTIATE_TEST_SUITE_P(NandVersions, NandInitFpgaBudget,
                         ::testing::Values(FpgaBudgetCase{0xF110, 3, false},
                                           FpgaBudgetCase{0xF112, 2, false},
                                           FpgaBudgetCase{0xF116, 1, true},
                                           FpgaBudgetCase{0xF117, 0, true},
                                           FpgaBudgetCase{0x000A, 0, true},
                                           FpgaBudgetCase{0x0FFF, 0, true}));

class NandInitStream : public NandTest
{
protected:
    NandInitStream() : NandTest(NandFpgaOptions(0xF117, 0)) {}
};

TEST_F(NandInitStream, SwiftTideWarningsAndSectorBudget)
{
    Host().OptionSet("Error bits allowed per sector", 4);
    // 300 would be refused by the page check; it is chosen to show that setting a sector budget
    // turns that check off.
    Host().OptionSet("Error bits allowed in one page", 300);
    ASSERT_EQ(Init(), 0);
    // True here because the 0xF117 board has the block and the option to disable it is not set,
    // which is also when the two warnings below are logged.
    EXPECT_TRUE(m_alg->IsSupported(ALG_SUPPORT_SWIFT_TIDE, nullptr));
    EXPECT_TRUE(
        Logged("WARNNING: Swift-Tide can't fully support checking BB mark within data file"));
    EXPECT_TRUE(Logged("Swift-Tide can be disabled via speical feature [Disable Swift-Tide]"));
    // Per-sector budgets on: a page budget above 254 is not checked.
    EXPECT_TRUE(Logged("We don't check SF <Error bits allowed in one page>"));
    EXPECT_TRUE(Host().Errors().empty());
}

} // namespace
