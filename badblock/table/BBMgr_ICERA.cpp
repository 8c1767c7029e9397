// Scheme 152: the header-copy layout with a 16-bit line-parity code per 528-byte chunk.
#include <cstring>

#include "badblock/table/IceraFrame.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

class BBMgr_ICERA : public IceraFrame
{
public:
    explicit BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS) : IceraFrame(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ICERA>(params); }

protected:
    // Chunk by chunk: its code bytes zeroed, the code of its 528 bytes, low byte first.
    void EccWrite(u8* page) override
    {
        for (u32 k = 0; k < Chunks(); ++k) {
            u8* at = page + EccAt(k);
            LeStore16(at, 0);
            LeStore16(at, IceraEcc16(page + kChunk * k, kChunk));
        }
    }

    bool EccCheck(u8* page, int socket, int index) override
    {
        for (u32 k = 0; k < Chunks(); ++k) {
            u8* at = page + EccAt(k);
            const u16 stored = LeLoad16(at);
            LeStore16(at, 0);
            const u16 ecc = IceraEcc16(page + kChunk * k, kChunk);
            if (ecc != stored) {
                dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
                dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", socket,
                          static_cast<unsigned>(k), static_cast<int>(EccAt(k)), static_cast<int>(kChunk * k));
                dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(ecc), static_cast<unsigned>(stored));
                return false;
            }
            LeStore16(at, stored);
        }
        return true;
    }
};

BB_SCHEME_REGISTER(152, "BBM ICERA", "BBMgr_ICERA", BBMgr_ICERA::Construct)
