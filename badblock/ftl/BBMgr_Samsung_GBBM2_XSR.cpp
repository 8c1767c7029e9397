// Scheme 262: GBBM2 with its own partition page ("PARTI"), a locked map header of its own
// and, on large pages, marker sectors beside the unlocked header and a Hamming code per
// sector in the slices.
#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/ftl/GbbmFrame.h"
#include "badblock/ftl/XsrPartInfo.h"
#include "platform/Os.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K1 = GbbmKind(1), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4),
             H3 = GbbmHdr(3), H4 = GbbmHdr(4), FF = kGbbmFF, OW = kGbbmOwn;

const GbbmKindDesc kKinds[5] = {
    {0, GBBM_HEADER, "ULOCKPCH", 1, 0, {}},
    {1, GBBM_OWN, nullptr, 0, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", 2, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x00, 0x00}},
};

constexpr GbbmBlockPlan kBlank = {1, {GbbmWhole(0, FF)}};
const GbbmBlockPlan kSmall8[3] = {
    {3, {GbbmWhole(0, K0), GbbmWhole(2, FF), GbbmWhole(4, K3)}},
    kBlank,
    {3, {GbbmWhole(0, K2), GbbmWhole(2, K1), GbbmWhole(4, K4)}},
};
const GbbmBlockPlan kSmall16[3] = {
    {4, {GbbmWhole(0, K0), GbbmWhole(1, FF), GbbmWhole(2, K3), GbbmWhole(4, FF)}},
    kBlank,
    {4, {GbbmWhole(0, K2), GbbmWhole(1, K1), GbbmWhole(2, K4), GbbmWhole(4, FF)}},
};
// 1024 words: the unlocked header beside two marker sectors, the maps with header-only
// sectors.
const GbbmBlockPlan kLarge16[3] = {
    {3, {{0, FF, {K0, K0, OW, OW}, {K0, K0, OW, OW}}, {1, FF, {K3, K3, H3, H3}, {K3, K3, K3, K3}}, GbbmWhole(2, FF)}},
    kBlank,
    {3, {{0, FF, {K2, K2, K1, K1}, {K2, K2, K1, K1}}, {1, FF, {K4, K4, H4, H4}, {K4, K4, K4, K4}}, GbbmWhole(2, FF)}},
};

// e0, e1, e2, bit 7 first, every bit complemented.
const u8 kCodeBits[24] = {Lp(9),  Lp(8),  Lp(7),  Lp(6),  Lp(5),  Lp(4),  Lp(3),  Lp(2),
                          Lp(17), Lp(16), Lp(15), Lp(14), Lp(13), Lp(12), Lp(11), Lp(10),
                          Lp(0),  Lp(1),  Cp(5),  Cp(4),  Cp(3),  Cp(2),  Cp(1),  Cp(0)};

} // namespace

class BBMgr_Samsung_GBBM2_XSR : public GbbmFrame, public XsrPartInfo
{
public:
    explicit BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_Samsung_GBBM2_XSR";
        m_GbbmOsOptions = false;
        m_GbbmKinds = kKinds;
        m_GbbmKindCount = 5;
        m_GbbmPlans[GBBM_SMALL8] = kSmall8;
        m_GbbmPlans[GBBM_SMALL16] = kSmall16;
        m_GbbmPlans[GBBM_LARGE16] = kLarge16;
        // 2048 words: PageDataGet refuses them ("Under development.").
        m_GbbmPlans[GBBM_LARGE8] = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(params); }

    // The code e0 e1 e2 of a sector's 512 bytes as they stand.
    static void ECC_GenM(const u8* sector, u8* code) { Hamming3Pack(sector, kCodeBits, code); }

    int PCBBufferGenerate() override
    {
        if (!PartTableFormatCopy(*this, m_partition_num, m_GbbmFile))
            return 1;
        return GbbmFrame::PCBBufferGenerate();
    }

    u8 m_partition_num = 0;

protected:
    bool GbbmReadFirst() override
    {
        const u32 k = PartInfoReadUntilMissing(*this);
        for (u32 i = 0; i < k; ++i)
            dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                      "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                      static_cast<int>(i + 1), m_PartID[i], m_PartAttr[i], m_PartStart[i], m_PartLength[i]);
        m_partition_num = static_cast<u8>(PartCountNonzeroStarts());
        dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
        dbgprintf("OK1\n");
        return true;
    }

    u8* GbbmSmallPage(int s, u32 kind) override
    {
        return m_BusWidth == 16 ? GbbmSmall16Page(s, kind) : m_KindBuf_p[kind][s];
    }

    void GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page) override
    {
        if (form == GBBM_SMALL16)
            SetSpareAreaValuesSmall16(page + m_page_size * m_dev_word_size);
        else
            GbbmFrame::GbbmSpareFill(form, kind, page);
    }

    // The partition page: "PARTI" and three 0x00, version, N, records, 0x00 to the end
    // of the main area.
    void GbbmBuildOwn(int, u8, u8* page) override
    {
        static const char kSig[8] = {'P', 'A', 'R', 'T', 'I', 0, 0, 0};
        PartInfoPageBuild(page, m_partition_num, kSig, 0x00, m_page_size * m_dev_word_size);
    }

    // The marker sector (0xFF, bytes 4-7 = 01 F8 00 00) and its slice (0xFF, byte 4 0xFE).
    void GbbmOwnSector(int, u8* sector, u32 bytes) override
    {
        std::memset(sector, 0xFF, bytes);
        if (bytes == kGbbmSector) {
            static const u8 kMarker[4] = {0x01, 0xF8, 0x00, 0x00};
            std::memcpy(sector + 4, kMarker, sizeof kMarker);
        } else {
            sector[4] = 0xFE;
        }
    }

    void GbbmSliceCode(int, u8, const u8* sector, u8* slice) override
    {
        u8 e[3];
        ECC_GenM(sector, e);
        slice[10] = slice[11];
        slice[8] = e[1];
        slice[9] = e[0];
        slice[11] = e[2];
    }
};

BB_SCHEME_REGISTER(262, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR", BBMgr_Samsung_GBBM2_XSR::Construct)
