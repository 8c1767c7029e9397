#include "badblock/partition/BBMgr_QualcommMPF_21.h"

#include "platform/Os.h"

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS)
    : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
{
    m_QmpFile = BB_FILE;
    m_QmpShortage = kQmpShortDut;
}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_QualcommMPF_21>(params);
}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { dbgprintf("%s", m_DtorLine); }

bool BBMgr_QualcommMPF_21::QmpV21Init(const QmpOptionForm& form, bool word_index)
{
    BadBlockMgr::Initialize();
    if (!QmpV21Before())
        return false;
    u32 count = 0, offset = 0;
    if (!SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, m_QmpFile))
        return false;
    if (count == 0) {
        QmpError(553, __LINE__, "Image Error: Number of Partitions set to 0.");
        return false;
    }
    if (count > m_dev_blocks)
        return QmpRefuseOption("QMP Max Partitions", "exceeds the device's blocks.");
    if (!SFValueGetPrivate("QMP Data Offset", &offset, __LINE__, m_QmpFile))
        return false;
    m_num_partitions = count;
    m_data_offset = offset;
    if (!QmpPartsAlloc(count))
        return false;
    const u64 block_words = static_cast<u64>(m_PagesPerBlock) * (m_page_size + m_SpareWords);
    if (block_words == 0 || offset % block_words != 0) {
        QmpError(553, __LINE__, "This algorithm only supports data beginning at a block offset.");
        return false;
    }
    m_DataBlocks = static_cast<u32>(offset / block_words);
    if (!QmpReadPartitions(m_Parts, count, form) || !QmpV21PartsRead() ||
        !QmpCheckPartitions(m_Parts, count, form, kQmpChecksAnyOrder))
        return false;
    // Every data block of a partition lies on the device.
    for (u32 i = 0; i < count; ++i) {
        const QmpPartition& p = m_Parts[i];
        if (p.Used() && static_cast<u64>(m_DataBlocks) + p.m_PartStart + p.m_PartLength > m_dev_blocks)
            return QmpRefuse(form, i, "Length", "puts image data past the device's end.");
    }
    if (!QmpMarkCodesPosition(word_index))
        return false;
    QmpSelectData(m_Parts, count, m_DataBlocks, false);
    return QmpAllocMaps();
}

void BBMgr_QualcommMPF_21::Initialize()
{
    QmpV21Init(kQmpPrintfForm, false);
}

void BBMgr_QualcommMPF_21::QmpV21Map()
{
    QmpMapData(m_Parts, m_PartCount, m_DataBlocks, false, m_QmpShortage);
}

bool BBMgr_QualcommMPF_21::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed)
        QmpClearMaps();
    else
        QmpV21Map();
    return failed;
}

BB_SCHEME_REGISTER(115, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21.cpp",
                   BBMgr_QualcommMPF_21::Construct)
