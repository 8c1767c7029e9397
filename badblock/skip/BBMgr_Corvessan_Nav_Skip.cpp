// Scheme 150: the plain skip placement from block 0 for 8-bit large-block devices, whose
// factory mark the initial scan looks for in spare byte 5.
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMarkWords = 64;
constexpr u32 kMarkWord = 5;   // spare byte that carries the factory mark
constexpr u16 kMarkLowByteAnd = 3;
constexpr u16 kMarkEnd = 15;

} // namespace

class BBMgr_Corvessan_Nav_Skip : public BBSkipFromZero
{
public:
    explicit BBMgr_Corvessan_Nav_Skip(BB_SCHEME_CTOR_PARAMS)
        : BBSkipFromZero(BB_SCHEME_CTOR_ARGS), m_BBMark_p(nullptr)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_Corvessan_Nav_Skip>(p);
    }
    ~BBMgr_Corvessan_Nav_Skip() override
    {
        dbgprintf("BBMgr_Corvessan_Nav_Skip: dtor\n");
        if (m_BBMark_p)
            m_ProgApi_p->MemFree(m_BBMark_p);
        m_BBMark_p = nullptr;
    }

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_BBMark_p; }

    u16* m_BBMark_p; // special-mark codes, one per spare word
};

void BBMgr_Corvessan_Nav_Skip::Initialize()
{
    if (!m_BBMark_p) {
        void* p = m_ProgApi_p->MemAlloc(kMarkWords * sizeof(u16));
        if (!p) {
            BBAllocRefused(*this, kMarkWords * sizeof(u16), __LINE__, BB_FILE);
            return;
        }
        m_BBMark_p = static_cast<u16*>(p);
        for (u32 i = 0; i < kMarkWords; ++i)
            m_BBMark_p[i] = 0;
        m_BBMark_p[kMarkWords - 1] = kMarkEnd;
    }
    if (m_dev_word_size != 1) {
        ErrorRaise(553, __LINE__, BB_FILE, "device data width specified niether 16 nor 8!?");
        return;
    }
    m_BBMark_p[kMarkWord] = kMarkLowByteAnd;
    BadBlockMgr::Initialize();
}

BB_SCHEME_REGISTER(150, "Corvessan Navigation large blocks", "BBMgr_Corvessan_Nav_Skip.cpp",
                   BBMgr_Corvessan_Nav_Skip::Construct)
