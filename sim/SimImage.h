// The job's image as the simulated host hands it out: bytes held in memory, or a file read
// where they are asked for, so that a whole-device image is not held beside the devices.
// Bytes from the end of the file (or of the bytes) up to Size() read 0xFF.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class SimImage
{
public:
    SimImage() = default;
    explicit SimImage(std::vector<u8> bytes);

    // The file at `path` as the image; false (the image left as it was) when it cannot be
    // opened for reading.
    bool FileOpen(const std::string& path);

    u64 Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // Pads the image with 0xFF up to `size` bytes (a smaller size changes nothing).
    void PadTo(u64 size);
    // Bytes [offset, offset + n) into out; the part past Size() is left as it is. False
    // when the file cannot be read.
    bool Read(u64 offset, u8* out, size_t n) const;

private:
    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    std::vector<u8> m_bytes;
    std::shared_ptr<std::FILE> m_file;
    u64 m_stored = 0; // bytes of m_bytes or of the file
    u64 m_size = 0;
};
