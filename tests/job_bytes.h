// Byte helpers of the job tests: bytes written out as hex text, and a slice of a page.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

namespace jobbytes {

// The bytes that the hex pairs of `text` name ("0A 1B" or "0A1B"); blanks are skipped.
inline std::vector<u8> Hex(const std::string& text)
{
    std::vector<u8> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Bytes from .. from + n - 1 of a page.
inline std::vector<u8> At(const std::vector<u8>& page, size_t from, size_t n)
{
    return std::vector<u8>(page.begin() + from, page.begin() + from + n);
}

} // namespace jobbytes
