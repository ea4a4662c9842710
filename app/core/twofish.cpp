/*
 * Implements the Twofish block cipher for 128, 192 and 256 bit keys, with a text form of six bits
 * per character for the results. Fixed tables are built once on first use; from them and the key,
 * Schedule derives the round keys and four key-dependent S-boxes, which the block methods then
 * just read. TTwofish puts strings on top: it pads, runs the blocks in place and converts to or
 * from text when the string mode asks for it. SetKey has to come first, and modes other than ECB
 * also need an IV set after it.
 */
#include "app/core/twofish.h"

#include <cstring>

namespace app {

namespace {

// The two fixed 8-bit permutations, from their 4-bit tables.
constexpr uint8_t Q0T[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr uint8_t Q1T[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

// Rotates within four bits: 0x1 becomes 0x8. The mask removes what the left shift pushes above bit
// 3.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0xF); }

// Two rounds of mixing the nibbles and looking them up. For Q0T and x = 0: a2 = 8 and b2 = E, then
// a3 = 6 and b3 = F, which look up 9 and A; b4 becomes the high nibble, so the result is 0xA9.
constexpr uint8_t QPermute(const uint8_t t[4][16], uint8_t x) {
    uint8_t a = x >> 4, b = x & 0xF;
    uint8_t a1 = a ^ b, b1 = static_cast<uint8_t>((a ^ Ror4(b) ^ (8 * a)) & 0xF);
    uint8_t a2 = t[0][a1], b2 = t[1][b1];
    uint8_t a3 = a2 ^ b2, b3 = static_cast<uint8_t>((a2 ^ Ror4(b2) ^ (8 * a2)) & 0xF);
    uint8_t a4 = t[2][a3], b4 = t[3][b3];
    return static_cast<uint8_t>((b4 << 4) | a4);
}

// Multiplication in GF(2^8) modulo a primitive polynomial.
constexpr uint8_t GfMul(uint8_t a, uint8_t b, unsigned poly) {
    // Shift and add: x is doubled for each bit of b and reduced as soon as bit 8 appears, so it
    // stays below 0x100. With poly 0x169, 0x80 times 2 shifts to 0x100 and reduces to 0x69.
    unsigned r = 0, x = a;
    for (; b; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<uint8_t>(r);
}

constexpr unsigned MdsPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned RsPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr uint8_t Mds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t Rs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                              {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                              {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                              {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

struct TTables {
    uint8_t q[2][256];
    // MDS column j times a byte, as a 32-bit word.
    uint32_t mds[4][256];
};

const TTables& Tables() {
    // A function-local static is initialized once, on the first call, even with several threads.
    static const TTables tables = [] {
        TTables t{};
        for (int x = 0; x < 256; ++x) {
            t.q[0][x] = QPermute(Q0T, static_cast<uint8_t>(x));
            t.q[1][x] = QPermute(Q1T, static_cast<uint8_t>(x));
        }
        for (int j = 0; j < 4; ++j) {
            for (int x = 0; x < 256; ++x) {
                // Row i goes to byte i of the word, so a matrix product becomes four lookups
                // joined by XOR. For j = 0 and x = 1 the word is 0xEFEF5B01.
                uint32_t w = 0;
                for (int i = 0; i < 4; ++i)
                    w |= static_cast<uint32_t>(GfMul(Mds[i][j], static_cast<uint8_t>(x), MdsPoly)) << (8 * i);
                t.mds[j][x] = w;
            }
        }
        return t;
    }();
    return tables;
}

// n must be 1 to 31, since a shift by 32 is undefined; the callers use 1, 8 and 9.
constexpr uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint8_t Byte(uint32_t x, int i) { return static_cast<uint8_t>(x >> (8 * i)); }

// Built from single bytes, so the result does not depend on the host's byte order: 01 02 03 04
// gives 0x04030201. The casts keep the top byte from being shifted into the sign bit of an int.
uint32_t LoadLe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void StoreLe(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The q permutations of the function h for byte j of the input, for k key
// words L (L[0] applied last).
uint8_t HByte(int j, uint8_t y, const uint32_t* L, int k) {
    const TTables& t = Tables();
    // Which q each stage uses, for bytes 0..3: stage 4, stage 3, stage 2, stage 1, stage 0.
    static constexpr int Stage4[4] = {1, 0, 0, 1};
    static constexpr int Stage3[4] = {1, 1, 0, 0};
    static constexpr int Stage2[4] = {0, 1, 0, 1};
    static constexpr int Stage1[4] = {0, 0, 1, 1};
    static constexpr int Stage0[4] = {1, 0, 1, 0};
    // Longer keys add stages in front: k = 4 runs this line and the next, k = 3 just the next, and
    // k = 2 starts at Stage2.
    if (k == 4) y = t.q[Stage4[j]][y] ^ Byte(L[3], j);
    if (k >= 3) y = t.q[Stage3[j]][y] ^ Byte(L[2], j);
    y = t.q[Stage2[j]][y] ^ Byte(L[1], j);
    y = t.q[Stage1[j]][y] ^ Byte(L[0], j);
    return t.q[Stage0[j]][y];
}

uint32_t H(uint32_t x, const uint32_t* L, int k) {
    const TTables& t = Tables();
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= t.mds[j][HByte(j, Byte(x, j), L, k)];
    return z;
}

// The Reed-Solomon code of 8 key bytes: one word of the S-box key.
uint32_t RsWord(const uint8_t* m) {
    // A product of matrix Rs with the eight bytes. It uses RsPoly, not MdsPoly, so the MDS tables
    // cannot serve here.
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t s = 0;
        for (int j = 0; j < 8; ++j) s ^= GfMul(Rs[i][j], m[j], RsPoly);
        w |= static_cast<uint32_t>(s) << (8 * i);
    }
    return w;
}

// The position is the six-bit value: '+' is 0, '-' is 1, '0' is 2, 'A' is 12, 'a' is 38 and 'z' is
// 63. Encoder and decoder share this order, which differs from that of Base64.
constexpr char Alphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct TDecodeTable {
    uint8_t value[256];
};
const TDecodeTable& DecodeTable() {
    static const TDecodeTable table = [] {
        TDecodeTable t{};
        // Stops at 64 to leave out the terminating null. Entries for characters outside the
        // alphabet stay 0, the value of '+'.
        for (int i = 0; i < 64; ++i) t.value[static_cast<unsigned char>(Alphabet[i])] = static_cast<uint8_t>(i);
        return t;
    }();
    return table;
}

}  // namespace

// ---------------------------------------------------------------- TTwofishKey

void TTwofishKey::Schedule(const uint8_t* key, size_t length) {
    const int k = static_cast<int>(length / 8);  // 2, 3 or 4
    uint32_t me[4] = {}, mo[4] = {}, s[4] = {};
    // Even key words go to me and odd ones to mo. The S-box words are stored in reverse: with k =
    // 2, bytes 0 to 7 give s[1] and bytes 8 to 15 give s[0].
    for (int i = 0; i < k; ++i) {
        me[i] = LoadLe(key + 8 * i);
        mo[i] = LoadLe(key + 8 * i + 4);
        s[k - 1 - i] = RsWord(key + 8 * i);
    }
    constexpr uint32_t rho = 0x01010101;
    for (uint32_t i = 0; i < 20; ++i) {
        // Multiplying by rho repeats the index in all four bytes; the highest, 39, fits a byte, so
        // nothing carries over. The sums below wrap modulo 2^32, as the cipher requires. Of the 40
        // words, 0 to 3 and 4 to 7 whiten the two ends of a block and 8 to 39 serve the rounds.
        const uint32_t a = H(2 * i * rho, me, k);
        const uint32_t b = Rol(H((2 * i + 1) * rho, mo, k), 8);
        subkeys_[2 * i] = a + b;
        subkeys_[2 * i + 1] = Rol(a + 2 * b, 9);
    }
    const TTables& t = Tables();
    // Doing the key-dependent q stages and the MDS step here for all byte values leaves four
    // lookups per word in the block methods.
    for (int j = 0; j < 4; ++j) {
        for (int x = 0; x < 256; ++x)
            sbox_[j][x] = t.mds[j][HByte(j, static_cast<uint8_t>(x), s, k)];
    }
}

// The macros read sbox_ and therefore work inside the members of TTwofishKey alone. G1 is G0 of
// the word rotated left by 8, done by choosing other bytes instead of rotating.
#define TWOFISH_G0(x) (sbox_[0][Byte(x, 0)] ^ sbox_[1][Byte(x, 1)] ^ sbox_[2][Byte(x, 2)] ^ sbox_[3][Byte(x, 3)])
#define TWOFISH_G1(x) (sbox_[0][Byte(x, 3)] ^ sbox_[1][Byte(x, 0)] ^ sbox_[2][Byte(x, 1)] ^ sbox_[3][Byte(x, 2)])

void TTwofishKey::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const {
    // The whole block is loaded before anything is stored, so in and out may be the same buffer,
    // as EncryptString uses it.
    uint32_t r0 = LoadLe(in) ^ subkeys_[0], r1 = LoadLe(in + 4) ^ subkeys_[1];
    uint32_t r2 = LoadLe(in + 8) ^ subkeys_[2], r3 = LoadLe(in + 12) ^ subkeys_[3];
    // Each pass does two rounds with the halves in exchanged roles, which saves swapping them. The
    // last pass, r = 14, uses subkeys 36 to 39.
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = TWOFISH_G0(r0), t1 = TWOFISH_G1(r1);
        r2 = Ror(r2 ^ (t0 + t1 + subkeys_[2 * r + 8]), 1);
        r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + subkeys_[2 * r + 9]);
        t0 = TWOFISH_G0(r2);
        t1 = TWOFISH_G1(r3);
        r0 = Ror(r0 ^ (t0 + t1 + subkeys_[2 * r + 10]), 1);
        r1 = Rol(r1, 1) ^ (t0 + 2 * t1 + subkeys_[2 * r + 11]);
    }
    // The halves are stored crossed, r2 and r3 first; DecryptBlock loads them in the same order.
    StoreLe(r2 ^ subkeys_[4], out);
    StoreLe(r3 ^ subkeys_[5], out + 4);
    StoreLe(r0 ^ subkeys_[6], out + 8);
    StoreLe(r1 ^ subkeys_[7], out + 12);
}

void TTwofishKey::DecryptBlock(const uint8_t in[16], uint8_t out[16]) const {
    uint32_t r2 = LoadLe(in) ^ subkeys_[4], r3 = LoadLe(in + 4) ^ subkeys_[5];
    uint32_t r0 = LoadLe(in + 8) ^ subkeys_[6], r1 = LoadLe(in + 12) ^ subkeys_[7];
    // Undoes the passes from last to first, and within a pass the second round before the first.
    // Where encryption did XOR and then rotated right, this rotates left and then does the XOR; r2
    // and r3 still hold the values that fed the round.
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = TWOFISH_G0(r2), t1 = TWOFISH_G1(r3);
        r0 = Rol(r0, 1) ^ (t0 + t1 + subkeys_[2 * r + 10]);
        r1 = Ror(r1 ^ (t0 + 2 * t1 + subkeys_[2 * r + 11]), 1);
        t0 = TWOFISH_G0(r0);
        t1 = TWOFISH_G1(r1);
        r2 = Rol(r2, 1) ^ (t0 + t1 + subkeys_[2 * r + 8]);
        r3 = Ror(r3 ^ (t0 + 2 * t1 + subkeys_[2 * r + 9]), 1);
    }
    StoreLe(r0 ^ subkeys_[0], out);
    StoreLe(r1 ^ subkeys_[1], out + 4);
    StoreLe(r2 ^ subkeys_[2], out + 8);
    StoreLe(r3 ^ subkeys_[3], out + 12);
}

#undef TWOFISH_G0
#undef TWOFISH_G1

// ---------------------------------------------------------------- text form

std::string TwofishEncodeText(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto b = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    // Left-over bytes get no padding characters: one byte gives two characters and two give three,
    // with the unused low bits zero. The byte 0xFF becomes "zk".
    if (bytes.size() - i == 1) {
        out += Alphabet[b(i) >> 2];
        out += Alphabet[(b(i) & 3) << 4];
    } else if (bytes.size() - i == 2) {
        const uint32_t v = (b(i) << 8) | b(i + 1);
        out += Alphabet[(v >> 10) & 63];
        out += Alphabet[(v >> 4) & 63];
        out += Alphabet[(v & 15) << 2];
    }
    return out;
}

std::string TwofishDecodeText(std::string_view text) {
    std::string out;
    TwofishDecodeTextTo(text, out);
    return out;
}

void TwofishDecodeTextTo(std::string_view text, std::string& bytes) {
    const TDecodeTable& t = DecodeTable();
    const size_t rest = text.size() % 4;
    // 22 characters give 5 * 3 + 1 = 16 bytes. A single left-over character cannot hold a byte and
    // adds nothing. The buffer is resized before text is read, so text must not point into bytes.
    bytes.resize(text.size() / 4 * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0));
    const auto c = [&](size_t at) { return static_cast<uint32_t>(t.value[static_cast<unsigned char>(text[at])]); };
    char* out = bytes.data();
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const uint32_t v = (c(i) << 18) | (c(i + 1) << 12) | (c(i + 2) << 6) | c(i + 3);
        *out++ = static_cast<char>(v >> 16);
        *out++ = static_cast<char>(v >> 8);
        *out++ = static_cast<char>(v);
    }
    if (rest == 2) {
        *out = static_cast<char>((c(i) << 2) | (c(i + 1) >> 4));
    } else if (rest == 3) {
        const uint32_t v = (c(i) << 10) | (c(i + 1) << 4) | (c(i + 2) >> 2);
        *out++ = static_cast<char>(v >> 8);
        *out = static_cast<char>(v);
    }
}

// ---------------------------------------------------------------- TTwofish

void TTwofish::SetKey(std::string_view key) {
    if (key.empty() || key.size() > 156) throw EKeyError("Twofish: Key must be between 1 and 156 bytes");
    // A key shorter than the chosen size is filled up with zero bytes.
    uint8_t buffer[32] = {};
    std::memcpy(buffer, key.data(), std::min<size_t>(key.size(), sizeof buffer));
    const size_t length = keySize_ == TKeySize::Small128 ? 16 : keySize_ == TKeySize::Med192 ? 24 : 32;
    key_.Schedule(buffer, length);
    // A new key drops the IV, so in modes other than ECB it has to be set again before the next
    // string.
    ivSet_ = false;
    keySet_ = true;
}

void TTwofish::CheckReady() const {
    if (!keySet_) throw EKeyError("Twofish: Key not set");
    if (cipherMode_ != TCipherMode::ECB && !ivSet_) throw EKeyError("Twofish: IV not set");
}

std::string TTwofish::EncryptString(std::string_view plain) const {
    CheckReady();
    if (plain.empty()) return {};
    // The padding is 1 to 16 bytes, each holding the count: 5 bytes get eleven times 0x0B, and 16
    // bytes get a whole extra block. It is what lets DecryptStringTo find the old length. An empty
    // text stays empty in both directions.
    const size_t pad = 16 - plain.size() % 16;
    std::string data(plain);
    data.append(pad, static_cast<char>(pad));
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    for (size_t i = 0; i < data.size(); i += 16) key_.EncryptBlock(p + i, p + i);
    return stringMode_ == TStringMode::smEncode ? TwofishEncodeText(data) : data;
}

std::string TTwofish::DecryptString(std::string_view cipher) const {
    std::string plain;
    DecryptStringTo(cipher, plain);
    return plain;
}

void TTwofish::DecryptStringTo(std::string_view cipher, std::string& data) const {
    CheckReady();
    if (cipher.empty()) {
        data.clear();
        return;
    }
    if (stringMode_ == TStringMode::smEncode) TwofishDecodeTextTo(cipher, data);
    else data = std::string(cipher);
    // By now data already holds the decoded input, so after this throw its former content is lost.
    if (data.size() < 16) throw EInputError("Twofish: Input not valid - too short");
    data.resize(data.size() / 16 * 16);  // a partial block at the end has no meaning: dropped
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    for (size_t i = 0; i < data.size(); i += 16) key_.DecryptBlock(p + i, p + i);
    // The last byte tells how many to remove: 0x0B removes 11. A value outside 1 to 16 removes one
    // byte.
    const uint8_t last = static_cast<uint8_t>(data.back());
    data.erase(data.size() - (last >= 1 && last <= 16 ? last : 1));
}

}  // namespace app
