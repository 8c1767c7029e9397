#include "badblock/controller/GmpfNfcFrame.h"

#include <cstring>

#include "badblock/SkipShared.h"
#include "framework/LM_Phapi.h"

namespace {
// Code of the empty sector 0 of each copy.
const u8 kEmptyMainCode[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kEmptyMirrorCode[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
} // namespace

GmpfNfcFrame::GmpfNfcFrame(BB_SCHEME_CTOR_PARAMS) : GmpfFrame(BB_SCHEME_CTOR_ARGS)
{
    m_GmpfLayout = LINUX_BBT_528;
}

bool GmpfNfcFrame::GmpfCheckDevice()
{
    if (m_mainarea_sz_bytes != 2048 || m_page_sz_bytes != 2048 + 64) {
        QmpError(553, __LINE__, "Page Size is not supported");
        return false;
    }
    return GmpfFrame::GmpfCheckDevice();
}

bool GmpfNfcFrame::GmpfAccept(int, const u8* page)
{
    return LinuxBbtSignature(page + kSigAt) == 1 && page[kSigAt + 4] == kLinuxBbtVersion &&
           page[kSigAt + 5] == 0xFF;
}

void GmpfNfcFrame::NfcSanityLine(u32 block, const u8* code)
{
    if (m_AlgDebug >= 1)
        BBEventLogf("ecc-SanityChk blk:%d  %X %X %X %X %X %X %X %X %X", static_cast<int>(block), code[0],
                    code[1], code[2], code[3], code[4], code[5], code[6], code[7], code[8]);
}

bool GmpfNfcFrame::NfcBuildTable(int s, u32 block, bool main, u32 coded, bool swapBefore)
{
    u8* buf = m_PageBuf[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    std::memcpy(buf + kSigAt, main ? kLinuxBbtMainSig : kLinuxBbtMirrorSig, 4);
    buf[kSigAt + 4] = kLinuxBbtVersion;
    const u8* expected = main ? kEmptyMainCode : kEmptyMirrorCode;
    std::memcpy(buf + NfcRs9::kCodeAt, expected, NfcRs9::kCodeBytes);

    // The encoder against the known code of the empty sector 0.
    u8 code[NfcRs9::kCodeBytes];
    buf[NfcRs9::kCodeAt] = 0xFF;
    NfcRs9::Encode(buf, code, m_NfcVariant);
    buf[NfcRs9::kCodeAt] = expected[0];
    NfcSanityLine(block, code);
    bool ok = true;
    for (u32 j = 0; j < NfcRs9::kCodeBytes; ++j) {
        if (code[j] == expected[j])
            continue;
        BBEventLogf("BB-TABLE ECC Calculation Error! %X %X %X ", j, expected[j], code[j]);
        ok = false;
    }
    if (!ok) {
        QmpError(552, __LINE__, "Bbt0 Signature has wrong ECC value.");
        return false;
    }
    std::memset(buf + NfcRs9::kCodeAt, 0xFF, NfcRs9::kCodeBytes);

    const BB_LIST_ENTRY* list = m_BadList_p[s];
    u32 listed = m_NumListed[s];
    if (listed > m_blk_bad_max + 1)
        listed = m_blk_bad_max + 1;
    for (u32 i = 0; list && i < listed; ++i) {
        const u32 b = list[i].block;
        if (b >= m_dev_blocks || !LinuxBbtClearPair(buf, m_page_sz_bytes, b, LINUX_BBT_528))
            continue;
        const u32 at = static_cast<u32>(LinuxBbtByteOf(b, LINUX_BBT_528));
        NfcEntryLine(s, block, b, at, buf[at]);
    }
    if (swapBefore && m_dev_word_size == 2)
        SwapEndianBuff(buf, m_page_sz_bytes);
    for (u32 j = 0; j < coded && j < kSectors; ++j) {
        u8* sector = buf + NfcRs9::kSectorBytes * j;
        if (m_NfcVariant == NfcRs9::IMX35)
            ComputeNFC_ECC_IMX35(buf, code, NfcRs9::kSectorBytes * j);
        else
            ComputeNFC_ECC_IMX25(sector, code, 0);
        std::memcpy(sector + NfcRs9::kCodeAt, code, NfcRs9::kCodeBytes);
        NfcCodeLine(block, j, code);
    }
    return true;
}
