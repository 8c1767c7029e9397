/*
 * Keeps what the algorithm classes share: the host interface, the device tables and the register
 * addresses fetched from the host. After construction the host interface must be set before
 * Initialize can fetch addresses or the power calls can switch voltages. Destruction goes through
 * a static function that reads the object's kind and flag to find the concrete class and the way
 * its memory is given back.
 */
#include "framework/ZLTAlgorithm.h"

#include "FlashAlg64"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

ZLTAlgorithm::ZLTAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : ZLTAlgorithm(parms, pins, ALGO_TYPE_BASE, PROG_API_TYPE_PROG)
{
}

// Stores the table pointers without copying the tables, so both must outlive the object. The host
// interface and the addresses stay zero until ProgApiPtrSet and Initialize run.
ZLTAlgorithm::ZLTAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E algoType,
                           PROG_API_TYPE_E apiType)
    : m_progapi_p(nullptr),
      m_devparms_p(parms),
      m_devpins_p(pins),
      m_algo_type(algoType),
      m_api_type(apiType),
      m_base_value1(0),
      m_gang_base1(0),
      m_base_value2(0),
      m_gang_base2(0),
      m_base_value3(0),
      m_gang_base3(0),
      m_compare_value_reg(0),
      m_compare_mask_reg(0)
{
    dbgprintf("ZLTAlgorithm Constructed\n");
}

void ZLTAlgorithm::ProgApiPtrSet(ProgAPI* api)
{
    m_progapi_p = api;
    // The interface type given at construction is the only evidence that the downcast is valid, so
    // a FLASH object must be handed a FlashProgAPI.
    if (APITypeGet() == PROG_API_TYPE_FLASH)
        LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void ZLTAlgorithm::Initialize()
{
    // Without a host interface the addresses keep their earlier values, which are zero after
    // construction.
    if (!m_progapi_p)
        return;
    m_base_value1 = m_base_value2 = m_base_value3 = m_progapi_p->BaseAddrGet();
    m_gang_base1 = m_gang_base2 = m_gang_base3 = m_progapi_p->GangSktBaseGet();
    m_compare_value_reg = m_progapi_p->CompareValueRegGet();
    m_compare_mask_reg = m_progapi_p->CompareMaskRegGet();
    dbgprintf("ZLTAlgorithm Initialized\n");
}

DEVPARMS* ZLTAlgorithm::GetDevParms() { return m_devparms_p; }
DEVPINS* ZLTAlgorithm::GetDevPins() { return m_devpins_p; }
// The pool flag is not masked off here, so code comparing the kind must first cut it to 16 bits,
// as AlgorithmDestruct does.
ALGO_TYPE_E ZLTAlgorithm::AlgoTypeGet() { return static_cast<ALGO_TYPE_E>(m_algo_type); }
PROG_API_TYPE_E ZLTAlgorithm::APITypeGet() { return m_api_type; }

// Needs a non-null host interface and device table. The levels are read at each call, so later
// changes to the table take effect at the next power-up.
void ZLTAlgorithm::PowerUp()
{
    m_progapi_p->VccSet(m_devparms_p->voltage_vcc, 1);
    m_progapi_p->VppSet(m_devparms_p->voltage_vpp, 1);
    m_progapi_p->VihSet(m_devparms_p->voltage_vih, 1);
}

void ZLTAlgorithm::PowerDown()
{
    m_progapi_p->VccSet(0, 1);
    m_progapi_p->VppSet(0, 1);
    m_progapi_p->VihSet(0, 1);
}

void ZLTAlgorithm::AlgorithmDestruct(ZLTAlgorithm* alg)
{
    if (!alg)
        return;
    // The destructor of this class is protected and not virtual, so the object must be deleted
    // through a class that can destroy it. Kinds not listed are left untouched.
    switch (alg->AlgoTypeGet() & 0xFFFFu) {
    case 3:
    case 4:
        // The destroying destructor in the slot after ProtectBlock.
        if (FlashAlg* flash = dynamic_cast<FlashAlg*>(alg))
            delete flash;
        break;
    case 6:
        if (AlgImagePaging* whole = dynamic_cast<AlgImagePaging*>(alg))
            delete whole;
        break;
    case 5:
    case 8:
    case 9: {
        AlgImagePaging* whole = dynamic_cast<AlgImagePaging*>(alg);
        if (!whole)
            break;
        // The flag marks an object built by placement in the module pool, where a plain delete
        // would hand pool memory to the heap.
        if (alg->m_algo_type & kAlgoTypePoolFlag) {
            dbgprintf("ZLTAlg Destruct: manual delete from LM_Phapi buffer\n");
            // Yields the start of the complete object, and must come before the destructor call
            // because the cast needs a live object. AlignedBufFree pops the newest block, so this
            // object must be the last one taken from the pool.
            void* block = dynamic_cast<void*>(whole);
            whole->~AlgImagePaging();
            LM_Phapi::AlignedBufFree(block);
        } else {
            delete whole;
        }
        break;
    }
    default:
        break;
    }
}
