/*
 * Builds the wider reads and writes from the narrower ones: signed, 64-bit and double values pass
 * through U32 and PutU32, so the byte order is fixed in the 16- and 32-bit functions alone. No
 * length is checked; the caller must provide as many bytes as the value is wide.
 */
#pragma once
// Little-endian reads and writes of the integers and floats in the table
// files' headers, slots, blocks and pages (unaligned, any host order).
#include <cstdint>
#include <cstring>

namespace korund::le {

inline uint8_t U8(const uint8_t* p) { return p[0]; }
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 80 hex or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }
inline int64_t I64(const uint8_t* p) { return static_cast<int64_t>(U64(p)); }
inline double F64(const uint8_t* p) {
    uint64_t u = U64(p);
    double d;
    // Copying the bits keeps the value exact and avoids reading an integer through a double
    // pointer.
    std::memcpy(&d, &u, 8);
    return d;
}

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void PutI64(uint8_t* p, int64_t v) { PutU64(p, static_cast<uint64_t>(v)); }
inline void PutF64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutU64(p, u);
}

}  // namespace korund::le
