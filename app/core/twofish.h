#pragma once
// The field cipher of the data tables: the Twofish block cipher (128-bit
// blocks, 16 rounds, keys of 128, 192 or 256 bits), a padding of the plain
// text to whole blocks and a text form of the cipher bytes over the 64
// characters "+-0-9A-Za-z".
//
// Existing data are readable only with exactly these rules and the same key:
// the padding appends 16 - (length mod 16) bytes of that value; the key is
// copied into 32 zeroed bytes of which the key size takes the first 16, 24
// or 32.
//
// Threads: one object is used by one thread at a time; the shared lookup
// tables are built once, before first use, in a thread-safe way.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

namespace app {

class EKeyError : public platform::rtl::Exception {
public:
    using Exception::Exception;
};
class EInputError : public platform::rtl::Exception {
public:
    using Exception::Exception;
};

enum class TCipherMode { ECB, CBC, CFB, OFB };
enum class TKeySize { Small128, Med192, Large256 };
enum class TStringMode { smEncode, smNormal };

// One Twofish key schedule with the whole-key lookup tables, and the
// block operations (16 bytes in, 16 bytes out, in place allowed).
class TTwofishKey {
public:
    // key: 16, 24 or 32 bytes.
    void Schedule(const uint8_t* key, size_t length);
    void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const;
    void DecryptBlock(const uint8_t in[16], uint8_t out[16]) const;

private:
    std::array<uint32_t, 40> subkeys_{};
    std::array<std::array<uint32_t, 256>, 4> sbox_{};  // key-dependent S-boxes combined with the MDS matrix
};

class TTwofish {
public:
    TCipherMode CipherMode() const { return cipherMode_; }
    void SetCipherMode(TCipherMode mode) { cipherMode_ = mode; }
    TKeySize KeySize() const { return keySize_; }
    // Takes effect at the next SetKey.
    void SetKeySize(TKeySize size) { keySize_ = size; }
    TStringMode StringMode() const { return stringMode_; }
    void SetStringMode(TStringMode mode) { stringMode_ = mode; }

    // The key must have 1 to 156 bytes, else EKeyError "Twofish: Key must be
    // between 1 and 156 bytes". At most its first 32 bytes are used.
    void SetKey(std::string_view key);
    bool KeySet() const { return keySet_; }

    // Raise EKeyError "Twofish: Key not set" without a key, and "Twofish: IV
    // not set" in a mode other than ECB (no initialisation vector is ever set).
    std::string EncryptString(std::string_view plain) const;
    // Fewer than 16 cipher bytes raise EInputError "Twofish: Input not valid -
    // too short"; cipher bytes beyond the last whole block are dropped.
    std::string DecryptString(std::string_view cipher) const;
    // The same into plain (its memory reused); cipher must not lie in plain.
    void DecryptStringTo(std::string_view cipher, std::string& plain) const;

private:
    void CheckReady() const;

    TCipherMode cipherMode_ = TCipherMode::ECB;
    TKeySize keySize_ = TKeySize::Large256;
    TStringMode stringMode_ = TStringMode::smEncode;
    bool keySet_ = false;
    bool ivSet_ = false;
    TTwofishKey key_;
};

// The text form: three bytes to four characters, most significant bits
// first; a final one or two bytes give two or three characters.
std::string TwofishEncodeText(std::string_view bytes);
// Characters outside the alphabet count as 0; a final group of two or three
// characters gives one or two bytes, a single one none.
std::string TwofishDecodeText(std::string_view text);
// The same into bytes (its memory reused); text must not lie in bytes.
void TwofishDecodeTextTo(std::string_view text, std::string& bytes);

}  // namespace app
