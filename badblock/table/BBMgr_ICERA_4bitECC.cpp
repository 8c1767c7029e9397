// Scheme 240: the header-copy layout with a 4-bit BCH code (GF(2^13), 52 bits) per
// 528-byte chunk, and the last block of the fourth boot copy at header byte 56.
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/table/IceraFrame.h"
#include "platform/ByteOrder.h"

class BBMgr_ICERA_4bitECC : public IceraFrame
{
public:
    explicit BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS) : IceraFrame(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA_4bitECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ICERA_4bitECC>(params); }

protected:
    static constexpr u32 kLastBootAt = 56;
    static constexpr u32 kLastChunkMessage = 520; // the last chunk without its own code

    void EccWrite(u8* page) override
    {
        const u32 n = Chunks();
        for (u32 k = 0; k < n; ++k)
            IceraBch4Parity(page + kChunk * k, page + EccAt(k), k + 1 == n ? kLastChunkMessage : kChunk);
    }

    // The codes recomputed in place must leave the spare area as it was read.
    bool EccCheck(u8* page, int, int) override
    {
        const u32 spare = m_spare_sz_bytes;
        u8* copy = static_cast<u8*>(m_ProgApi_p->MemAlloc(spare ? spare : 1));
        if (!copy) {
            BBAllocRefused(*this, spare, __LINE__, BB_FILE);
            return false;
        }
        std::memcpy(copy, page + m_mainarea_sz_bytes, spare);
        EccWrite(page);
        const bool same = std::memcmp(copy, page + m_mainarea_sz_bytes, spare) == 0;
        m_ProgApi_p->MemFree(copy);
        return same;
    }

    void HeaderExtra(u8* page, int socket) override
    {
        LeStore32(page + kLastBootAt, BootBlock(socket, m_NumHeaderCpy + 4ull * m_BootCodeBlocks - 1));
    }
};

BB_SCHEME_REGISTER(240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC", BBMgr_ICERA_4bitECC::Construct)
