/*
 * Codes a raw page chunk by chunk, passing each chunk's data position as the flag, so only chunk 0
 * includes the metadata before it.
 */
#include "badblock/ImxBch8.h"

#include "badblock/BchPackings.h"

void BCH_8bits_m13(const u8* data, u8* ecc, u32 flag)
{
    if (flag == 0)
        Bch8Ecc13(data - kImxBch8Meta, kImxBch8Meta + kImxBch8Chunk, ecc);
    else
        Bch8Ecc13(data, kImxBch8Chunk, ecc);
}

void ImxBch8Page(u8* page, u32 pageBytes)
{
    const u32 chunks = pageBytes / kImxBch8Chunk;
    // The offset one past the last chunk is the layout's end: four chunks need 2110 bytes.
    if (u64(ImxBch8ChunkAt(chunks)) > pageBytes)
        return;
    for (u32 c = 0; c < chunks; ++c) {
        u8* data = page + ImxBch8ChunkAt(c);
        BCH_8bits_m13(data, data + kImxBch8Chunk, kImxBch8Chunk * c);
    }
}
