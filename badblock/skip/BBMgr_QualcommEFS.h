// Qualcomm EFS layouts: a boot/code partition skip-placed from block 0, padding image
// blocks, and an embedded file-system area skip-placed from a device start block that
// the job gives, whatever the bad blocks of the boot/code area.
#pragma once

#include "badblock/BBMgr_Qualcomm.h"

// What the EFS schemes share: the options, the sector deselection, the per-socket block
// maps and their translation. A scheme gives its socket checks and the padding rule.
class BBQualcommEFSLayout : public BBMgr_Qualcomm
{
public:
    explicit BBQualcommEFSLayout(BB_SCHEME_CTOR_PARAMS);

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    // Runs SocketCheck on every socket; when the host lets the job go on, builds the
    // maps of the sockets that passed.
    bool BadBlocksReadNotify() override;
    ~BBQualcommEFSLayout() override;

    u32 m_DevEFSStart;   // "EFS: Device Start block"
    u32 m_ImgEFSStart;   // "EFS: Image Start block"
    u32 m_BootCodeSize;  // "EFS: Boot/Code Partition Size"
    u32 m_Padding;       // device EFS start - boot/code size
    u32* m_BlockMap_p[4]; // per socket, one entry per device block

protected:
    // Formats the socket's failure line into `line` and answers true when it fails.
    virtual bool SocketCheck(int socket, char* line, size_t size) = 0;
    // Padding image blocks skip-placed below the device EFS start (else not mapped).
    virtual bool PaddingPlaced() const { return false; }
    void MapBlocks(u8 failed);

    // The checks the schemes combine.
    bool TooManyListed(int socket, char* line, size_t size) const;
    bool FSStartBad(int socket, char* line, size_t size) const;
    bool TooManyBeforeFSStart(int socket, char* line, size_t size) const;
};

class BBMgr_QualcommEFS : public BBQualcommEFSLayout
{
public:
    using BBQualcommEFSLayout::BBQualcommEFSLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QualcommEFS() override;

protected:
    bool SocketCheck(int socket, char* line, size_t size) override;
};
