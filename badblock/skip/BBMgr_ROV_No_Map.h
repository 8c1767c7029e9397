// Reserve-replacement layout without a map: only a boot storage area at the device start
// is programmed, whose size follows from the page geometry. An image block whose own
// device block is good is programmed in place; the k-th bad one (counted from 0) goes to
// the (k+1)-th good block counted down from the top of the boot area, the last blocks of
// which are its reserve. No table is written: a reader finds the blocks by the same rule.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBRovNoMapLayout : public BadBlockMgr
{
public:
    explicit BBRovNoMapLayout(BB_SCHEME_CTOR_PARAMS);

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // The base check, the scheme's own check on every socket, then the maps of every
    // socket.
    bool BadBlocksReadNotify() override;
    ~BBRovNoMapLayout() override;

    u32 m_BootBlocks;    // boot storage area
    u32 m_ReserveBlocks; // its last blocks
    u32* m_BlockMap_p[4]; // per socket, one entry per boot-area block

protected:
    // Formats the socket's failure line into `line` and answers true when it fails.
    virtual bool SocketCheck(int socket, char* line, size_t size) = 0;
    // Builds every socket's map; the sockets that ran out of replacement blocks keep
    // none and are returned as a mask.
    u8 MapBlocks();
    void FreeMaps();
    // Takes the reserve and every block behind the boot area out of the host's selection.
    void Deselect();
};

class BBMgrROV_No_Map : public BBRovNoMapLayout
{
public:
    using BBRovNoMapLayout::BBRovNoMapLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrROV_No_Map() override;

protected:
    bool SocketCheck(int socket, char* line, size_t size) override;
};
