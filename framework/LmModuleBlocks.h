// The load-module configuration block (read by the operating system's loader) and the
// algorithm signature block (read by the host). The module's code never reads them.
#pragma once

#include "platform/Types.h"

constexpr size_t kLmConfigBlockSize = 4164;
constexpr size_t kLmSignatureBlockSize = 1052;
constexpr size_t kLmSignatureTitleSize = 40;
// Text of the configuration block: 4164 bytes on the target, less its header.
constexpr size_t kLmConfigTextArea = kLmConfigBlockSize - 32;

// Header words are big-endian; the block's own address is a pointer (32 bits on the
// target, pointer-sized on the host).
struct LmConfigBlock {
    u8 magic[4];      // 0x2BAD4ADA
    u8 version[4];    // 0x1000
    u8 textLength[4]; // bytes of the configuration text
    const LmConfigBlock* self;
    char title[16]; // "OSE load module"
    char text[kLmConfigTextArea];
};

struct LmSignatureBlock {
    char bytes[kLmSignatureBlockSize];
};

extern const LmConfigBlock lmConfigBlock;
extern const LmSignatureBlock lmAlgSignature;
