// Serves byte ranges of an image from memory or from an open file, and fills what lies between the
// stored bytes and the padded size with 0xFF. FileOpen() replaces the bytes and drops earlier
// padding, so PadTo() has to come after it.
#define _FILE_OFFSET_BITS 64 // images past 2 GiB on 32-bit hosts

#include "sim/SimImage.h"

#include <algorithm>
#include <cstring>

SimImage::SimImage(std::vector<u8> bytes)
    : m_bytes(std::move(bytes)), m_stored(m_bytes.size()), m_size(m_bytes.size())
{
}

bool SimImage::FileOpen(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::shared_ptr<std::FILE> file(f, FileClose());
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(f);
    if (end < 0)
        return false;
    m_bytes.clear();
    m_file = std::move(file);
    m_stored = static_cast<u64>(end);
    m_size = m_stored;
    return true;
}

void SimImage::PadTo(u64 size) { m_size = std::max(m_size, size); }

bool SimImage::Read(u64 offset, u8* out, size_t n) const
{
    if (offset >= m_size || n == 0)
        return true;
    n = static_cast<size_t>(std::min<u64>(n, m_size - offset));
    // With 100 stored bytes padded to 128, a read of 64 at offset 90 is cut to 38 bytes: 10
    // stored, then 28 of 0xFF.
    const size_t stored = offset < m_stored ? static_cast<size_t>(std::min<u64>(n, m_stored - offset)) : 0;
    std::memset(out + stored, 0xFF, n - stored);
    if (stored == 0)
        return true;
    if (!m_file) {
        std::memcpy(out, m_bytes.data() + offset, stored);
        return true;
    }
    return fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, stored, m_file.get()) == stored;
}
