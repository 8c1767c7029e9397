// The frame of the schemes built from two inner schemes: each inner is built by its unique
// number through the registry over a run of the device's blocks, numbered from 0 at its
// own first block; the composite hands each inner the bad blocks, devices and judges that
// concern it, in its own numbering, and adds the run's first block back to what it
// translates.
#pragma once

#include "badblock/BadBlockMgr.h"

class CompositeFrame : public BadBlockMgr
{
public:
    static constexpr int kInners = 2;

    // One inner scheme: device blocks [m_First, m_ReportEnd) go to its ReportBadBlock as
    // block - m_First.
    struct Inner {
        BadBlockMgr* m_p = nullptr;
        u32 m_First = 0;
        u64 m_ReportEnd = 0;
    };

    explicit CompositeFrame(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
    // Destroys each present inner with DeleteObj.
    ~CompositeFrame() override;

    // Scheme `id` built through the registry with `params`: an unknown number is error 553
    // "Unsupported  ID=0x.." ("Unsupported " put through "%s ID=0x%2X"), a scheme without
    // a name or whose construction fails (also in the pool) error 553 "Error, BBM not
    // contructed"; the scheme's name goes to the event log ("Bad blocking scheme = ").
    // Null after an error.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    // The composite's NumBlocksProgGet.
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The base PageDataGet (the image page at the image block); the data of socket 0.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override;
    // Base, then each present inner's.
    void NewDevicesNotify() override;
    // Base; a nonzero base result is returned at once. Else every inner whose run holds the
    // block gets it in its own numbering; the last inner's result (0 when none).
    int ReportBadBlock(u16 socket_mask, u32 block) override;
    // Base judge, then each inner's in turn; the first nonzero result.
    bool BadBlocksReadNotify() override;

protected:
    // The front inner and the FlashFX inner, whose last two blocks are its block map.
    static constexpr int kFront = 0;
    static constexpr int kFlashFx = 1;

    // The debug line of `name`'s Initialize, the base Initialize, and main areas other than
    // 2048 bytes refused (error 553). False after an error.
    bool CompositeInitStart(const char* name);
    // The construction record of an inner over device blocks `first` .. device blocks -
    // `cut` - 1: device and image blocks reduced by first + cut (never below 0), the other
    // eleven values the composite's.
    BB_SCHEME_PARAMS InnerParams(u32 first, u32 cut) const;
    // Builds inner `index` (when absent) as scheme `id` over that run, which takes bad
    // blocks below `reportEnd`; its block-0 and required-good judges use device numbers.
    void InnerBuild(int index, int id, u32 first, u32 cut, u64 reportEnd);
    // Initialize and NewImageDataNotify of each inner in turn; an absent one is error 553
    // with its message. Then the composite is the current scheme again (each inner's
    // Initialize registered itself). False after an error.
    bool InnersStart(const char* const absent[kInners]);
    // Inner `index`'s translation of its block `block`, its first block added back.
    void InnerTranslate(int index, u32 block, u32 out[4]);
    // Error 553 "\"<name>\" <reason>": a job option refused.
    void RefuseOption(const char* name, const char* reason) const;
    // Selects image blocks `first` and `first` + 1 in list 1 and commits.
    void SelectPair(u64 first);
    // Both inners are present.
    bool InnersReady() const { return m_Inner[kFront].m_p && m_Inner[kFlashFx].m_p; }
    // The FlashFX inner's programmed blocks N, counted from its first block.
    u32 FlashFxBlocks() { return m_Inner[kFlashFx].m_p->NumBlocksProgGet(); }
    // Image block of the first block-map block: N - 2 after the FlashFX area's start.
    u64 FlashFxMapFirst() { return static_cast<u64>(FlashFxBlocks()) + m_Inner[kFlashFx].m_First - 2; }
    // The smallest of N + the FlashFX area's start, the device blocks and the image
    // blocks (0 before the inners are built).
    u32 FlashFxProgBlocks();
    Inner m_Inner[kInners];
};
