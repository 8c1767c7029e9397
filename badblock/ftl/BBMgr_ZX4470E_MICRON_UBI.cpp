// Scheme 253: the UBI image frame with the standard big-endian erase-counter header, an
// 8-bit BCH spare code of its own (Bch8Spare13) and, on page 0 of device block 0 of each
// socket, a 60-byte boot record telling where table entries 1 and 2 begin there.
//
// DutBootRecord: 0 "S453", 4 1F 0B 0E 0E 0F 0E 00 00 33 00 00 00 05 03 03 01 40 40 01 01,
// 24 and 28 (PStart of entry 1 / 2 + the socket's listed bad blocks below it) x 64 (u32
// LE), 32 FF x 16, 48 00 04 00 00, 52 FF x 8.
#include <cstdio>
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/ftl/BBMgr_ZORBEL_UBI.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_ZX4470E_MICRON_UBI";
constexpr u32 kBufBytes = 2112;
constexpr u64 kImageBlockBytes = 64 * 2112; // 135168
constexpr u32 kRecordBytes = 60;
constexpr u32 kZeroBlock = 0;

// The 13 parity bytes (Bch8Ecc13: GF(2^13), t = 8, LSB first, x^103 in bit 0 of byte 0) of
// each 512-byte sector i of the main area go to spare bytes 12 + 13i .. 24 + 13i.
void Bch8Spare13(u8* page, u32 mainBytes, u32 spareBytes)
{
    const u32 sectors = (mainBytes + 511) / 512;
    for (u32 i = 0; i < sectors; ++i) {
        if (512ull * (i + 1) > mainBytes || 12ull + 13 * (i + 1) > spareBytes)
            break;
        Bch8Ecc13(page + 512 * i, 512, page + mainBytes + 12 + 13 * i);
    }
}

} // namespace

class BBMgr_ZX4475E_MICRON_UBI : public BBMgr_ZORBELUBI
{
public:
    explicit BBMgr_ZX4475E_MICRON_UBI(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_ZORBELUBI(BB_SCHEME_CTOR_ARGS, kFile, kBufBytes, 1, 30), m_DutPage_p(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_ZX4475E_MICRON_UBI>(params);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block != m_ZeroBlock) {
            BBMgr_ZORBELUBI::PageDataGet(block, page, mode, data, info);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0])
            return;
        if (page != 0) {
            data[0] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            data[s] = m_DutPage_p[s];
            dbgprintf("zero block : block_num == %d && page_num == %d on Skt = %d\n", static_cast<int>(block),
                      static_cast<int>(page), s);
        }
    }

    BBHostPages m_DutPage_p;
    u8 m_DutRecord[kMaxSockets][kRecordBytes] = {};
    u32 m_ZeroBlock = kZeroBlock;

protected:
    bool Prepare() override
    {
        if (m_page_sz_bytes > kBufBytes) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Page of %u bytes exceeds the 2112-byte page buffers.",
                          static_cast<unsigned>(m_page_sz_bytes));
            ErrorRaise(553, __LINE__, m_File, msg);
            return false;
        }
        return m_DutPage_p.Alloc(kBufBytes);
    }

    void HeaderBlocksExclude() override
    {
        m_ProgApi_p->SectorSelSet(1, 0, 0);
        m_ProgApi_p->SectorSelSet(1, 1, 0);
    }

    void SelectionFinish() override
    {
        m_ProgApi_p->SectorSelSet(1, m_ZeroBlock, 1);
        m_ProgApi_p->SectorSelCommit();
    }

    bool EcPageBuild(u32 p) override
    {
        u8 seq[4];
        if (!ImageRead((u64(m_PartTable[p].LStart) + 1) * kImageBlockBytes + 24, seq, 4))
            return false;
        u8* page = m_EcHdrPage_p[p];
        UbiEcHeaderPut(page, seq);
        Bch8Spare13(page, m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
        return true;
    }

    void SocketMapStart(int s) override
    {
        static const u8 kFixed[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                                      0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
        u8* r = m_DutRecord[s];
        std::memset(r, 0xFF, kRecordBytes);
        std::memcpy(r, kFixed, sizeof kFixed);
        for (u32 k = 1; k <= 2; ++k) {
            const u32 start = m_PartTable[k].PStart;
            const u32 below = start ? BBListedCount(*this, s, 0, u64(start) - 1) : 0;
            LeStore32(r + 20 + 4 * k, static_cast<u32>((u64(start) + below) * 64));
        }
        LeStore32(r + 48, 0x400);
        u8* page = m_DutPage_p[s];
        std::memset(page, 0xFF, kBufBytes);
        std::memcpy(page, r, kRecordBytes);
        Bch8Spare13(page, m_mainarea_sz_bytes, m_spare_sz_bytes);
    }

    void SocketMapEnd(int s) override
    {
        if (m_dwBlockMap[s])
            m_dwBlockMap[s][m_ZeroBlock] = 0;
    }
};

BB_SCHEME_REGISTER(253, "ZORBEL ZX4475E Ubi Style", "BBMgr_ZX4470E_MICRON_UBI", BBMgr_ZX4475E_MICRON_UBI::Construct)
