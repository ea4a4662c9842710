/*
 * Turns byte buffers into zlib streams and back, each call working on a buffer and zlib state of
 * its own, so nothing is shared between calls. Compression sizes its output for the worst case and
 * trims it afterwards. Expansion runs in one pass when the caller knows the size, or in growing
 * steps up to a limit when it does not. Both accept only a stream that reaches its end mark with
 * no input left over.
 */
#include "engine/storage/compression.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

#include "engine/storage/errors.h"

namespace korund {

std::vector<uint8_t> CompressBuffer(const void* data, size_t length) {
    if (length > std::numeric_limits<uLong>::max() || (length > 0 && data == nullptr)) RaiseError(KORUND_COMPRESS);
    uLongf bound = compressBound(static_cast<uLong>(length));
    std::vector<uint8_t> out(bound);
    static const Bytef empty = 0;
    // With length 0 the data pointer may be null, so zlib is given the address of a real byte
    // instead.
    const Bytef* src = length ? static_cast<const Bytef*>(data) : &empty;
    int rc = compress2(out.data(), &bound, src, static_cast<uLong>(length), 9);
    if (rc != Z_OK) RaiseError(KORUND_COMPRESS);
    // compress2 has replaced the capacity in bound with the length it wrote.
    out.resize(bound);
    return out;
}

std::vector<uint8_t> DecompressBuffer(const void* data, size_t length, size_t expectedSize) {
    if (length == 0 || data == nullptr || length > std::numeric_limits<uInt>::max() ||
        expectedSize > std::numeric_limits<uInt>::max())
        RaiseError(KORUND_UNCOMPRESS);
    // An expected size of 0 still gets one byte, so that next_out is not null; avail_out stays 0.
    std::vector<uint8_t> out(expectedSize > 0 ? expectedSize : 1);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) RaiseError(KORUND_UNCOMPRESS);
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(expectedSize);
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    // Z_BUF_ERROR: either the stream wants more room than expected or it is
    // cut short; both are failures, never a larger buffer.
    if (rc != Z_STREAM_END || trailing || produced > expectedSize) RaiseError(KORUND_UNCOMPRESS);
    out.resize(produced);
    return out;
}

std::vector<uint8_t> DecompressBufferUpTo(const void* data, size_t length, size_t maxSize) {
    if (length == 0 || data == nullptr || length > std::numeric_limits<uInt>::max()) RaiseError(KORUND_UNCOMPRESS);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) RaiseError(KORUND_UNCOMPRESS);
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = static_cast<uInt>(length);
    // One byte of room beyond the bound shows a stream that expands further.
    const size_t limit = maxSize + 1;
    std::vector<uint8_t> out;
    size_t produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size()) {
            if (out.size() >= limit) break;
            // With length 100 and maxSize 1000 the buffer grows to 400, 800, then 1001 bytes; if
            // that fills before the stream ends, the loop stops and the call fails.
            const size_t grown = std::min(limit, std::max<size_t>(out.size() * 2, std::min<size_t>(4 * length, 1 << 20)));
            out.resize(std::max(grown, out.size() + 1));
        }
        const size_t room = std::min<size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        // Z_BUF_ERROR with input left means no room: the loop grows it; with
        // no input left the stream is cut short.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
        // Room was left but the input ran out before the end mark: the stream is cut short.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    const bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || trailing || produced > maxSize) RaiseError(KORUND_UNCOMPRESS);
    out.resize(produced);
    return out;
}

}  // namespace korund
